#!/usr/bin/env bash
# The Windows build in real windows under wine, on an X display of its own with
# a window manager, driven by real input (xdotool): the main window comes up
# with both versions; a double click on the new version's icon opens the about
# box, Esc closes it; "Go" opens the reason document in notepad and asks
# whether to update, above the viewer; its questions are answered with the
# keyboard, and it copies with a progress window, which is moved while a large
# file is copied and must follow and repaint, then 300 small files, with never
# more than one progress window shown and none under a question; after the
# first question the user clicks into the viewer to read the document, and the
# launch question must reach them all the same (the keyboard, or a flashing
# task-bar button where the window manager refuses the focus); it is
# declined; the installed files are the new ones afterwards and no progress
# window is left.
#
#   win_walk.sh UPDATER_EXE DEMO_FIXTURES_DIR WINE_RUN PREFIX [DPI]
#
# At a DPI other than 96 (the prefix's LogPixels) the windows must scale: the
# main window's client area is its design size times DPI/96, and the design
# positions clicked here are scaled the same way.
#
# The prefix is made by WINE_RUN (scripts/wine-run, the tests' own set-up) and
# kept for the next run; no process of an earlier run may still use it. Each
# step is logged with the time and has a time limit of its own: a step that
# runs out names itself and lists the windows and the prefix's processes.
# Screenshots go to $XS_SHOT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
exe=$(realpath -m "$1") fixtures=$(realpath -m "$2") wine_run=$(realpath -m "$3") prefix=$(realpath -m "$4") dpi=${5:-96}
S() { echo $(($1 * dpi / 96)); }
command -v wine >/dev/null 2>&1 || { echo "SKIPPED: wine is not installed"; exit 77; }
[ -f "$exe" ] || xs_fail "no $exe"
[ -f "$fixtures/Demo_old.exe" ] && [ -f "$fixtures/Demo_new.exe" ] || xs_fail "no demo application in $fixtures"

# The processes that run in this prefix (wine sets WINEPREFIX for them all),
# not this script's shells.
prefix_pids() {
  local p
  for p in $(pgrep -f 'wine|\.exe' || true); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" != bash ] || continue
    tr "\0" "\n" 2>/dev/null <"/proc/$p/environ" | grep -qxF "WINEPREFIX=$prefix" && echo "$p"
  done
  return 0
}
# Ends every process of the prefix: its server first, then any left over.
stop_wine() {
  timeout 20 wineserver -k 2>/dev/null || true
  local p
  for p in $(prefix_pids); do kill -KILL "$p" 2>/dev/null || true; done
}
# A question reaches the user: it has the keyboard, or, where the window
# manager refuses it the focus, it stays above every other program's windows
# (or asks for attention) and has a button of its own in the task bar (not
# one that skips the task bar). Waits up to 3 s for the manager to decide;
# says which.
reaches_user() {
  local w=$1 focus state
  for _ in $(seq 30); do
    focus=$(xs_x xdotool getwindowfocus 2>/dev/null) || focus=""
    if [ "$focus" = "$w" ]; then echo focused; return 0; fi
    state=$(xs_x xprop -id "$w" _NET_WM_STATE 2>/dev/null) || state=""
    if [[ ($state == *_NET_WM_STATE_DEMANDS_ATTENTION* || $state == *_NET_WM_STATE_ABOVE*) &&
      $state != *_NET_WM_STATE_SKIP_TASKBAR* ]]; then
      xs_log "window $w: the focus is on $focus ($(xs_x xdotool getwindowname "$focus" 2>/dev/null || true)); $state"
      echo above
      return 0
    fi
    sleep 0.1
  done
  xs_log "window $w: focus on $focus ($(xs_x xdotool getwindowname "$focus" 2>/dev/null || true)), $state"
  return 1
}
# answer WIN KEY HOW: the key pressed on the keyboard as it is (HOW "focused":
# it must reach the box without any activation), else after the user has
# activated the box (its task-bar button).
answer() {
  if [ "$3" = focused ]; then
    sleep 0.5   # the user reads the question first (the program hears of the focus after the server)
    xs_x xdotool key --delay 40 "$2" || xs_fail "cannot press $2"
  else
    xs_key "$1" "$2"
  fi
}
log=$(mktemp)
xs_on_exit "rm -f '$log'"
xs_on_diag 'xs_log "---- processes in $prefix"; p=$(prefix_pids | paste -sd,); [ -z "$p" ] || ps -o pid,ppid,etimes,stat,wchan:22,args -p "$p"; xs_log "---- the updater'"'"'s output"; tail -n 20 "$log"'

