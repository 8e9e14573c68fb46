# A real X session for tests that drive real windows with real input.
# Source it from a bash test script:
#
#   . "$(dirname "$0")/xsession.sh"
#   xs_start                       # Xvfb on a free display + openbox; DISPLAY is set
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
# Settings (environment): XS_SHOT_DIR, the folder for screenshots (default
# ./screenshots); XS_TIMEOUT, seconds to wait for a window (default 20);
# XS_SCREEN, the screen size (default 1280x1024x24).

XS_SHOT_DIR=${XS_SHOT_DIR:-$PWD/screenshots}
XS_TIMEOUT=${XS_TIMEOUT:-20}
XS_SCREEN=${XS_SCREEN:-1280x1024x24}
XS_PIDS=()
XS_EXIT=()
XS_SHOT_NO=0

xs_log() { echo "xsession: $*" >&2; }

xs_fail() {
  xs_log "FAIL: $*"
  xs_shot "failure" >/dev/null 2>&1 || true
  exit 1
}

# Ends the script as skipped when a tool the session needs is missing.
xs_require() {
  local tool missing=()
  for tool in Xvfb openbox xdotool xprop import "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "SKIPPED: a real-display test needs ${missing[*]} (scripts/install-deps installs them)"
    exit 77
  fi
}

# Kills every process started here, the last started first.
xs_stop() {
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

# Starts Xvfb on the first free display (the server itself picks it and writes
# its number back, so tests running side by side never share or race for a
# display), then openbox, and waits until both are up.
xs_start() {
  xs_require
  trap xs_stop EXIT
  trap 'exit 130' INT TERM
  mkdir -p "$XS_SHOT_DIR"
  rm -f "$XS_SHOT_DIR"/*.png
  local fifo dir
  dir=$(mktemp -d)
  fifo=$dir/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$XS_SCREEN" -nolisten tcp 3>"$fifo" >"$dir/xvfb.log" 2>&1 &
  xs_track $!
  local n=""
  read -r -t 20 n <"$fifo" || true
  rm -rf "$dir"
  [ -n "$n" ] || xs_fail "Xvfb did not start"
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  openbox --sm-disable >/dev/null 2>&1 &
  xs_track $!
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  ((i < 100)) || xs_fail "openbox did not start on $DISPLAY"
  xs_log "display $DISPLAY with openbox"
}

# Regular-expression form of an exact title.
xs_title_re() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|/]/\\&/g')"; }

# xs_window TITLE [SECONDS]: waits until a shown window has exactly TITLE and
# prints its id (the newest one when there are several).
xs_window() {
  local re ids end=$((SECONDS + ${2:-$XS_TIMEOUT}))
  re=$(xs_title_re "$1")
  while :; do
    ids=$(xdotool search --onlyvisible --name "$re" 2>/dev/null || true)
    if [ -n "$ids" ]; then echo "$ids" | tail -n 1; return 0; fi
    ((SECONDS < end)) || xs_fail "no window \"$1\" within ${2:-$XS_TIMEOUT} s"
    sleep 0.1
  done
}

# xs_gone TITLE [SECONDS]: waits until no shown window has TITLE.
xs_gone() {
  local re end=$((SECONDS + ${2:-$XS_TIMEOUT}))
  re=$(xs_title_re "$1")
  while xdotool search --onlyvisible --name "$re" >/dev/null 2>&1; do
    ((SECONDS < end)) || xs_fail "window \"$1\" still shown after ${2:-$XS_TIMEOUT} s"
    sleep 0.1
  done
}

# xs_closed WIN [SECONDS]: waits until the window WIN is no longer shown (gone
# or unmapped), also when another window with its title follows at once.
xs_closed() {
  local end=$((SECONDS + ${2:-$XS_TIMEOUT}))
  while xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; do
    ((SECONDS < end)) || xs_fail "window $1 still shown after ${2:-$XS_TIMEOUT} s"
    sleep 0.1
  done
}

# xs_has_window TITLE: whether a shown window has TITLE now.
xs_has_window() { xdotool search --onlyvisible --name "$(xs_title_re "$1")" >/dev/null 2>&1; }

# xs_click WIN X Y [BUTTON]: a real click at client position X,Y of WIN.
xs_click() {
  xdotool mousemove --sync --window "$1" "$2" "$3" || xs_fail "cannot move the pointer into $1"
  sleep 0.05
  xdotool click "${4:-1}"
}

# xs_dblclick WIN X Y: a real double click at client position X,Y of WIN.
xs_dblclick() {
  xdotool mousemove --sync --window "$1" "$2" "$3" || xs_fail "cannot move the pointer into $1"
  sleep 0.05
  xdotool click --repeat 2 --delay 60 1
}

# xs_key WIN KEY...: activates WIN and presses the keys (X key names: Escape,
# Return, Tab, alt+y) through the server, as a keyboard would.
xs_key() {
  local w=$1; shift
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
  sleep 0.05
  xdotool key --delay 40 "$@"
}

# xs_type WIN TEXT: activates WIN and types TEXT.
xs_type() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  sleep 0.05
  xdotool type --delay 20 "$2"
}

# xs_shot NAME: saves the whole screen as $XS_SHOT_DIR/NN-NAME.png and prints the path.
xs_shot() {
  XS_SHOT_NO=$((XS_SHOT_NO + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$XS_SHOT_DIR" "$XS_SHOT_NO" "$1")
  sleep 0.2   # let the window manager and the program finish painting
  import -window root "$file" 2>/dev/null || { xs_log "no screenshot $file"; return 1; }
  echo "$file"
}

# xs_stacking: the managed windows' ids (decimal), bottom first.
xs_stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/\n/g' |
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
  v=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # *//p')
  [ -n "$v" ] && printf '%d\n' "$v"
}

# xs_active: the id of the active window.
xs_active() { xdotool getactivewindow 2>/dev/null; }
