#!/usr/bin/env bash
# Start-up to the shown version display, whole process, headless: a description
# file with 10,000 program files against one with 10. Each case runs several
# times; the medians and their ratio are reported (goal: the ratio at most 2).
# As a reference for the machine's speed, `cat` of the large description file
# is timed in the same run.
#
#   bench/startup_bench.sh [path/to/updater] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/benchlib.sh
exe=${1:-build/bin/updater}
runs=${2:-9}
[ -x "$exe" ] || { echo "startup_bench: $exe not found (build the updater first)" >&2; exit 1; }
fixtures=$(dirname "$(dirname "$exe")")/tests/fixtures/app

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-startup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
make_prefix "$prefix" App
if [ -f "$fixtures/Demo_old.exe" ]; then
  cp "$fixtures/Demo_old.exe" "$prefix/drive_c/App/Demo.exe"
fi

# make_source <folder> <number of program files>
make_source() {
  local dir=$1 n=$2
  mkdir -p "$dir"
  cp "$exe" "$dir/updater"
  [ -f "$fixtures/Demo_new.exe" ] && cp "$fixtures/Demo_new.exe" "$dir/Demo.exe"
  {
    printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=%d\n' "$n"
    for ((i = 0; i < n; i++)); do printf '%d=files\\program file %05d.dat\n' "$i" "$i"; done
    printf '\n[System Files]\nQty=0\n'
  } >"$dir/Update.ini"
}
make_source "$prefix/drive_c/Small" 10
make_source "$prefix/drive_c/Large" 10000

# time_run <folder>: nanoseconds for one start-up that shows the display and closes.
time_run() {
  local dir=$1 t0 t1 out
  t0=$(now_ns)
  out=$(cd "$dir" && WINEPREFIX=$prefix UPDATER_UI=headless UPDATER_SCRIPT=close ./updater)
  t1=$(now_ns)
  grep -q '^show frmMain ' <<<"$out" || { echo "startup_bench: no version display in $dir:" >&2; echo "$out" >&2; exit 1; }
  echo $((t1 - t0))
}

time_cat() {
  local t0 t1
  t0=$(now_ns)
  cat "$prefix/drive_c/Large/Update.ini" >/dev/null
  t1=$(now_ns)
  echo $((t1 - t0))
}

# One warm-up each, then the runs interleaved so that both cases see the same machine.
time_run "$prefix/drive_c/Small" >/dev/null
time_run "$prefix/drive_c/Large" >/dev/null
small=() large=() ref=()
for ((r = 0; r < runs; r++)); do
  small+=("$(time_run "$prefix/drive_c/Small")")
  large+=("$(time_run "$prefix/drive_c/Large")")
  ref+=("$(time_cat)")
done
ms=$(printf '%s\n' "${small[@]}" | median)
ml=$(printf '%s\n' "${large[@]}" | median)
mr=$(printf '%s\n' "${ref[@]}" | median)

awk -v s="$ms" -v l="$ml" -v r="$mr" -v n="$runs" 'BEGIN {
  ratio = l / s
  printf "start-up to the version display, headless, median of %d runs\n", n
  printf "  10 program files:      %8.2f ms  (%.0f x cat of the large file)\n", s / 1e6, s / r
  printf "  10,000 program files:  %8.2f ms  (%.0f x cat of the large file)\n", l / 1e6, l / r
  printf "  ratio 10,000 / 10:     %8.2f  (goal: at most 2) %s\n", ratio, (ratio <= 2 ? "ok" : "OVER GOAL")
}'
