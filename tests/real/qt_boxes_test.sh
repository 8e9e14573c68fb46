#!/usr/bin/env bash
# Which window a box or dialog belongs to, in the Qt build's real windows on an
# X display under a window manager, played by real keys and clicks:
#   the about box belongs to the main window (transient for it): minimising it
#   minimises the main window with it, and both come back together;
#   the question after "Go", the backup-folder questions ("Confirm") and the
#   launch question come up centred on the main window, not on the reason
#   window beside it (nor at the screen's edge);
#   before that, the dry run's window ("/dry-run") is made larger: its Close
#   button follows the bottom-right corner.
# Screenshots of every step go to build/screenshots/real_qt_boxes/.
#
#   qt_boxes_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: qt_boxes_test.sh BUILD_DIR}
. "$here/xsession.sh"

work=$(mktemp -d /tmp/upd-boxes.XXXXXX)
xs_on_exit "rm -rf '$work'"
xs_start
"$root/scripts/make-demo" "$work/demo" "$build" >/dev/null
src="$work/demo/prefix/drive_c/Demo Update"

# The dry run's window, made larger by the window manager: its list grows
# with it and its Close button keeps to the bottom-right corner, where a
# click closes it.
xs_step 30 "the dry run's window, resized"
cd "$src"
WINEPREFIX=$work/demo/prefix UPDATER_UI=qt ./updater /dry-run >"$work/dryrun.out" 2>&1 &
dryrun=$!
xs_track "$dryrun"
cd "$root"
plan=$(xs_window "Dry Run")
read -r _ _ width height <<<"$(xs_geometry "$plan")"
xs_x xdotool windowsize "$plan" $((width + 200)) $((height + 100))
for _ in $(seq 30); do
  read -r _ _ w h <<<"$(xs_geometry "$plan")"
  ((w == width + 200 && h == height + 100)) && break
  sleep 0.1
done
((w == width + 200 && h == height + 100)) || xs_fail "the dry run's window was not resized (${w}x${h})"
sleep 0.3
xs_shot dry-run-resized >/dev/null
# The design's Close button: 75x25 at 8 px from the right and 11 px from the bottom.
xs_click "$plan" $((w - 8 - 37)) $((h - 11 - 12))
for _ in $(seq 30); do kill -0 "$dryrun" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$dryrun" 2>/dev/null || xs_fail "a click where the Close button belongs did not close the dry run's window"
wait "$dryrun" || true
cd "$src"
WINEPREFIX=$work/demo/prefix UPDATER_UI=qt UPDATER_OPENER=/nonexistent/opener ./updater >"$work/updater.out" 2>&1 &
updater=$!
xs_track "$updater"
cd "$root"
main=$(xs_window "Update")

# centre WIN: "X Y", the centre of WIN on the screen.
centre() {
  local x y w h
  read -r x y w h <<<"$(xs_geometry "$1")" || xs_fail "window $1 is not shown"
  echo "$((x + w / 2)) $((y + h / 2))"
}
# centred_on_main WIN NAME: WIN's centre lies within a few pixels of
# the main window's (the two frames are alike).
centred_on_main() {
  local bx by mx my
  read -r bx by <<<"$(centre "$1")"
  read -r mx my <<<"$(centre "$main")"
  xs_log "$2 centred at $bx,$by; the main window at $mx,$my"
  ((bx - mx <= 4 && mx - bx <= 4 && by - my <= 4 && my - by <= 4)) ||
    xs_fail "the $2 is centred at $bx,$by, the main window at $mx,$my"
}

xs_step 30 "the about box, minimised with the main window"
xs_dblclick "$main" 28 40
about=$(xs_window "About Updater")
[ "$(xs_transient_for "$about")" = "$main" ] || xs_fail "the about box does not belong to the main window"
xs_x xdotool windowminimize "$about"
for _ in $(seq 30); do xs_viewable "$main" || break; sleep 0.1; done
! xs_viewable "$main" || xs_fail "minimising the about box left the main window up"
xs_shot about-minimised >/dev/null
xs_x xdotool windowactivate "$about" 2>/dev/null || true
for _ in $(seq 30); do xs_viewable "$main" && xs_viewable "$about" && break; sleep 0.1; done
xs_viewable "$main" && xs_viewable "$about" || xs_fail "the about box and the main window did not come back together"
xs_key "$about" Escape
xs_closed "$about"

xs_step 30 "the question after Go, beside the reason window"
xs_click "$main" 253 244
viewer=$(xs_window "Reason For Update.txt")
question=""
for _ in $(seq 100); do
  question=$(xdotool search --onlyvisible --name '^Update$' | grep -vx "$main" | tail -n 1 || true)
  [ -n "$question" ] && break
  sleep 0.1
done
[ -n "$question" ] || xs_fail "no question after Go"
sleep 0.3
xs_shot question >/dev/null
centred_on_main "$question" "question"
xs_key "$question" Return

xs_step 60 "the backup-folder questions"
for n in 1 2 3; do
  confirm=$(xs_window "Confirm")
  sleep 0.3
  centred_on_main "$confirm" "backup-folder question $n"
  ((n > 1)) || xs_shot confirm >/dev/null
  xs_key "$confirm" Return
  xs_closed "$confirm"
done

xs_step 60 "the launch question"
launch=$(xs_window "Launch New Version" 30)
sleep 0.3
centred_on_main "$launch" "launch question"
xs_key "$launch" alt+n
xs_closed "$launch"

xs_step 30 "the end"
xs_key "$viewer" alt+F4
xs_closed "$viewer"
xs_click "$main" 165 244
for _ in $(seq 100); do kill -0 "$updater" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$updater" 2>/dev/null || xs_fail "Close did not end the program"
rc=0
wait "$updater" || rc=$?
[ "$rc" = 0 ] || { cat "$work/updater.out" >&2; xs_fail "the updater ended with code $rc"; }
echo "boxes done: screenshots in $XS_SHOT_DIR"
