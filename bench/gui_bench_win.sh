#!/usr/bin/env bash
# The Windows build's update in its own windows against the same update
# without any: 5,000 files of 4 KiB in 50 folders (and the demo executable)
# replacing an installed tree, Updater.exe under wine on an X display of its
# own (Xvfb + openbox), whole process:
#   windows:  Updater.exe /go /no-backup /restart   (main window, one progress
#             window per copied file)
#   /silent:  Updater.exe /silent /no-backup /restart   (no window, no box)
# "/restart" starts the new version without asking, so no launch question
# comes up in either run (the demo executable does nothing and ends); each run
# ends when the updater's process ends. The ratio windows / silent (goal
# <= 1.5) and the cost of the windows per file are reported.
#
# The prefix's server is kept running between the runs (wineserver -p), so
# neither run pays for starting it. Each command runs once untimed first;
# before every run the installed tree is put back as it was (not timed).
# Medians of several runs, all from this run.
#
#   bench/gui_bench_win.sh [path/to/Updater.exe] [runs]      KEEP=1 keeps the work folder.
#   FOLDERS=N: N folders of 100 files instead of 50 (a quicker look: FOLDERS=5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/benchlib.sh
exe=${1:-build-win/bin/Updater.exe}
runs=${2:-3}
folders=${FOLDERS:-50}
nfiles=$((folders * 100))
[ -f "$exe" ] || { echo "gui_bench_win: $exe not found (scripts/build-win first)" >&2; exit 1; }
exe=$(realpath "$exe")
demo=$(dirname "$exe")/../tests/fixtures/app/Demo_new.exe olddemo=$(dirname "$exe")/../tests/fixtures/app/Demo_old.exe
[ -f "$demo" ] && [ -f "$olddemo" ] || { echo "gui_bench_win: no demo application at $demo (build the Windows tests' fixtures)" >&2; exit 1; }
command -v wine >/dev/null 2>&1 || { echo "gui_bench_win: wine is not installed" >&2; exit 1; }
XS_SHOT_DIR=$(mktemp -d "${TMPDIR:-/tmp}/upd-gui-bench-shots-XXXXXX")
. tests/real/xsession.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-gui-bench-win-XXXXXX")
# The prefix: wineboot once, kept beside the build for the next run.
prefix=$(realpath -m "${GUI_BENCH_PREFIX:-$(dirname "$exe")/../wineprefix-bench}")
export UPD_WINEPREFIX=$prefix WINEPREFIX=$prefix
wine_run=$root/scripts/wine-run

xs_start
xs_on_exit "rm -rf '$XS_SHOT_DIR'"
[ -n "${KEEP:-}" ] || xs_on_exit "rm -rf '$work'"
# The prefix's processes (its kept server too) go before the display they use.
trap 'timeout 20 wineserver -k 2>/dev/null || true; xs_stop' EXIT

timeout 20 wineserver -k 2>/dev/null || true
timeout 300 "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1 ||
  { echo "gui_bench_win: cannot set up the prefix $prefix" >&2; exit 1; }
timeout 60 "$wine_run" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Demo.exe' /v Path \
  /d 'C:\App' /f >/dev/null 2>&1 || { echo "gui_bench_win: cannot register the App Path" >&2; exit 1; }
timeout 30 wineserver -w 2>/dev/null || true
wineserver -p

c=$prefix/drive_c
rm -rf "$c/App" "$c/Tree"
mkdir -p "$c/App" "$c/Tree"
cp "$exe" "$c/Tree/Updater.exe"
cp "$demo" "$c/Tree/Demo.exe"
{
  printf '[Startup]\r\nAppName=Demo.exe\r\n\r\n[Program Files]\r\nQty=%d\r\n0=Demo.exe\r\n' $((nfiles + 1))
  i=1
  for d in $(seq -f '%02g' 0 $((folders - 1))); do
    for f in $(seq -w 0 99); do printf '%d=d%s\\f%s.dat\r\n' "$i" "$d" "$f"; i=$((i + 1)); done
  done
} >"$c/Tree/Update.ini"
fill_tree "$c/Tree" "$folders"
for d in $(seq -f '%02g' 0 $((folders - 1))); do mkdir -p "$c/App/d$d"; done

# The installed tree before the update: the old demo and every file, old.
old_tree() {
  cp "$olddemo" "$c/App/Demo.exe"
  for d in $(seq -f '%02g' 0 $((folders - 1))); do
    for f in $(seq -w 0 99); do printf 'old' >"$c/App/d$d/f$f.dat"; done
  done
  sync
}
# Waits until the started demo has ended (it does nothing), so that it does
# not run into the next timed run.
settle() {
  local n
  for n in $(seq 100); do
    pgrep -f 'App\\Demo\.exe' >/dev/null || return 0
    sleep 0.05
  done
}
run_updater() {
  local rc=0
  (cd "$c/Tree" && exec "$wine_run" Updater.exe "$@") >"$work/out" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    echo "gui_bench_win: Updater.exe $* ended with code $rc:" >&2; cat "$work/out" >&2; exit 1
  fi
}
windows() { run_updater /go /no-backup /restart; }
silent() { run_updater /silent /no-backup /restart; }
check() {
  local d
  for d in $(seq -f '%02g' 0 $((folders - 1))); do
    diff -rq "$c/Tree/d$d" "$c/App/d$d" >&2 || { echo "gui_bench_win: the installed tree differs after $1" >&2; exit 1; }
  done
  cmp -s "$c/Tree/Demo.exe" "$c/App/Demo.exe" || { echo "gui_bench_win: Demo.exe not updated by $1" >&2; exit 1; }
}
timed() {
  local t0 t1
  old_tree
  t0=$(now_ns)
  "$1"
  t1=$(now_ns)
  echo $((t1 - t0)) >>"$work/$1"
  check "$1"
  settle
}

# Once each, untimed.
for cmd in windows silent; do
  old_tree
  "$cmd"
  check "$cmd"
  settle
done
: >"$work/windows" >"$work/silent"
for _ in $(seq "$runs"); do
  timed windows
  timed silent
done
win=$(median <"$work/windows") sil=$(median <"$work/silent")
echo "gui_bench_win: $nfiles x 4 KiB (+ Demo.exe) replacing installed files, Updater.exe under wine, $runs runs, medians"
echo "  windows $(ms "$win"), /silent $(ms "$sil")"
echo "  time ratio windows / silent: $(ratio "$win" "$sil")   (goal <= 1.5)"
awk -v a="$win" -v b="$sil" -v n=$((nfiles + 1)) 'BEGIN {printf "  the windows cost %.3f ms per file\n", (a - b) / 1e6 / n}'
