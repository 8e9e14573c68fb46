#!/usr/bin/env bash
# The gallery in real Qt windows on an X display under a window manager, played
# by real keys and clicks:
#   the modeless message and the progress window belong to the gallery
#   (transient for it): a click on the gallery leaves them above it;
#   Alt+P starts the progress window (no other button shares its key);
#   a question comes up as the active window, and Alt+O answers it ("&OK");
#   the more-info window keeps its smallest size when the window manager is
#   asked to shrink it to 5x1.
# Screenshots of every step go to build/screenshots/real_qt_gallery/.
#
#   qt_gallery_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: qt_gallery_test.sh BUILD_DIR}
. "$here/xsession.sh"

work=$(mktemp -d /tmp/upd-gallery.XXXXXX)
xs_on_exit "rm -rf '$work'"
xs_start

UPDATER_UI=qt "$build/bin/gallery" >"$work/gallery.out" 2>&1 &
app=$!
xs_track "$app"
gallery=$(xs_window "Dialog Gallery")
xs_shot gallery >/dev/null

# stays_above WIN NAME: WIN belongs to the gallery and stays above it after a
# click on the gallery's own text.
stays_above() {
  [ "$(xs_transient_for "$1")" = "$gallery" ] || xs_fail "the $2 does not belong to the gallery"
  xs_click "$gallery" 200 16
  sleep 0.3
  xs_viewable "$1" || xs_fail "a click on the gallery hid the $2"
  xs_above "$1" "$gallery" || xs_fail "a click on the gallery put it above the $2"
}

xs_step 30 "the modeless message"
xs_key "$gallery" alt+m
message=$(xs_window "Updater")
stays_above "$message" "modeless message"
xs_shot message-above-gallery >/dev/null
xs_key "$message" alt+F4
xs_closed "$message"

xs_step 30 "the progress window, by its access key"
xs_key "$gallery" alt+p
progress=$(xs_window "Copying files" 5)
stays_above "$progress" "progress window"
xs_shot progress-above-gallery >/dev/null
xs_closed "$progress" 10

xs_step 30 "the question"
xs_key "$gallery" alt+q
question=$(xs_window "What is your name?")
sleep 0.3
[ "$(xs_active)" = "$question" ] || xs_fail "the question is not the active window"
xs_x xdotool type --delay 20 "Al"
xs_x xdotool key --delay 40 alt+o
xs_closed "$question"

xs_step 30 "the more-info window, shrunk"
xs_key "$gallery" alt+i
info=$(xs_window "More Info")
xs_x xdotool windowsize "$info" 5 1
sleep 0.5
read -r _ _ width height <<<"$(xs_geometry "$info")"
xs_log "the more-info window asked for 5x1 is ${width}x${height}"
((width >= 120 && height >= 70)) || xs_fail "the more-info window was shrunk to ${width}x${height}"
xs_shot more-info-smallest >/dev/null
xs_key "$info" Escape
xs_closed "$info"

xs_step 30 "the end"
xs_key "$gallery" Escape
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app" 2>/dev/null || xs_fail "Esc did not close the gallery"
echo "gallery done: screenshots in $XS_SHOT_DIR"