xs_start
export UPD_WINEPREFIX=$prefix WINEPREFIX=$prefix
# Wine processes go before the display they use; also when this script fails.
trap 'xs_step_end; stop_wine; xs_stop' EXIT

xs_step 180 "the prefix $prefix set up, no process of an earlier run left in it"
# A process of an earlier run (killed before it could clean up) would keep the
# prefix's server, and with it the windows, on another display.
stop_wine
timeout 20 wineserver -w 2>/dev/null || true
left=$(prefix_pids)
[ -z "$left" ] || xs_fail "processes of an earlier run still use $prefix: $left"
timeout 150 "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1 ||
  xs_fail "cannot set up the prefix $prefix"
timeout 60 "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
  xs_fail "cannot set the prefix's DPI"
# "Reason For Update.txt" opens in the notepad wine brings: the prefix knows
# the text document's class but does not tie .txt to it.
timeout 60 "$wine_run" reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1 ||
  xs_fail "cannot tie .txt to notepad in the prefix"
timeout 30 wineserver -w 2>/dev/null || true

# The installed old version, found through App Paths, and a source folder with
# the new one and a large file, read slowly enough that its copy lasts while
# the progress window is moved: from a loop disk throttled to 16 MB/s for the
# updater (a block-I/O cgroup; 96 MB, 6 s), or where there is none (no root),
# a 1 GiB file.
xs_step 120 "the demo installation and its update source written"
c=$prefix/drive_c
installed="$c/Program Files/Demo" source="$c/Demo Update"
rm -rf "$installed" "$source"
mkdir -p "$installed" "$source"
cp "$fixtures/Demo_old.exe" "$installed/Demo.exe"
printf 'old\r\n' >"$installed/big.bin"
timeout 60 "$wine_run" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Demo.exe' /v Path \
  /d 'C:\Program Files\Demo' /f >/dev/null 2>&1 || xs_fail "cannot register the demo's App Path"
cp "$exe" "$source/Updater.exe"
cp "$fixtures/Demo_new.exe" "$source/Demo.exe"
printf 'Demo 2.0.0.0\r\n\r\n- The start window opens twice as fast.\r\n' >"$source/Reason For Update.txt"
# After it, 300 small files in a folder the installation does not have yet:
# one progress window after another, and never two at once, nor one left
# under a question or at the end.
mkdir -p "$source/many"
{
  printf '[Startup]\r\nAppName=Demo.exe\r\n\r\n[Program Files]\r\nQty=301\r\n0=big.bin\r\n'
  for i in $(seq 1 300); do
    printf 'small %d\r\n' "$i" >"$source/many/f$i.txt"
    printf '%d=many\\f%d.txt\r\n' "$i" "$i"
  done
} >"$source/Update.ini"
cgroup=""
if xs_can_slow; then
  work=$(mktemp -d /tmp/upd-winwalk.XXXXXX)
  xs_on_exit "rm -rf '$work'"
  xs_slow_file "$work" big.bin 96 16777216
  cgroup=$XS_SLOW_CGROUP
  ln -s "$work/slow/big.bin" "$source/big.bin"
  xs_log "big.bin: 96 MB on a loop disk read at 16 MB/s"
else
  head -c "${WALK_BIG_MB:-1024}M" /dev/zero >"$source/big.bin"
  xs_log "big.bin: ${WALK_BIG_MB:-1024} MB (no throttled disk without root and a block-I/O cgroup)"
