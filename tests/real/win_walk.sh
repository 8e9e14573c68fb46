#!/usr/bin/env bash
# The Windows build in real windows under wine, on an X display of its own with
# a window manager, driven by real input (xdotool): the main window comes up
# with both versions; a double click on the new version's icon opens the about
# box, Esc closes it; "Go" asks its questions (answered with the keyboard) and
# copies with a progress window, which is moved while a large file is copied
# and must follow and repaint; the launch question is declined; the installed
# files are the new ones afterwards.
#
#   win_walk.sh UPDATER_EXE DEMO_FIXTURES_DIR WINE_RUN PREFIX [DPI]
#
# At a DPI other than 96 (the prefix's LogPixels) the windows must scale: the
# main window's client area is its design size times DPI/96, and the design
# positions clicked here are scaled the same way.
#
# The prefix is made by WINE_RUN (scripts/wine-run, the tests' own set-up) and
# kept for the next run. Screenshots go to $XS_SHOT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
exe=$1 fixtures=$2 wine_run=$3 prefix=$4 dpi=${5:-96}
S() { echo $(($1 * dpi / 96)); }
command -v wine >/dev/null 2>&1 || { echo "SKIPPED: wine is not installed"; exit 77; }
[ -f "$exe" ] || xs_fail "no $exe"
[ -f "$fixtures/Demo_old.exe" ] && [ -f "$fixtures/Demo_new.exe" ] || xs_fail "no demo application in $fixtures"

xs_start
export UPD_WINEPREFIX=$prefix WINEPREFIX=$prefix
# A process of the prefix's wineserver still on another display would keep
# this session's windows there: one server per walk.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1 ||
  xs_fail "cannot set up the prefix $prefix"
"$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wineserver -w 2>/dev/null || true
stop_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; xs_stop; }
trap stop_wine EXIT

# The installed old version, found through App Paths, and a source folder with
# the new one and a large file, so that one copy lasts long enough to move its
# progress window.
c=$prefix/drive_c
installed="$c/Program Files/Demo" source="$c/Demo Update"
rm -rf "$installed" "$source"
mkdir -p "$installed" "$source"
cp "$fixtures/Demo_old.exe" "$installed/Demo.exe"
printf 'old\r\n' >"$installed/big.bin"
"$wine_run" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Demo.exe' /v Path \
  /d 'C:\Program Files\Demo' /f >/dev/null 2>&1
cp "$exe" "$source/Updater.exe"
cp "$fixtures/Demo_new.exe" "$source/Demo.exe"
head -c "${WALK_BIG_MB:-1024}M" /dev/zero >"$source/big.bin"
printf '[Startup]\r\nAppName=Demo.exe\r\n\r\n[Program Files]\r\nQty=1\r\n0=big.bin\r\n' >"$source/Update.ini"

(cd "$source" && exec "$wine_run" Updater.exe) >/dev/null 2>&1 &
xs_track $!

# ---- the main window, titled "Update"
main=$(xs_window "Update" 60)
sleep 1
xs_shot main-window >/dev/null
# The client area (the X window under the manager's frame): 339 x 261 designed.
read -r cw ch < <(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
((cw == $(S 339) && ch == $(S 261))) || xs_fail "the main window's client area is ${cw}x$ch at $dpi DPI, not $(S 339)x$(S 261)"

# ---- the about box: a double click on the new version's icon (8, 112, 41 x 33)
xs_dblclick "$main" "$(S 28)" "$(S 128)"
about=$(xs_window "About Updater")
xs_shot about-box >/dev/null
xs_key "$about" Escape
xs_gone "About Updater"

# ---- the update: Go (216, 232, 75 x 25), then every box answered with the keyboard
xs_click "$main" "$(S 253)" "$(S 244)"
re_question=$(xs_title_re "Update")'|'$(xs_title_re "Confirm") re_progress=$(xs_title_re " Updating ")
moved=0 launch=0 questions=0
end=$((SECONDS + 180))
while ((SECONDS < end)); do
  if xs_has_window "Launch New Version"; then
    box=$(xs_window "Launch New Version")
    xs_shot launch-question >/dev/null
    xs_key "$box" n
    launch=1
    break
  fi
  for w in $(xdotool search --onlyvisible --name "$re_progress" 2>/dev/null || true); do
    ((moved)) && continue
    # The progress window follows a move while the copy goes on, and repaints.
    read -r x0 y0 < <(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    [ -n "${x0:-}" ] || continue
    xdotool windowmove "$w" $((x0 + 120)) $((y0 + 90)) 2>/dev/null || continue
    sleep 0.5
    xdotool getwindowgeometry "$w" >/dev/null 2>&1 || continue   # the copy ended first
    read -r x1 y1 < <(xdotool getwindowgeometry "$w" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    ((x1 != x0 || y1 != y0)) || xs_fail "the progress window did not move during the copy ($x0,$y0)"
    xs_shot progress-window-moved >/dev/null
    # Repainted where it is now: its bar and text, not an empty frame.
    crop=$(mktemp --suffix=.png)
    import -window "$w" "$crop" 2>/dev/null || xs_fail "no picture of the progress window"
    # Light face and the bar's colour: painted, not a black or empty frame.
    colours=$(identify -format '%k' "$crop")
    light=$(convert "$crop" -colorspace Gray -format '%[fx:int(100*mean)]' info:)
    rm -f "$crop"
    ((colours >= 2 && light > 50)) || xs_fail "the moved progress window is not painted ($colours colours, $light% light)"
    moved=1
  done
  for w in $(xdotool search --onlyvisible --name "$re_question" 2>/dev/null || true); do
    [ "$w" = "$main" ] && continue
    # A question of the run ("Update", or the backup's "Confirm" of a new folder): yes.
    questions=$((questions + 1))
    xs_shot "question-$questions" >/dev/null
    xs_key "$w" y
    sleep 0.3
  done
  sleep 0.05
done
((launch)) || xs_fail "no launch question within the time"
((moved)) || xs_fail "no progress window was there long enough to be moved"

# ---- the installed files are the new ones; the main window closes with Esc
cmp -s "$fixtures/Demo_new.exe" "$installed/Demo.exe" || xs_fail "Demo.exe was not updated"
cmp -s "$source/big.bin" "$installed/big.bin" || xs_fail "big.bin was not updated"
sleep 0.5
xs_shot after-update >/dev/null
xs_key "$main" Escape
xs_gone "Update"
echo "walk done: $questions question(s) answered, progress window moved during the copy"
