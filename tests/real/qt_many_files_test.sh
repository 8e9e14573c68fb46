#!/usr/bin/env bash
# An update of 300 small files in real Qt windows on an X display under a
# window manager ("/no-backup", started with a click on "Go"), one of its three
# folders missing in the installation, answered by real keys:
#   while the files are copied, one progress window is shown at a time, and
#   one window serves a whole run of copies (not one window per file);
#   the progress window is gone when the question about the missing folder
#   comes up between two copies, while the main window shows the busy cursor;
#   it is gone when the launch question comes up at the end, and after it,
#   when the main window shows the result with its cursor from before.
# Which windows the window manager shows is followed by WINDOW_WATCH
# (tests/real/window_watch.c), the cursor read by CURSOR_PROBE.
#
#   qt_many_files_test.sh BUILD_DIR WINDOW_WATCH [CURSOR_PROBE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: qt_many_files_test.sh BUILD_DIR WINDOW_WATCH [CURSOR_PROBE]}
watch=${2:?usage: qt_many_files_test.sh BUILD_DIR WINDOW_WATCH [CURSOR_PROBE]}
probe=${3:-}
. "$here/xsession.sh"
xs_require cmp
[ -n "$probe" ] && [ -x "$probe" ] || probe=""

work=$(mktemp -d /tmp/upd-many.XXXXXX)
xs_on_exit "rm -rf '$work'"
xs_start

# ---- a prefix with the installation (folders d0 and d1; d2 is missing) -----
prefix=$work/prefix
c=$prefix/drive_c
mkdir -p "$prefix/dosdevices" "$c/windows/system32" "$c/App/d0" "$c/App/d1" "$c/Src"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
cat >"$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Demo.exe] 1767225600
"Path"="C:\\App"
REG
entries=()
for d in 0 1 2; do
  mkdir -p "$c/Src/d$d"
  for f in $(seq -w 0 99); do
    head -c 4096 /dev/urandom >"$c/Src/d$d/f$f.dat"
    entries+=("d$d\\f$f.dat")
  done
done
cp "$build/bin/updater" "$c/Src/updater"
{
  printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=%d\n' "${#entries[@]}"
  i=0
  for e in "${entries[@]}"; do printf '%d=%s\n' "$i" "$e"; i=$((i + 1)); done
  printf '\n[System Files]\nQty=0\n'
} >"$c/Src/Update.ini"

# ---- the progress windows, followed from before the program starts ---------
xs_step 20 "the window watch"
mkfifo "$work/watch"
"$watch" " Updating " "Launch New Version" 200 >"$work/watch" &
xs_track $!
exec {wfd}<"$work/watch"
read -r ready <&"$wfd"
[ "$ready" = ready ] || xs_fail "the window watch did not start"
cat <&"$wfd" >"$work/seen" &
xs_track $!

cursor_over() {
  xs_pointer "$1" "$2" "$3"
  sleep 0.3
  local seen
  seen=$(xs_x "$probe") || xs_fail "the cursor probe failed"
  echo "${seen#* }"
}

xs_step 30 "the main window"
cd "$c/Src"
WINEPREFIX=$prefix UPDATER_UI=qt ./updater /no-backup >"$work/updater.out" 2>&1 &
updater=$!
xs_track "$updater"
cd /
main=$(xs_window "Update")


if [ -n "$probe" ]; then
  idle=$(cursor_over "$main" 300 20)
fi
xs_step 60 "the update up to the missing folder's question"
xs_click "$main" 253 244      # "Go"
confirm=$(xs_window "Confirm" 60)
xs_shot missing-folder-question >/dev/null
# The program waits for the answer: what is shown now stays.
! xs_has_window " Updating " || xs_fail "a progress window is still shown with the question between two copies"
! xs_has_window "progform" || xs_fail "a progress window is still shown with the question between two copies"
if [ -n "$probe" ]; then
  busy=$(cursor_over "$main" 300 20)
fi
xs_key "$confirm" Return
xs_closed "$confirm"

xs_step 60 "the rest of the update up to the launch question"
launch=$(xs_window "Launch New Version" 60)
xs_shot launch-question >/dev/null
! xs_has_window " Updating " || xs_fail "a progress window is still shown with the launch question"
! xs_has_window "progform" || xs_fail "a progress window is still shown with the launch question"
xs_key "$launch" alt+n
xs_closed "$launch"
sleep 0.3
xs_shot updated >/dev/null
! xs_has_window " Updating " || xs_fail "a progress window stayed after the update"
! xs_has_window "progform" || xs_fail "a progress window stayed after the update"
if [ -n "$probe" ]; then
  after=$(cursor_over "$main" 300 20)
  xs_log "cursor over the main window: $idle before, $busy with the question during the update, $after after it"
  [ "$busy" != "$idle" ] || xs_fail "no busy cursor over the main window during the update"
  [ "$after" = "$idle" ] || xs_fail "the busy cursor stayed over the main window after the update"
fi

# What the watch saw: each progress window as it came and went.
for _ in $(seq 50); do grep -q '^distinct ' "$work/seen" && break; sleep 0.1; done
max=$(awk '$1 == "max" {print $2}' "$work/seen")
distinct=$(awk '$1 == "distinct" {print $2}' "$work/seen")
xs_log "progress windows: $distinct in all, at most $max at once"
[ "$max" = 1 ] || { cat "$work/seen" >&2; xs_fail "$max progress windows shown at once (one at a time expected)"; }
# One window for the copies before the question and one for those after it.
((distinct >= 1 && distinct <= 2)) ||
  { head -n 20 "$work/seen" >&2; xs_fail "$distinct progress windows for 300 copies (one for each run of copies expected)"; }

# The installed files are the new ones; Alt+F4 on the main window ends the program.
for d in 0 1 2; do
  for f in $(seq -w 0 99); do
    cmp -s "$c/Src/d$d/f$f.dat" "$c/App/d$d/f$f.dat" || xs_fail "d$d\\f$f.dat is not the new one"
  done
done
xs_step 20 "the end of the program"
xs_key "$main" alt+F4
rc=0
wait "$updater" || rc=$?
[ "$rc" = 0 ] || { cat "$work/updater.out" >&2; xs_fail "the updater ended with code $rc"; }
xs_step_end
echo "many-file walk done: screenshots in $XS_SHOT_DIR"
if [ -z "$probe" ]; then
  echo "SKIPPED: every step passed, but the cursor was not read (no cursor probe: scripts/install-deps installs libxfixes-dev)"
  exit 77
fi
