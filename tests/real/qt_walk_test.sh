#!/usr/bin/env bash
# The demo installation in real Qt windows on an X display under a window
# manager, played by real mouse and keyboard input:
#   the main window; a double click on an icon opens the about box, Esc closes
#   it; "Go": no program opens "Reason For Update.txt" here, so the updater's
#   own text window shows it with the question above it; the backup folders
#   are asked for; a copy slowed down on a throttled loop disk keeps its
#   progress window up: it belongs to the main window and stays above it when
#   the main window is clicked, and the main window takes no input meanwhile
#   and shows the busy cursor, while the reason window scrolls;
#   a file held open by another program brings the Retry/Cancel box, answered
#   Retry once it is let go; the launch question; the reason window closed
#   through the window manager; afterwards the installed files are the new
#   ones, and "Close" ends the program with code 0.
# Every state is saved as a screenshot in build/screenshots/real_qt_walk/.
#
# The cursor the server shows over the main window is read with CURSOR_PROBE
# (tests/real/cursor_probe.c): the busy cursor while the update runs, the one from
# before the run once it is over.
#
#   qt_walk_test.sh BUILD_DIR CURSOR_PROBE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: qt_walk_test.sh BUILD_DIR CURSOR_PROBE}
probe=${2:-}
. "$here/xsession.sh"
xs_require losetup mkfs.ext4 cmp
# Without the probe the walk still runs and fails on any other fault, but
# ends as skipped, not passed: the cursor was not read.
if [ -z "$probe" ] || [ ! -x "$probe" ]; then
  probe=""
  xs_log "no cursor probe (built where libxfixes-dev is installed: scripts/install-deps): the cursor is not read"
fi
if ! xs_can_slow; then
  echo "SKIPPED: the slowed copy needs root and a block-I/O cgroup (a loop disk throttled to 8 MB/s)"
  exit 77
fi

work=$(mktemp -d /tmp/upd-walk.XXXXXX)
xs_on_exit "rm -rf '$work'"
xs_start

# ---- the demo, with one large new file on a slow disk ----------------------
"$root/scripts/make-demo" "$work/demo" "$build" >/dev/null
prefix=$work/demo/prefix
src="$prefix/drive_c/Demo Update"
installed="$prefix/drive_c/Program Files/Demo"

# Reads from the slow disk at 8 MB/s: the 96 MB copy takes 12 s.
xs_slow_file "$work" Data.bin 96 8388608
cgroup=$XS_SLOW_CGROUP
ln -s "$work/slow/Data.bin" "$src/Data.bin"
sed -i 's/^\[Program Files\]$/[Program Files]\nQty=2\n0=Readme.txt\n1=Data.bin/; /^Qty=1$/{N;/0=Readme.txt/d}' "$src/Update.ini"
grep -q '^1=Data.bin' "$src/Update.ini" || xs_fail "could not add Data.bin to the description"
# A reason document longer than its window, to be scrolled during the copy.
for n in $(seq 80); do printf -- '- Change %d of this version.\r\n' "$n"; done >>"$src/Reason For Update.txt"

# Another program holds Readme.txt open until the Retry/Cancel box is up.
sleep 600 <"$installed/Readme.txt" &
holder=$!
xs_track "$holder"

# ---- the updater, in its own windows --------------------------------------
cd "$src"
WINEPREFIX=$prefix UPDATER_UI=qt UPDATER_OPENER=/nonexistent/opener \
  sh -c 'echo $$ >"$1/cgroup.procs"; exec ./updater' sh "$cgroup" >"$work/updater.out" 2>&1 &
updater=$!
xs_track "$updater"
cd "$root"

main=$(xs_window "Update")
xs_shot main-window >/dev/null

# cursor_over WIN X Y: the cursor the server shows with the pointer at client
# position X,Y of WIN: its size, hot spot and name ("-" for none). (The probe
# also prints a digest of the image first; the busy cursor is animated, so
# that changes from frame to frame and is left out.)
cursor_over() {
  local seen
  xs_pointer "$1" "$2" "$3"
  sleep 0.3
  seen=$(xs_x "$probe") || xs_fail "the cursor probe failed"
  echo "${seen#* }"
}
# The main window's cursors before the run: over "Close" and over its
# background above the icons (where no box of the run comes to lie).
if [ -n "$probe" ]; then
  idle_button=$(cursor_over "$main" 165 244)
  idle_back=$(cursor_over "$main" 300 20)
fi

# A double click on the installed version's icon: the about box.
xs_dblclick "$main" 28 40
about=$(xs_window "About Updater")
xs_shot about-box >/dev/null
xs_key "$about" Escape
xs_closed "$about"

# "Go": the reason document in the updater's own window, the question above it.
xs_click "$main" 253 244
viewer=$(xs_window "Reason For Update.txt")
question=""
for _ in $(seq 100); do
  question=$(xdotool search --onlyvisible --name '^Update$' | grep -vx "$main" | tail -n 1 || true)
  [ -n "$question" ] && break
  sleep 0.1
done
[ -n "$question" ] || xs_fail "no question after Go"
[ "$(xs_transient_for "$viewer")" = "$main" ] || xs_fail "the reason window does not belong to the main window"
xs_above "$viewer" "$main" || xs_fail "the reason window is below the main window"
xs_shot reason-and-question >/dev/null
xs_key "$question" Return

# The three backup folders: each asked for, Yes (the default button).
for n in 1 2 3; do
  confirm=$(xs_window "Confirm")
  ((n > 1)) || xs_shot backup-folder-question >/dev/null
  xs_key "$confirm" Return
  xs_closed "$confirm"
