#!/usr/bin/env bash
# Signed updates in real windows, played with real input (xdotool) on an X
# display of its own with a window manager, in either build:
#   refusal:   the installation holds Update.pub with key A, the update folder
#              is signed with key B (the README's openssl lines); "Go" brings
#              the "Update Error" box naming the reason; Return closes it, the
#              installation is unchanged, Close ends the program with code 9;
#   downgrade: the update folder, signed with key A, brings the older version
#              1.0.0.0 over the installed 2.0.0.0; "Go" brings the question,
#              whose default is No: Return declines it, the installation is
#              unchanged, Close ends the program with code 4.
# Screenshots of both boxes go to $XS_SHOT_DIR.
#
#   sign_walk.sh qt BUILD_DIR
#   sign_walk.sh win UPDATER_EXE DEMO_FIXTURES_DIR WINE_RUN PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
mode=${1:?usage: sign_walk.sh qt BUILD_DIR | win UPDATER_EXE FIXTURES WINE_RUN PREFIX}
if [ "$mode" = qt ]; then
  build=$(realpath -m "$2")
  exe=$build/bin/updater fixtures=$build/tests/fixtures/app
  work=$(mktemp -d /tmp/upd-signwalk.XXXXXX)
  prefix=$work/prefix
else
  exe=$(realpath -m "$2") fixtures=$(realpath -m "$3") wine_run=$(realpath -m "$4") prefix=$(realpath -m "$5")
  command -v wine >/dev/null 2>&1 || { echo "SKIPPED: wine is not installed"; exit 77; }
  work=$(mktemp -d /tmp/upd-signwalk.XXXXXX)
fi
command -v openssl >/dev/null 2>&1 || { echo "SKIPPED: openssl is not installed"; exit 77; }
[ -f "$exe" ] || xs_fail "no $exe"
xs_on_exit "rm -rf '$work'"
log=$work/updater.out

# Keys A and B, made with the README's openssl lines.
for k in a b; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/$k.key" 2>/dev/null
  openssl pkey -in "$work/$k.key" -pubout -out "$work/$k.pub"
done

stop_wine() {
  [ "$mode" = win ] || return 0
  WINEPREFIX=$prefix timeout 20 wineserver -k 2>/dev/null || true
}
xs_start
trap 'xs_step_end; stop_wine; xs_stop' EXIT
c=$prefix/drive_c
installed="$c/Program Files/Demo" source="$c/Demo Update"

xs_step 180 "the prefix set up"
if [ "$mode" = qt ]; then
  mkdir -p "$prefix/dosdevices" "$c/windows/system32"
  ln -s ../drive_c "$prefix/dosdevices/c:"
  ln -s / "$prefix/dosdevices/z:"
  printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\Machine' '' \
    '[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Demo.exe] 1767225600' \
    '"Path"="C:\\Program Files\\Demo"' >"$prefix/system.reg"
else
  export UPD_WINEPREFIX=$prefix WINEPREFIX=$prefix
  stop_wine
  timeout 150 "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1 ||
    xs_fail "cannot set up the prefix $prefix"
  timeout 60 "$wine_run" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Demo.exe' /v Path \
    /d 'C:\Program Files\Demo' /f >/dev/null 2>&1 || xs_fail "cannot register the demo's App Path"
  timeout 30 wineserver -w 2>/dev/null || true
fi
xs_step_end

# setup INSTALLED_EXE SOURCE_EXE KEY: the installation (with key A) and the
# update folder signed with KEY.
setup() {
  rm -rf "$installed" "$source"
  mkdir -p "$installed" "$source"
  cp "$fixtures/$1" "$installed/Demo.exe"
  printf 'old read me\r\n' >"$installed/Readme.txt"
  cp "$work/a.pub" "$installed/Update.pub"
  cp "$fixtures/$2" "$source/Demo.exe"
  printf 'new read me\r\n' >"$source/Readme.txt"
  printf '[Startup]\r\nAppName=Demo.exe\r\n[Program Files]\r\nQty=1\r\n0=Readme.txt\r\n' >"$source/Update.ini"
  (cd "$source" && sha256sum Update.ini Demo.exe Readme.txt >Update.sha256 &&
    openssl dgst -sha256 -sign "$work/$3.key" -out Update.sha256.sig Update.sha256)
  if [ "$mode" = qt ]; then cp "$exe" "$source/updater"; else cp "$exe" "$source/Updater.exe"; fi
  (cd "$installed" && sha256sum Demo.exe Readme.txt Update.pub) >"$work/installed.sum"
}
start() {
  if [ "$mode" = qt ]; then
    (cd "$source" && WINEPREFIX=$prefix UPDATER_UI=qt exec ./updater) >"$log" 2>&1 &
  else
    (cd "$source" && exec "$wine_run" Updater.exe) >"$log" 2>&1 &
  fi
  updater=$!
  xs_track "$updater"
  main=$(xs_window "Update" 60)
  sleep 1
}
# The box that the run shows after Go, titled TITLE (not the main window).
box_after_go() {
  local re ids end=$((SECONDS + 60))
  re=$(xs_title_re "$1")
  while :; do
    ids=$(xs_windows "$re" | grep -vx "$main" || true)
    if [ -n "$ids" ]; then echo "$ids" | tail -n 1; return 0; fi
    ((SECONDS < end)) || xs_fail "no box \"$1\" after Go"
    sleep 0.1
  done
}
# finish CODE: Close ends the program with CODE; the installation is as it was.
finish() {
  xs_click "$main" 165 244
  local rc=0
  for _ in $(seq 200); do kill -0 "$updater" 2>/dev/null || break; sleep 0.1; done
  wait "$updater" || rc=$?
  [ "$rc" = "$1" ] || { cat "$log" >&2; xs_fail "the updater ended with code $rc, not $1"; }
  (cd "$installed" && sha256sum -c --quiet "$work/installed.sum") || xs_fail "the installation changed"
  [ -z "$(find "$c" -name '*.upd-*' -o -name '~update.journal*')" ] || xs_fail "the run left files behind"
}

xs_step 90 "refusal: a folder signed with another key"
setup Demo_old.exe Demo_new.exe b
start
xs_click "$main" 253 244
box=$(box_after_go "Update Error")
sleep 0.5
xs_shot refusal-box >/dev/null
xs_key "$box" Return
xs_closed "$box"
finish 9
xs_step_end

xs_step 90 "downgrade: the question, No the default"
stop_wine
setup Demo_new.exe Demo_old.exe a
start
xs_click "$main" 253 244
box=$(box_after_go "Update")
sleep 0.5
xs_shot downgrade-question >/dev/null
xs_key "$box" Return
xs_closed "$box"
finish 4
xs_step_end
echo "sign walk ($mode) done: screenshots in $XS_SHOT_DIR"
