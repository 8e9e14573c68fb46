#!/usr/bin/env bash
# The real-display kit itself: a session comes up on a display of its own, a
# window is found by its title, a real click reaches its button, keys reach the
# focused window, a screenshot is written, and everything started is gone after.
# Nothing waits for ever: a picture of a window that has gone fails at once, and
# a step that runs out of time ends the script and tells where it stood.
set -euo pipefail
here=$(dirname "$0")
. "$here/xsession.sh"
xs_require xmessage

# A second session in a child, alive at the same time as ours: the displays differ.
other=$(mktemp)

( xs_start; echo "$DISPLAY" >"$other"; sleep 3 ) &
child=$!
xs_start
for _ in $(seq 100); do [ -s "$other" ] && break; sleep 0.1; done
[ -s "$other" ] || xs_fail "the second session did not start"
[ "$(cat "$other")" != "$DISPLAY" ] || xs_fail "two sessions share $DISPLAY"
wait "$child"
rm -f "$other"

# A click on a button: xmessage ends with that button's code.
xmessage -buttons "First:11,Second:12" -geometry +200+200 -title "kit check [1]" "real input" &
xm=$!
w=$(xs_window "kit check [1]")
xs_shot xmessage >/dev/null || xs_fail "no screenshot"
[ -s "$XS_SHOT_DIR/01-xmessage.png" ] || xs_fail "the screenshot is empty"
geometry=$(xdotool getwindowgeometry "$w")
width=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
height=$(echo "$geometry" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
# The second button sits at the right end of the bottom row.
xs_click "$w" $((width - 30)) $((height - 12))
rc=0; wait "$xm" || rc=$?
[ "$rc" = 12 ] || xs_fail "the click did not reach the second button (exit code $rc)"
xs_gone "kit check [1]"

# The same click again, in a window where the first one was: the pointer is
# there already, and the click still comes (at once).
xmessage -buttons "First:11,Second:12" -geometry +200+200 -title "kit check [1b]" "again" &
xm=$!
w=$(xs_window "kit check [1b]")
t0=$SECONDS
xs_click "$w" $((width - 30)) $((height - 12))
rc=0; wait "$xm" || rc=$?
[ "$rc" = 12 ] || xs_fail "the click where the pointer was did not reach the second button (exit code $rc)"
((SECONDS - t0 <= 5)) || xs_fail "the click where the pointer was took $((SECONDS - t0)) s"
xs_gone "kit check [1b]"

# A key: Return presses xmessage's default button.
xmessage -buttons "Only:21" -default Only -title "kit check 2" "a key" &
xm=$!
w=$(xs_window "kit check 2")
xs_key "$w" Return
rc=0; wait "$xm" || rc=$?
[ "$rc" = 21 ] || xs_fail "Return did not reach the window (exit code $rc)"

# A window that has just gone: its picture fails at once. (`import -window ID`
# for a window that is gone waits for a click to choose another window, for
# ever, holding the X server.)
xmessage -title "kit check 3" "going" &
xm=$!
w=$(xs_window "kit check 3")
shot=$(mktemp --suffix=.png)
xs_window_shot "$w" "$shot" || xs_fail "no picture of a shown window"
[ "$(identify -format '%wx%h' "$shot")" = "$(xs_geometry "$w" | awk '{ print $3 "x" $4 }')" ] ||
  xs_fail "the picture of window $w is not its size"
kill "$xm"; wait "$xm" 2>/dev/null || true
xs_closed "$w"
t0=$SECONDS
! xs_window_shot "$w" "$shot" || xs_fail "a picture of a window that is gone"
! XS_CMD_TIMEOUT=3 xs_x import -window "$w" "$shot" </dev/null 2>/dev/null || xs_fail "import of a window that is gone"
((SECONDS - t0 <= 8)) || xs_fail "pictures of a window that is gone took $((SECONDS - t0)) s"
rm -f "$shot"

# A step that does not end within its limit fails the script then, whatever it
# waits for, names the step and lists the windows; the session is gone after.
step_script=$(mktemp --suffix=.sh) step_log=$(mktemp)
cat >"$step_script" <<STEP
set -euo pipefail
. "$here/xsession.sh"
xs_start
xmessage -title "kit check 4" "waiting" &
xs_track \$!
xs_window "kit check 4" >/dev/null
echo "\$DISPLAY" >"$step_log.display"
xs_step 2 "a wait that never ends"
sleep 600
echo "not stopped"
STEP
t0=$SECONDS rc=0
XS_SHOT_DIR=$XS_SHOT_DIR/step bash "$step_script" 2>"$step_log" || rc=$?
((SECONDS - t0 < 30)) || xs_fail "the step ran $((SECONDS - t0)) s past its limit of 2 s"
[ "$rc" = 1 ] || { cat "$step_log" >&2; xs_fail "a step out of time ended the script with $rc, not 1"; }
for text in 'TIMEOUT: step 1 (a wait that never ends)' '"kit check 4"' 'sleep 600'; do
  grep -qF "$text" "$step_log" || { cat "$step_log" >&2; xs_fail "the timed-out step's report lacks: $text"; }
done
! xdpyinfo -display "$(cat "$step_log.display")" >/dev/null 2>&1 || xs_fail "the timed-out session's display still answers"
rm -f "$step_script" "$step_log" "$step_log.display"

# Everything started goes with the session.
pids=("${XS_PIDS[@]}")
display=$DISPLAY
xs_stop
for pid in "${pids[@]}"; do
  ! kill -0 "$pid" 2>/dev/null || xs_fail "process $pid outlived the session"
done
! xdpyinfo -display "$display" >/dev/null 2>&1 || xs_fail "$display still answers"
echo "kit works on $display"