done

# The slow copy: its progress window belongs to the main window and stays
# above it, also after a click on the main window; the main window's buttons
# take no click meanwhile.
# (The small files before it flash by; the one that stays is the slow one.)
progress=""
for _ in $(seq 300); do
  p=$(xs_window " Updating " 30)
  sleep 0.3
  if xdotool search --onlyvisible --name '^ Updating $' 2>/dev/null | grep -qx "$p"; then progress=$p; break; fi
done
[ -n "$progress" ] || xs_fail "no progress window stayed up for the slow copy"
[ "$(xs_transient_for "$progress")" = "$main" ] || xs_fail "the progress window does not belong to the main window"
xs_above "$progress" "$main" || xs_fail "the progress window is below the main window"
xs_shot progress >/dev/null
xs_click "$main" 165 244      # "Close": disabled while the update runs
sleep 0.3
xs_has_window " Updating " || xs_fail "the progress window went before the copy ended"
xs_above "$progress" "$main" || xs_fail "a click on the main window put it above the progress window"
kill -0 "$updater" 2>/dev/null || xs_fail "the click on Close ended the program during the update"
xs_shot progress-after-click-on-main >/dev/null
# The reason window can be read during the copy: the wheel over its text
# scrolls it then, not once the copy is over.
xs_window_shot "$viewer" "$work/reason-before.png" || xs_fail "no picture of the reason window"
xs_pointer "$viewer" 200 150
sleep 0.1
xs_x xdotool click --repeat 3 --delay 50 5
sleep 0.5
xs_window_shot "$viewer" "$work/reason-after.png" || xs_fail "no picture of the reason window"
{ xs_has_window " Updating " && ! xs_has_window "Warning"; } || xs_fail "the copy ended before the reason window was scrolled"
changed=$(compare -metric AE "$work/reason-before.png" "$work/reason-after.png" null: 2>&1 || true)
xs_log "pixels changed by the wheel in the reason window during the copy: $changed"
[ "$changed" != 0 ] || xs_fail "the reason window did not scroll during the copy"
xs_shot reason-scrolled-during-copy >/dev/null

# The busy cursor, shown by the server over the main window and its buttons
# while the update runs (the launch question ends the run).
if [ -n "$probe" ]; then
  busy_button=$(cursor_over "$main" 165 244)
  busy_back=$(cursor_over "$main" 300 20)
  xs_log "cursor over Close: $idle_button before, $busy_button during the update"
  xs_log "cursor over the main window: $idle_back before, $busy_back during the update"
  [ "$busy_button" != "$idle_button" ] || xs_fail "no busy cursor over the main window's Close button during the update"
  [ "$busy_back" != "$idle_back" ] || xs_fail "no busy cursor over the main window during the update"
  [ "$busy_button" = "$busy_back" ] || xs_fail "a cursor over the Close button ($busy_button) other than over the window ($busy_back)"
  ! xs_has_window "Launch New Version" || xs_fail "the run ended before the cursor was read"
fi

# Readme.txt is held: Retry/Cancel. Let it go, then Retry.
warning=$(xs_window "Warning" 30)
xs_shot file-in-use >/dev/null
kill "$holder"
xs_key "$warning" alt+r
xs_closed "$warning"

launch=$(xs_window "Launch New Version" 30)
xs_shot launch-question >/dev/null
xs_key "$launch" alt+n
xs_closed "$launch"
sleep 0.3
xs_shot updated >/dev/null
# The run is over: the cursors of before.
if [ -n "$probe" ]; then
  [ "$(cursor_over "$main" 165 244)" = "$idle_button" ] || xs_fail "the busy cursor stayed over Close after the run"
  [ "$(cursor_over "$main" 300 20)" = "$idle_back" ] || xs_fail "the busy cursor stayed over the main window after the run"
fi

# The reason window's close box, through the window manager (its Alt+F4):
# the window closes, the program goes on.
xs_key "$viewer" alt+F4
xs_closed "$viewer"
kill -0 "$updater" 2>/dev/null || xs_fail "closing the reason window ended the program"

# The installed files are the new ones, the old ones are in the backup.
cmp -s "$installed/Demo.exe" "$build/tests/fixtures/app/Demo_new.exe" || xs_fail "Demo.exe is not the new one"
cmp -s "$installed/Readme.txt" "$src/Readme.txt" || xs_fail "Readme.txt is not the new one"
cmp -s "$installed/Data.bin" "$work/slow/Data.bin" || xs_fail "Data.bin is not copied whole"
cmp -s "$installed/Help/Demo.hlp" "$src/Demo.hlp" || xs_fail "Demo.hlp is not the new one"
cmp -s "$prefix/drive_c/windows/system32/demort.dll" "$src/demort.dll" || xs_fail "demort.dll is not the new one"
cmp -s "$installed/Backup/Version 1.0.0.0/Demo.exe" "$build/tests/fixtures/app/Demo_old.exe" ||
  xs_fail "the backup does not hold the old Demo.exe"

# "Close" ends the program, with code 0.
xs_click "$main" 165 244
for _ in $(seq 100); do kill -0 "$updater" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$updater" 2>/dev/null || xs_fail "Close did not end the program"
rc=0
wait "$updater" || rc=$?
[ "$rc" = 0 ] || { cat "$work/updater.out" >&2; xs_fail "the updater ended with code $rc"; }
echo "walk done: screenshots in $XS_SHOT_DIR"
if [ -z "$probe" ]; then
  echo "SKIPPED: every step passed, but the cursor was not read (no cursor probe: scripts/install-deps installs libxfixes-dev)"
  exit 77
fi
