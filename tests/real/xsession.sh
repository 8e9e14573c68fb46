# A real X session for tests that drive real windows with real input.
# Source it from a bash test script:
#
#   . "$(dirname "$0")/xsession.sh"
#   xs_start                       # Xvfb on a free display + openbox; DISPLAY is set
#   xs_step 30 "the main window"   # logged with the time; fails the test after 30 s
#   w=$(xs_window "Update")        # waits for a shown window with that exact title
#   xs_dblclick "$w" 28 40         # client coordinates of the window, as in a design
#   xs_key "$w" Escape
#   xs_shot main-window            # $XS_SHOT_DIR/01-main-window.png
#
# Everything xs_start starts (and every process handed to xs_track) is killed
# when the script exits, however it exits; then the commands given to
# xs_on_exit run. A missing Xvfb, openbox or xdotool
# ends the script with code 77, which ctest counts as skipped.
#
# Nothing here waits without a limit: every X tool runs under a time limit
# (xs_x), every wait has its own, and each step named with xs_step has one
# more. A step that runs out says which step it was, lists the windows on the
# display and the session's processes (and whatever xs_on_diag adds), and ends
# the script with code 1.
#
# Settings (environment): XS_SHOT_DIR, the folder for screenshots (default
# ./screenshots); XS_TIMEOUT, seconds to wait for a window (default 20);
# XS_CMD_TIMEOUT, seconds one X tool may take (default 10); XS_SCREEN, the
# screen size (default 1280x1024x24).

XS_SHOT_DIR=${XS_SHOT_DIR:-$PWD/screenshots}
XS_TIMEOUT=${XS_TIMEOUT:-20}
XS_CMD_TIMEOUT=${XS_CMD_TIMEOUT:-10}
XS_SCREEN=${XS_SCREEN:-1280x1024x24}
XS_PIDS=()
XS_EXIT=()
XS_DIAG=()
XS_SHOT_NO=0
XS_STEP_NO=0
XS_STEP=""
XS_WATCHDOG=""
XS_FAILED=""
XS_TOP=$BASHPID
XS_T0=${EPOCHREALTIME/./}

# Seconds since the script sourced this file, to a tenth.
xs_clock() {
  local us=$((${EPOCHREALTIME/./} - XS_T0))
  printf '%d.%d' $((us / 1000000)) $((us / 100000 % 10))
}

xs_log() { echo "xsession [$(xs_clock)s]: $*" >&2; }

xs_fail() {
  xs_log "FAIL: $*"
  [ -z "$XS_FAILED" ] || : >"$XS_FAILED"
  xs_diag
  xs_shot "failure" >/dev/null 2>&1 || true
  exit 1
}

# xs_x COMMAND...: runs an X tool, killed after XS_CMD_TIMEOUT seconds. Some
# wait for ever in cases a test can meet: `import -window ID` for a window that
# has just gone waits for a click to choose another one, and holds the server
# meanwhile; `xdotool windowactivate --sync` waits until the window manager
# activates the window, which it may never do.
xs_x() { timeout -k 2 "$XS_CMD_TIMEOUT" "$@"; }

# xs_on_diag COMMAND: run COMMAND (a shell text) when a step fails, after the
# window list and the session's processes (e.g. the processes of a wine prefix).
xs_on_diag() { XS_DIAG+=("$1"); }

# The ids of the processes the session's script started (its descendants), comma-separated.
xs_descendants() {
  ps -eo pid=,ppid= | awk -v top="$XS_TOP" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      for (i = 1; i <= NR; i++) {
        p = pids[i]; q = parent[p]; n = 0
        while (q != "" && q != top && q > 1 && n++ < 64) q = parent[q]
        if (q == top) printf "%s,", p
      }
    }' | sed 's/,$//'
}

