#!/usr/bin/env bash
# The real-display kit itself: a session comes up on a display of its own, a
# window is found by its title, a real click reaches its button, keys reach the
# focused window, a screenshot is written, and everything started is gone after.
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
xmessage -buttons "First:11,Second:12" -title "kit check [1]" "real input" &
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

# A key: Return presses xmessage's default button.
xmessage -buttons "Only:21" -default Only -title "kit check 2" "a key" &
xm=$!
w=$(xs_window "kit check 2")
xs_key "$w" Return
rc=0; wait "$xm" || rc=$?
[ "$rc" = 21 ] || xs_fail "Return did not reach the window (exit code $rc)"

# Everything started goes with the session.
pids=("${XS_PIDS[@]}")
display=$DISPLAY
xs_stop
for pid in "${pids[@]}"; do
  ! kill -0 "$pid" 2>/dev/null || xs_fail "process $pid outlived the session"
done
! xdpyinfo -display "$display" >/dev/null 2>&1 || xs_fail "$display still answers"
echo "kit works on $display"