fi

xs_step 75 "the main window \"Update\""
# The updater and what it starts (its wineserver too) read in the throttled cgroup.
(cd "$source" && exec sh -c '[ -z "$1" ] || echo $$ >"$1/cgroup.procs"; shift; exec "$@"' sh "$cgroup" "$wine_run" Updater.exe) >"$log" 2>&1 &
xs_track $!
main=$(xs_window "Update" 60)
sleep 1
xs_shot main-window >/dev/null
# The client area (the X window under the manager's frame): 339 x 261 designed.
cw="" ch=""
read -r _ _ cw ch < <(xs_geometry "$main") || true
((${cw:-0} == $(S 339) && ${ch:-0} == $(S 261))) ||
  xs_fail "the main window's client area is ${cw:-?}x${ch:-?} at $dpi DPI, not $(S 339)x$(S 261)"

# ---- the about box: a double click on the new version's icon (8, 112, 41 x 33)
xs_step 30 "the about box after a double click on the icon"
xs_dblclick "$main" "$(S 28)" "$(S 128)"
about=$(xs_window "About Updater")
xs_shot about-box >/dev/null
xs_step 30 "the about box closed by Esc"
xs_key "$about" Escape
xs_closed "$about"

# ---- the update: Go (216, 232, 75 x 25), then every box answered with the keyboard.
# The run may take long (a slow copy, a busy machine), but never stands still:
# each round of the loop below has a step of its own, which ends when the
# shown windows change or the copy goes on.
xs_click "$main" "$(S 253)" "$(S 244)"
re_question=$(xs_title_re "Update")'|'$(xs_title_re "Confirm") re_progress=$(xs_title_re " Updating ")
re_viewer='^Reason For Update\.txt - Notepad$'
moved=0 launch=0 questions=0 shown="" copied="" round=0
end=$((SECONDS + 200))
while ((SECONDS < end)); do
  # What the run shows, and how far the copy is.
  now=$(xs_windows '.' | paste -sd' ')
  bytes=$(du -sb "$c/Program Files" 2>/dev/null | cut -f1) || true   # a file may go while du counts
  if [ "$now" != "$shown" ]; then
    shown=$now copied=$bytes round=$((round + 1))
    xs_step 45 "the run goes on (round $round: a question, a progress window, the copy, the launch question)"
  elif [ "$bytes" != "$copied" ]; then
    copied=$bytes
    xs_step_renew 45
  fi
  progress=$(xs_windows "$re_progress" | wc -l)
  ((progress <= 1)) || xs_fail "$progress progress windows shown at once"
  if xs_has_window "Launch New Version"; then
    box=$(xs_window "Launch New Version")
    [ -z "$(xs_windows "$re_progress")" ] || xs_fail "a progress window is still up with the launch question"
    # The user went to the viewer during the update: the question reaches
    # them all the same.
    how=$(reaches_user "$box") || xs_fail "the launch question neither has the keyboard nor asks for attention"
    viewer=$(xs_windows "$re_viewer" | tail -n 1)
    [ -z "$viewer" ] || xs_above "$box" "$viewer" || xs_fail "the launch question is below the reason document's viewer"
    xs_log "the launch question: $how"
    xs_shot launch-question >/dev/null
    xs_step 30 "the launch question declined with n ($how)"
    answer "$box" n "$how"
    xs_closed "$box"
    launch=1
    break
  fi
  for w in $(xs_windows "$re_progress"); do
    ((moved)) && continue
    # The progress window follows a move while the copy goes on, and repaints.
    xs_step 30 "the progress window $w moved and painted during the copy"
    x0="" y0="" x1="" y1=""
    read -r x0 y0 _ _ < <(xs_geometry "$w") || true
    [ -n "$x0" ] || continue   # the copy ended first
    xs_x xdotool windowmove "$w" $((x0 + 120)) $((y0 + 90)) 2>/dev/null || continue
    sleep 0.5
    read -r x1 y1 _ _ < <(xs_geometry "$w") || true
    [ -n "$x1" ] || continue   # the copy ended first
    ((x1 != x0 || y1 != y0)) || xs_fail "the progress window did not move during the copy ($x0,$y0)"
    # Repainted where it is now: its bar and text, not an empty frame.
    crop=$(mktemp --suffix=.png)
    if ! xs_window_shot "$w" "$crop"; then rm -f "$crop"; continue; fi   # gone meanwhile
    xs_shot progress-window-moved >/dev/null
    # Light face and the bar's colour: painted, not a black or empty frame.
    colours=$(xs_x identify -format '%k' "$crop")
    light=$(xs_x convert "$crop" -colorspace Gray -format '%[fx:int(100*mean)]' info:)
    rm -f "$crop"
    ((colours >= 2 && light > 50)) || xs_fail "the moved progress window is not painted ($colours colours, $light% light)"
    xs_log "the progress window moved from $x0,$y0 to $x1,$y1 and is painted"
    moved=1 shown=""
  done
  for w in $(xs_windows "$re_question"); do
    [ "$w" = "$main" ] && continue
    # A question of the run ("Update", or the backup's "Confirm" of a new folder): yes.
    [ -z "$(xs_windows "$re_progress")" ] || xs_fail "a progress window is up under a question"
    questions=$((questions + 1))
    xs_step 30 "question $questions (window $w) answered with y"
    if ((questions == 1)); then
      # The first asks whether to update after all, with the reason document
      # open in notepad: the question is not covered by it.
      viewer=$(xs_windows "$re_viewer" | tail -n 1)
      [ -n "$viewer" ] || xs_fail "the reason document is not shown in notepad before the question"
      for _ in $(seq 30); do
        xs_above "$w" "$viewer" && break
        sleep 0.1
      done
      xs_above "$w" "$viewer" || xs_fail "the question is below the reason document's viewer"
      # ... and it has the keyboard: y answers it as typed.
      how=$(reaches_user "$w") || xs_fail "the question neither has the keyboard nor asks for attention"
      [ "$how" = focused ] || xs_fail "the question above the viewer does not have the keyboard"
      xs_shot reason-and-question >/dev/null
    else
      how=$(reaches_user "$w") || xs_fail "question $questions neither has the keyboard nor asks for attention"
      viewer=$(xs_windows "$re_viewer" | tail -n 1)
      [ -z "$viewer" ] || xs_above "$w" "$viewer" || xs_fail "question $questions is below the reason document's viewer"
      xs_shot "question-$questions" >/dev/null
    fi
    xs_log "question $questions: $how"
    answer "$w" y "$how"
    xs_closed "$w"
    if ((questions == 1)); then
      # The user then reads the document: a click into the viewer's text
      # (near its top left corner, clear of the program's windows), which
      # brings the viewer above them with the keyboard.
      xs_step 30 "a click into the reason document's viewer"
      xs_click "$viewer" "$(S 60)" "$(S 60)"
      sleep 0.3
    fi
    shown=""
  done
  sleep 0.05
done
((launch)) || xs_fail "no launch question within the time"
((moved)) || xs_fail "no progress window was there long enough to be moved"

# ---- the installed files are the new ones; the main window closes with Esc
xs_step 60 "the installed files compared with the new ones"
cmp -s "$fixtures/Demo_new.exe" "$installed/Demo.exe" || xs_fail "Demo.exe was not updated"
cmp -s "$source/big.bin" "$installed/big.bin" || xs_fail "big.bin was not updated"
diff -rq "$source/many" "$installed/many" >&2 || xs_fail "the small files were not all copied"
sleep 0.5
[ -z "$(xs_windows "$re_progress")" ] || xs_fail "a progress window is left after the update"
xs_shot after-update >/dev/null
xs_step 30 "the main window closed by Esc"
xs_key "$main" Escape
xs_closed "$main"
xs_step_end
echo "walk done: $questions question(s) answered, progress window moved during the copy"
