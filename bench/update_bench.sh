#!/usr/bin/env bash
# The whole update, as one (headless, "/go /no-backup", launch declined): 5,000
# files of 4 KiB in 50 folders replacing an installed tree, staged, made
# durable with one barrier and committed under the journal, against
#   `cp -r` of the same tree followed by `sync` (the reference: a copy that is
#   on the disk when it ends; goal: the updater at most 1.3 times its time), and
#   plain `cp -r` beside it (a copy that leaves its data in the page cache).
# Each command runs once untimed first, so that every timed run finds the page
# cache in the same state; before every run the installed tree is put back as
# it was and the disk synced (not timed). Medians of several runs and their
# ratios, all from this run.
#
#   bench/update_bench.sh [path/to/updater] [runs]      KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/benchlib.sh
exe=${1:-build/bin/updater}
runs=${2:-5}
[ -x "$exe" ] || { echo "update_bench: $exe not found (build the updater first)" >&2; exit 1; }
exe=$(realpath "$exe")

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-update-bench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
c=$prefix/drive_c
make_prefix "$prefix" App Ref Tree

cp "$exe" "$c/Tree/updater"
{
  printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=5000\n'
  i=0
  for d in $(seq -w 0 49); do
    for f in $(seq -w 0 99); do printf '%d=d%s\\f%s.dat\n' "$i" "$d" "$f"; i=$((i + 1)); done
  done
} >"$c/Tree/Update.ini"
fill_tree "$c/Tree" 50
for d in $(seq -w 0 49); do mkdir -p "$c/App/d$d"; done
# The same tree of data for cp, without the updater and its description.
mkdir -p "$work/src"
cp -r "$c/Tree"/d* "$work/src/"


# The installed tree before the update: every file there, old, settled on disk.
old_tree() {
  for d in $(seq -w 0 49); do
    for f in $(seq -w 0 99); do printf 'old' >"$c/App/d$d/f$f.dat"; done
  done
  rm -rf "$c/Ref/tree"
  mkdir -p "$c/Ref/tree"
  for d in $(seq -w 0 49); do
    mkdir -p "$c/Ref/tree/d$d"
    for f in $(seq -w 0 99); do printf 'old' >"$c/Ref/tree/d$d/f$f.dat"; done
  done
  sync
}
updater() {
  (cd "$c/Tree" && WINEPREFIX=$prefix UPDATER_UI=headless UPDATER_SCRIPT=no ./updater /go /no-backup >"$work/out")
  if grep -q '^msgbox "Warning"\|^exception' "$work/out"; then
    echo "update_bench: the update reported a problem:" >&2; cat "$work/out" >&2; exit 1
  fi
}
cp_r() { cp -r "$work/src/." "$c/Ref/tree/"; }
cp_r_sync() { cp -r "$work/src/." "$c/Ref/tree/" && sync; }
timed() { local t0 t1; old_tree; t0=$(now_ns); "$1"; t1=$(now_ns); echo $((t1 - t0)) >>"$work/$1"; }

# Once each, untimed.
old_tree; updater
diff -rq "$work/src" "$c/App" >&2 || { echo "update_bench: the installed tree differs" >&2; exit 1; }
for cmd in cp_r cp_r_sync; do old_tree; "$cmd"; done
: >"$work/updater" >"$work/cp_r" >"$work/cp_r_sync"
for _ in $(seq "$runs"); do
  timed updater
  diff -rq "$work/src" "$c/App" >&2 || { echo "update_bench: the installed tree differs" >&2; exit 1; }
  timed cp_r_sync
  timed cp_r
done
upd=$(median <"$work/updater"); cps=$(median <"$work/cp_r_sync"); cpr=$(median <"$work/cp_r")
echo "update_bench: 5,000 x 4 KiB replacing installed files, $runs runs, medians"
echo "  updater $(ms "$upd"), cp -r && sync $(ms "$cps"), cp -r $(ms "$cpr")"
echo "  time ratio updater / (cp -r && sync): $(ratio "$upd" "$cps")   (goal <= 1.3)"
echo "  time ratio updater / cp -r:           $(ratio "$upd" "$cpr")"