# Writes to stderr what a failed step needs to be understood: the shown
# windows, the active one, the processes of the session.
xs_diag() {
  [ -n "${DISPLAY:-}" ] || return 0
  xs_log "---- at step $XS_STEP_NO ($XS_STEP): the windows on $DISPLAY"
  local tree pids
  if tree=$(XS_CMD_TIMEOUT=5 xs_x xwininfo -root -tree 2>&1); then
    # Named windows only (wine and openbox make many unnamed ones).
    echo "$tree" | grep -E '^ +0x[0-9a-f]+ "' | head -n 80 >&2
    xs_log "active window: $(XS_CMD_TIMEOUT=5 xs_x xdotool getactivewindow 2>/dev/null || echo none)"
    local w
    for w in $(XS_CMD_TIMEOUT=5 xs_x xdotool search --onlyvisible --name '.' 2>/dev/null | head -n 20); do
      printf '  shown: %s "%s" %s\n' "$w" "$(XS_CMD_TIMEOUT=5 xs_x xdotool getwindowname "$w" 2>/dev/null)" \
        "$(XS_CMD_TIMEOUT=5 xs_x xdotool getwindowgeometry "$w" 2>/dev/null | tr -s ' \n' ' ')" >&2
    done
  else
    xs_log "the X server did not answer within 5 s (a client holds a grab?)"
  fi
  pids=$(xs_descendants)
  xs_log "---- the session's processes"
  [ -z "$pids" ] || ps -o pid,ppid,etimes,stat,wchan:22,args -p "$pids" >&2 || true
  local i
  for ((i = 0; i < ${#XS_DIAG[@]}; i++)); do eval "${XS_DIAG[i]}" >&2 || true; done
  xs_log "---- end of diagnostics"
}

# The ERR trap: under set -e, a command that failed ends the script (so its
# line and the session's state are told); otherwise nothing.
xs_failed_command() {
  [[ $- == *e* ]] || return 0
  # A wait that failed in a command substitution has told its story already.
  [ -n "$XS_FAILED" ] && [ -e "$XS_FAILED" ] && return 0
  xs_log "FAIL: line $1 ($2) failed at step $XS_STEP_NO ($XS_STEP)"
  xs_diag
}

# Ends the script as skipped when a tool the session needs is missing.
xs_require() {
  local tool missing=()
  for tool in Xvfb openbox xdotool xprop xwininfo import convert timeout "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "SKIPPED: a real-display test needs ${missing[*]} (scripts/install-deps installs them)"
    exit 77
  fi
}

# xs_step SECONDS TEXT: logs what the script waits for next and fails the
# script when it is not there within SECONDS, whatever command is waiting for
# it. Ends the step before it.
xs_step() {
  xs_step_end
  XS_STEP_NO=$((XS_STEP_NO + 1))
  XS_STEP=$2
  xs_log "step $XS_STEP_NO: $2 (at most $1 s)"
  xs_watch "$1"
}

# xs_step_renew SECONDS: the current step goes on (it made progress): its
# time limit starts again, now SECONDS.
xs_step_renew() {
  xs_step_end
  xs_watch "$1"
}

# The watchdog of the current step.
xs_watch() {
  local top=$XS_TOP limit=$1
  (
    set +e
    trap - EXIT INT TERM USR1
    sleep "$limit" &
    nap=$!
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    wait "$nap"
    xs_log "TIMEOUT: step $XS_STEP_NO ($XS_STEP) took more than $limit s"
    xs_diag
    kill -USR1 "$top" 2>/dev/null
    # The script runs its trap once the command it waits for ends: end the
    # commands it waits for now (not the session's own processes).
    for pid in $(ps -o pid= --ppid "$top"); do
      [ "$pid" = "$BASHPID" ] && continue
      [[ " ${XS_PIDS[*]} " == *" $pid "* ]] && continue
      kill "$pid" 2>/dev/null || true
    done
  ) &
  XS_WATCHDOG=$!
}

# Ends the current step's time limit (xs_step and xs_stop do it too).
xs_step_end() {
  if [ -n "$XS_WATCHDOG" ]; then
    kill "$XS_WATCHDOG" 2>/dev/null || true
    wait "$XS_WATCHDOG" 2>/dev/null || true
    XS_WATCHDOG=""
  fi
}

# Kills every process started here, the last started first.
xs_stop() {
  xs_step_end
  local i pid
  for ((i = ${#XS_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${XS_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for ((i = ${#XS_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${XS_PIDS[i]}
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  XS_PIDS=()
  for ((i = ${#XS_EXIT[@]} - 1; i >= 0; i--)); do eval "${XS_EXIT[i]}" || true; done
  XS_EXIT=()
}

# xs_track PID: kill PID with the session.
xs_track() { XS_PIDS+=("$1"); }

# xs_on_exit COMMAND: run COMMAND (a shell text) when the session ends, after
# its processes are gone, the last registered first (unmount, remove files).
xs_on_exit() { XS_EXIT+=("$1"); }

# xs_can_slow: true where xs_slow_file can work (root, a block-I/O cgroup,
# loop devices and mkfs.ext4).
xs_can_slow() {
  [ "$(id -u)" = 0 ] && { [ -w /sys/fs/cgroup/blkio ] || [ -w /sys/fs/cgroup/cgroup.subtree_control ]; } &&
    command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null
}

# xs_slow_file FOLDER NAME MB RATE: FOLDER/slow/NAME, MB of random bytes on a
# loop disk of its own, mounted read-only. Reads of that disk by processes in
# the cgroup XS_SLOW_CGROUP (write a process number into its cgroup.procs) go
# at RATE bytes a second, so that a copy of the file is slow from the disk, not
# from memory. Everything is undone when the session ends.
xs_slow_file() {
  local dir=$1 name=$2 mb=$3 rate=$4 majmin
  truncate -s "$((mb + 32))M" "$dir/slow.img"
  mkfs.ext4 -q -F "$dir/slow.img"
  mkdir "$dir/slow"
  mount -o loop "$dir/slow.img" "$dir/slow"
  xs_on_exit "umount '$dir/slow'"
  head -c "${mb}M" /dev/urandom >"$dir/slow/$name"
  # Mounted afresh, the file is read from the disk again, not from memory.
  umount "$dir/slow"
  mount -o loop,ro "$dir/slow.img" "$dir/slow"
  majmin=$(lsblk -no MAJ:MIN "$(findmnt -no SOURCE "$dir/slow")" | tr -d ' ')
  if [ -d /sys/fs/cgroup/blkio ]; then
    XS_SLOW_CGROUP=/sys/fs/cgroup/blkio/upd-slow-$$
    mkdir "$XS_SLOW_CGROUP"
    echo "$majmin $rate" >"$XS_SLOW_CGROUP/blkio.throttle.read_bps_device"
  else
    XS_SLOW_CGROUP=/sys/fs/cgroup/upd-slow-$$
    mkdir "$XS_SLOW_CGROUP"
    echo "$majmin rbps=$rate" >"$XS_SLOW_CGROUP/io.max"
  fi
  xs_on_exit "rmdir '$XS_SLOW_CGROUP'"
}

# Starts Xvfb on the first free display (the server itself picks it and writes
# its number back, so tests running side by side never share or race for a
# display), then openbox, and waits until both are up. A display that does
# not answer, or that openbox cannot open, is given up (with what the server
# and openbox said) and another one is started, three times at most.
xs_start() {
  xs_require
  XS_TOP=$BASHPID
  trap xs_stop EXIT
  trap 'exit 130' INT TERM
  trap 'xs_log "FAIL: step $XS_STEP_NO ($XS_STEP) ran out of time"; exit 1' USR1
  # Under set -e a failed command ends the script: say which one.
  trap 'xs_failed_command $LINENO "$BASH_COMMAND"' ERR
  mkdir -p "$XS_SHOT_DIR"
  rm -f "$XS_SHOT_DIR"/*.png
  XS_FAILED=$(mktemp -u)
  xs_on_exit 'rm -f "$XS_FAILED"'
  local dir attempt
  dir=$(mktemp -d)
  xs_on_exit "rm -rf '$dir'"
  for attempt in 1 2 3; do
    xs_try_display "$dir" && return 0
    xs_log "display attempt $attempt failed; the server said:"
    tail -n 20 "$dir/xvfb.log" | sed 's/^/  Xvfb: /' >&2
    tail -n 20 "$dir/openbox.log" 2>/dev/null | sed 's/^/  openbox: /' >&2
  done
  xs_fail "no X display with openbox after 3 attempts"
}

# One attempt of xs_start, its logs in DIR: on failure, what it started is
# gone again.
xs_try_display() {
  local dir=$1 n="" xvfb wm end
  rm -f "$dir/displayfd" "$dir/xvfb.log" "$dir/openbox.log"
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 3 -screen 0 "$XS_SCREEN" -nolisten tcp 3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  xs_track "$xvfb"
  read -r -t 20 n <"$dir/displayfd" || true
  if [ -z "$n" ]; then
    xs_log "Xvfb gave no display number within 20 s"
    xs_untrack_kill "$xvfb"
    return 1
  fi
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  if ! XS_CMD_TIMEOUT=5 xs_x xprop -root >/dev/null 2>&1; then
    xs_log "display $DISPLAY does not answer"
    xs_untrack_kill "$xvfb"
    return 1
  fi
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  wm=$!
  xs_track "$wm"
  end=$((SECONDS + 30))
  until xs_x xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ! kill -0 "$wm" 2>/dev/null || ((SECONDS >= end)); then
      kill -0 "$wm" 2>/dev/null && xs_log "openbox runs, but has not taken $DISPLAY" || xs_log "openbox has ended"
      xs_untrack_kill "$wm"
      xs_untrack_kill "$xvfb"
      return 1
    fi
    sleep 0.1
  done
  xs_log "display $DISPLAY with openbox"
}

# xs_untrack_kill PID: ends PID, a process of the session, before the session ends.
xs_untrack_kill() {
  local i
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for i in "${!XS_PIDS[@]}"; do [ "${XS_PIDS[i]}" != "$1" ] || unset 'XS_PIDS[i]'; done
  XS_PIDS=("${XS_PIDS[@]}")
}

# Regular-expression form of an exact title.
xs_title_re() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|/]/\\&/g')"; }

# xs_windows REGEX: the ids of the shown windows whose title matches REGEX.
xs_windows() { xs_x xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

# xs_window TITLE [SECONDS]: waits until a shown window has exactly TITLE and
# prints its id (the newest one when there are several).
xs_window() {
  local re ids end=$((SECONDS + ${2:-$XS_TIMEOUT}))
  re=$(xs_title_re "$1")
  while :; do
    ids=$(xs_windows "$re")
    if [ -n "$ids" ]; then echo "$ids" | tail -n 1; return 0; fi
    ((SECONDS < end)) || xs_fail "no window \"$1\" within ${2:-$XS_TIMEOUT} s"
    sleep 0.1
  done
}

# xs_gone TITLE [SECONDS]: waits until no shown window has TITLE.
xs_gone() {
  local re end=$((SECONDS + ${2:-$XS_TIMEOUT}))
  re=$(xs_title_re "$1")
  while [ -n "$(xs_windows "$re")" ]; do
    ((SECONDS < end)) || xs_fail "window \"$1\" still shown after ${2:-$XS_TIMEOUT} s"
    sleep 0.1
  done
}

# xs_viewable WIN: whether the window WIN exists and is shown (mapped, with
# all its ancestors).
xs_viewable() { xs_x xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }

# xs_closed WIN [SECONDS]: waits until the window WIN is no longer shown (gone
# or unmapped), also when another window with its title follows at once.
xs_closed() {
  local end=$((SECONDS + ${2:-$XS_TIMEOUT}))
  while xs_viewable "$1"; do
    ((SECONDS < end)) || xs_fail "window $1 still shown after ${2:-$XS_TIMEOUT} s"
    sleep 0.1
  done
}

# xs_has_window TITLE: whether a shown window has TITLE now.
xs_has_window() { [ -n "$(xs_windows "$(xs_title_re "$1")")" ]; }

# xs_pointer WIN X Y: moves the pointer to client position X,Y of WIN and
# waits until it is there. (`xdotool mousemove --sync --window` waits for ever
# when the pointer is there already.)
xs_pointer() {
  local g wx wy x y here
  g=$(xs_geometry "$1") || xs_fail "window $1 is not shown: no pointer into it"
  read -r wx wy _ _ <<<"$g"
  x=$((wx + $2)) y=$((wy + $3))
  here=$(xs_x xdotool getmouselocation 2>/dev/null | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
  [ "$here" = "$x $y" ] && return 0
  xs_x xdotool mousemove --sync "$x" "$y" || xs_fail "cannot move the pointer to $2,$3 in window $1"
}

# xs_click WIN X Y [BUTTON]: a real click at client position X,Y of WIN.
xs_click() {
  xs_pointer "$1" "$2" "$3"
  sleep 0.05
  xs_x xdotool click "${4:-1}" || xs_fail "cannot click in $1"
}

# xs_dblclick WIN X Y: a real double click at client position X,Y of WIN.
xs_dblclick() {
  xs_pointer "$1" "$2" "$3"
  sleep 0.05
  xs_x xdotool click --repeat 2 --delay 60 1 || xs_fail "cannot double-click in $1"
}

# xs_focus WIN: activates WIN (or at least gives it the keyboard focus); fails
# the script when WIN cannot have it, so that keys never go to another window.
xs_focus() {
  xs_x xdotool windowactivate --sync "$1" 2>/dev/null ||
    XS_CMD_TIMEOUT=5 xs_x xdotool windowfocus --sync "$1" 2>/dev/null ||
    xs_fail "window $1 cannot have the keyboard focus"
}

# xs_key WIN KEY...: activates WIN and presses the keys (X key names: Escape,
# Return, Tab, alt+y) through the server, as a keyboard would.
xs_key() {
  local w=$1; shift
  xs_focus "$w"
  sleep 0.05
  xs_x xdotool key --delay 40 "$@" || xs_fail "cannot press $* in $w"
}

# xs_type WIN TEXT: activates WIN and types TEXT.
xs_type() {
  xs_focus "$1"
  sleep 0.05
  xs_x xdotool type --delay 20 "$2" || xs_fail "cannot type in $1"
}

# xs_shot NAME: saves the whole screen as $XS_SHOT_DIR/NN-NAME.png and prints the path.
xs_shot() {
  XS_SHOT_NO=$((XS_SHOT_NO + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$XS_SHOT_DIR" "$XS_SHOT_NO" "$1")
  sleep 0.2   # let the window manager and the program finish painting
  xs_x import -window root "$file" 2>/dev/null || { xs_log "no screenshot $file"; return 1; }
  echo "$file"
}

# xs_geometry WIN: "X Y WIDTH HEIGHT" of WIN on the screen; fails when WIN is
# gone or not shown.
xs_geometry() {
  local info
  info=$(xs_x xwininfo -id "$1" 2>/dev/null) || return 1
  grep -q 'IsViewable' <<<"$info" || return 1
  awk -F: '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
           /^ *Width/ { w = $2 } /^ *Height/ { h = $2 }
           END { printf "%d %d %d %d\n", x, y, w, h }' <<<"$info"
}

# xs_window_shot WIN FILE: saves what the screen shows of WIN as FILE. Cut
# from a picture of the whole screen, taken while WIN stays where it is;
# fails (without waiting) when WIN goes or moves meanwhile.
xs_window_shot() {
  local before after screen
  before=$(xs_geometry "$1") || return 1
  screen=$(mktemp --suffix=.png)
  if ! xs_x import -window root "$screen" 2>/dev/null; then rm -f "$screen"; return 1; fi
  after=$(xs_geometry "$1") || after=""
  if [ "$before" != "$after" ]; then rm -f "$screen"; return 1; fi
  local x y w h
  read -r x y w h <<<"$before"
  xs_x convert "$screen" -crop "${w}x${h}+${x}+${y}" +repage "$2" || { rm -f "$screen"; return 1; }
  rm -f "$screen"
}

# xs_stacking: the managed windows' ids (decimal), bottom first.
xs_stacking() {
  xs_x xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/\n/g' |
    while read -r id; do [ -n "$id" ] && printf '%d\n' "$id"; done
}

# xs_above WIN OTHER: whether WIN is stacked above OTHER.
xs_above() {
  local order
  order=$(xs_stacking)
  local a b
  a=$(echo "$order" | grep -nx "$1" | cut -d: -f1)
  b=$(echo "$order" | grep -nx "$2" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && ((a > b))
}

# xs_transient_for WIN: the id (decimal) of the window WIN is transient for, if any.
xs_transient_for() {
  local v
  v=$(xs_x xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # *//p')
  [ -n "$v" ] && printf '%d\n' "$v"
}

# xs_active: the id of the active window.
xs_active() { xs_x xdotool getactivewindow 2>/dev/null; }
