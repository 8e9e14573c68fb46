#!/usr/bin/env bash
# An update in real windows, whole process: 5,000 files of 4 KiB in 50 folders
# into the empty folders of an installation ("/go /no-backup"), through the Qt
# windows on an X display of its own (Xvfb + openbox, tests/real/xsession.sh),
# against the same update with "/silent" (no window at all) in the same run.
# Goal: the windowed update takes at most 1.5 times the silent one.
#
# The windowed run is timed from its start until the window manager shows the
# question "Do you want to launch the new Version?" (the copies and the commit
# are done by then); the question is then answered No and the main window
# closed through the window manager (Alt+F4), untimed. The silent run is timed
# from its start to its end. Beside the ratio: milliseconds per copied file of
# both, how many progress windows the windowed run showed (one for the whole
# run of copies; most at once: 1), and the same windowed update of one file,
# which tells the fixed cost of the windows (Qt's start, the main window) from
# the cost per file.
#
# Each command runs once untimed first, then several times; medians. Before
# every run the copied files are removed and the disk synced (not timed).
#
#   bench/gui_bench.sh [build folder] [runs]
#   KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/benchlib.sh
build=$(realpath "${1:-build}")
runs=${2:-3}
exe=$build/bin/updater
watch=$build/tests/window_watch
[ -x "$exe" ] || { echo "gui_bench: $exe not found (build the updater first)" >&2; exit 1; }
[ -x "$watch" ] || { echo "gui_bench: $watch not found (cmake --build build --target window_watch)" >&2; exit 1; }
. tests/real/xsession.sh
xs_require

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-gui-bench-XXXXXX")
[ -n "${KEEP:-}" ] || xs_on_exit "rm -rf '$work'"
xs_start
prefix=$work/prefix
c=$prefix/drive_c
make_prefix "$prefix" App

entries=()
for d in $(seq -w 0 49); do
  mkdir -p "$c/Tree/d$d" "$c/App/d$d"
  for f in $(seq -w 0 99); do entries+=("d$d\\f$f.dat"); done
done
cp "$exe" "$c/Tree/updater"
{
  printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=%d\n' "${#entries[@]}"
  i=0
  for f in "${entries[@]}"; do printf '%d=%s\n' "$i" "$f"; i=$((i + 1)); done
  printf '\n[System Files]\nQty=0\n'
} >"$c/Tree/Update.ini"
fill_tree "$c/Tree" 50
# One file alone (d00\f00.dat of the tree).
mkdir -p "$c/One/d00"
cp "$c/Tree/d00/f00.dat" "$c/One/d00/f00.dat"
cp "$exe" "$c/One/updater"
printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=1\n0=d00\\f00.dat\n\n[System Files]\nQty=0\n' >"$c/One/Update.ini"
mkdir -p "$work/reftree"
cp -r "$c/Tree"/d* "$work/reftree/"

no_tree() { rm -f "$c"/App/d*/f*.dat; sync; }
check_tree() {
  diff -rq "$work/reftree" "$c/App" >&2 || { echo "gui_bench: the installed tree differs" >&2; exit 1; }
}

# run_windows: "nanoseconds progress-windows-shown most-at-once" of one update
# in windows, up to the launch question.
run_windows() {
  local t0 t1=0 pid launch main tree=${1:-Tree}
  no_tree
  rm -f "$work/watch"
  mkfifo "$work/watch"
  "$watch" " Updating " "Launch New Version" 300 >"$work/watch" &
  local wpid=$! fd
  exec {fd}<"$work/watch"
  read -r _ <&"$fd"   # "ready"
  t0=$(now_ns)
  (cd "$c/$tree" && WINEPREFIX=$prefix UPDATER_UI=qt exec ./updater /go /no-backup) >"$work/out" 2>&1 &
  pid=$!
  local out=() line
  while read -r line <&"$fd"; do
    out+=("$line")
    [ "${line%% *}" != until ] || t1=$(now_ns)
  done
  exec {fd}<&-
  wait "$wpid" || { printf '%s\n' "${out[@]}" >&2; echo "gui_bench: no launch question" >&2; kill "$pid"; exit 1; }
  launch=$(printf '%s\n' "${out[@]}" | awk '$1 == "until" {print $2}')
  xs_key "$launch" alt+n
  main=$(xs_window "Update")
  xs_key "$main" alt+F4
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || { cat "$work/out" >&2; echo "gui_bench: the updater ended with code $rc" >&2; exit 1; }
  [ "$tree" != Tree ] || check_tree
  echo "$((t1 - t0)) $(printf '%s\n' "${out[@]}" | awk '$1 == "distinct" {d = $2} $1 == "max" {m = $2} END {print d, m}')"
}

run_silent() {
  local t0 t1
  no_tree
  t0=$(now_ns)
  (cd "$c/Tree" && WINEPREFIX=$prefix exec ./updater /silent /go /no-backup) >"$work/out" 2>&1 ||
    { cat "$work/out" >&2; echo "gui_bench: the silent update failed" >&2; exit 1; }
  t1=$(now_ns)
  check_tree
  echo "$((t1 - t0))"
}

echo "gui_bench: 5,000 x 4 KiB, $runs runs per case after one untimed run of each, medians ($(nproc) cores)"
run_windows >/dev/null
run_windows One >/dev/null
run_silent >/dev/null
: >"$work/win" >"$work/one" >"$work/silent" >"$work/shown" >"$work/most"
for _ in $(seq "$runs"); do
  read -r t shown most < <(run_windows)
  echo "$t" >>"$work/win"; echo "$shown" >>"$work/shown"; echo "$most" >>"$work/most"
  read -r t _ < <(run_windows One)
  echo "$t" >>"$work/one"
  run_silent >>"$work/silent"
done
win=$(median <"$work/win"); sil=$(median <"$work/silent"); one=$(median <"$work/one")
per() { awk -v t="$1" 'BEGIN {printf "%.3f ms", t / 5000 / 1e6}'; }
echo "in Qt windows (to the launch question): $(ms "$win") ($(per "$win") per file)"
echo "silent (no windows, whole process):     $(ms "$sil") ($(per "$sil") per file)"
echo "  time ratio windows/silent: $(ratio "$win" "$sil")   (goal <= 1.5)"
echo "  the windowed update of one file: $(ms "$one"); per file beyond it: $(per "$((win - one))")"
echo "  progress windows shown per run: $(median <"$work/shown") (most at once: $(sort -n "$work/most" | tail -n 1))"
