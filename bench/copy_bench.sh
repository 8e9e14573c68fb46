#!/usr/bin/env bash
# File transfer, whole process, headless ("/go /no-backup", launch declined):
#   1. one file of 1 GiB copied by the updater against `cp` of the same file
#      followed by `sync` of the copy (goal: at least 0.95 of its throughput:
#      the update ends with its data on the disk, as `cp && sync` does), and
#      beside it against plain `cp`, which leaves the data in the page cache
#      (0.95 of plain `cp` cannot be reached while the update waits for the
#      disk: the copy alone takes about what cp's does);
#   2. an update of 5,000 files of 4 KiB in 50 folders into the empty folders
#      of an installation that has none of the files yet, against `cp -r` of
#      the same tree (goal: at most 1.5 times cp -r's time) and `cp -r && sync`;
#      beside it the same update replacing installed files, against `cp -r`
#      and `cp -r && sync`;
#      beside them a floor: bench/staged_floor, a plain program that makes
#      only the system calls at the core of a durable staged update (stage
#      beside the place with background writeback, one barrier, the renames,
#      a second barrier) and nothing else, into the same empty folders;
#   3. system calls per copied file (strace -c -f) of the 5,000-file update,
#      into empty folders and replacing, less those of the same run without the
#      update (goal: at most 15), with cp -r's beside them;
#   4. the peak memory (RSS) of the 1 GiB copy against that of a 64 MiB copy
#      (goal: flat, and under 64 MiB).
# Each command runs once untimed first, so that the page cache is in the same
# state for all, then several times; medians and their ratios are reported.
# Before every run, of the updater and of cp alike, the files it replaces or
# writes are put back as they were and the disk is synced (not timed), so that
# each run finds an installed application whose files are settled on disk and
# no run waits for the disk writes of the one before.
#
#   bench/copy_bench.sh [path/to/updater] [runs]
#   SKIP_BIG=1 leaves out the 1 GiB case; KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/benchlib.sh
exe=${1:-build/bin/updater}
runs=${2:-3}
[ -x "$exe" ] || { echo "copy_bench: $exe not found (build the updater first)" >&2; exit 1; }
exe=$(realpath "$exe")
floor=$(dirname "$(dirname "$exe")")/bench/staged_floor

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-copy-bench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
c=$prefix/drive_c
make_prefix "$prefix" App Ref

# make_source <folder> <ini list entries...>
make_source() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp "$exe" "$dir/updater"
  {
    printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=%d\n' "$#"
    local i=0
    for f in "$@"; do printf '%d=%s\n' "$i" "$f"; i=$((i + 1)); done
    printf '\n[System Files]\nQty=0\n'
  } >"$dir/Update.ini"
}


# run_updater <source folder>: "nanoseconds peak-RSS-KiB" of one whole update.
run_updater() {
  local dir=$1 t0 t1 rss
  t0=$(now_ns)
  rss=$(cd "$dir" && WINEPREFIX=$prefix UPDATER_UI=headless UPDATER_SCRIPT=no \
        /usr/bin/time -f '%M' -o "$work/rss" ./updater /go /no-backup >"$work/out" && cat "$work/rss")
  t1=$(now_ns)
  if grep -q '^msgbox "Warning"\|^exception' "$work/out"; then
    echo "copy_bench: the update reported a problem:" >&2; cat "$work/out" >&2; exit 1
  fi
  echo "$((t1 - t0)) $rss"
}
time_ns() { local t0 t1; t0=$(now_ns); "$@"; t1=$(now_ns); echo $((t1 - t0)); }

echo "copy_bench: $runs runs per case after one untimed run of each command, medians"

if [ -z "${SKIP_BIG:-}" ]; then
# 1. One file of 1 GiB (and one of 64 MiB for the memory comparison).
make_source "$c/Big" big.bin
head -c $((64 << 20)) /dev/urandom >"$work/chunk"
for _ in $(seq 16); do cat "$work/chunk"; done >"$c/Big/big.bin"
make_source "$c/Mid" mid.bin
cp "$work/chunk" "$c/Mid/mid.bin"
rm -f "$work/chunk"
bytes=$((1 << 30))
: >"$work/upd" >"$work/cp" >"$work/cpsync" >"$work/rssbig"
# Each copy starts from the same state: neither copy of the file there (the
# page cache just gave back what the last one held), the disk synced.
fresh() { rm -f "$c/App/big.bin" "$c/Ref/big.bin"; sync; }
cp_big() { cp "$c/Big/big.bin" "$c/Ref/big.bin"; }
cp_big_sync() { cp "$c/Big/big.bin" "$c/Ref/big.bin" && sync "$c/Ref/big.bin"; }
fresh; run_updater "$c/Big" >/dev/null; fresh; cp_big; fresh; cp_big_sync   # untimed
for _ in $(seq "$runs"); do
  fresh
  read -r t rss < <(run_updater "$c/Big")
  cmp -s "$c/Big/big.bin" "$c/App/big.bin" || { echo "copy_bench: 1 GiB copy differs" >&2; exit 1; }
  echo "$t" >>"$work/upd"; echo "$rss" >>"$work/rssbig"
  fresh; time_ns cp_big >>"$work/cp"
  fresh; time_ns cp_big_sync >>"$work/cpsync"
done
rm -f "$c/App/big.bin" "$c/Ref/big.bin"
run_updater "$c/Mid" >/dev/null; rm -f "$c/App/mid.bin"
read -r _ rssmid < <(run_updater "$c/Mid")
rm -f "$c/App/mid.bin"
upd=$(median <"$work/upd"); cpt=$(median <"$work/cp"); cps=$(median <"$work/cpsync")
rssbig=$(median <"$work/rssbig")
echo "1 GiB file:   updater $(ms "$upd") ($(awk -v b=$bytes -v t="$upd" 'BEGIN {printf "%.0f", b / t * 1e3}') MB/s)," \
     "cp $(ms "$cpt"), cp+sync $(ms "$cps")"
echo "  throughput ratio updater/cp+sync: $(ratio "$cps" "$upd")   (goal >= 0.95: both end with the data on the disk)"
echo "  throughput ratio updater/cp:      $(ratio "$cpt" "$upd")   (cp leaves the data in the page cache)"
echo "  peak RSS: 1 GiB copy $((rssbig / 1024)) MiB, 64 MiB copy $((rssmid / 1024)) MiB," \
     "ratio $(ratio "$rssbig" "$rssmid")   (goal: flat, under 64 MiB)"

fi

# 2. 5,000 files of 4 KiB in 50 folders.
entries=()
for d in $(seq -w 0 49); do
  mkdir -p "$c/Tree/d$d" "$c/App/d$d"
  for f in $(seq -w 0 99); do entries+=("d$d\\f$f.dat"); done
done
make_source "$c/Tree" "${entries[@]}"
fill_tree "$c/Tree" 50
mkdir -p "$work/reftree"
cp -r "$c/Tree"/d* "$work/reftree/"
# old_tree: the installed files as they were before the update; no_tree: none of them.
old_tree() {
  for d in $(seq -w 0 49); do
    for f in $(seq -w 0 99); do printf 'old' >"$c/App/d$d/f$f.dat"; done
  done
  sync
}
no_tree() { rm -f "$c"/App/d*/f*.dat; sync; }
check_tree() {
  diff -rq "$work/reftree" "$c/App" >&2 || { echo "copy_bench: tree copy differs" >&2; head -5 "$work/out" >&2; exit 1; }
}
cp_tree() { cp -r "$c/Tree" "$c/Ref/tree"; }
cp_tree_sync() { cp -r "$c/Tree" "$c/Ref/tree" && sync; }
no_ref() { rm -rf "$c/Ref/tree"; sync; }
floor_tree() { "$floor" "$c/Tree" "$c/App"; }
# untimed
no_tree; run_updater "$c/Tree" >/dev/null; old_tree; run_updater "$c/Tree" >/dev/null
no_ref; cp_tree; no_ref; cp_tree_sync
[ -x "$floor" ] && { no_tree; floor_tree; check_tree; }
: >"$work/upd" >"$work/updnew" >"$work/cpr" >"$work/cprsync" >"$work/floor"
for _ in $(seq "$runs"); do
  no_tree
  read -r t _ < <(run_updater "$c/Tree")
  echo "$t" >>"$work/updnew"
  check_tree
  old_tree
  read -r t _ < <(run_updater "$c/Tree")
  echo "$t" >>"$work/upd"
  check_tree
  no_ref; time_ns cp_tree >>"$work/cpr"
  no_ref; time_ns cp_tree_sync >>"$work/cprsync"
  if [ -x "$floor" ]; then no_tree; time_ns floor_tree >>"$work/floor"; check_tree; fi
done
upd=$(median <"$work/upd"); updnew=$(median <"$work/updnew")
cpr=$(median <"$work/cpr"); cprs=$(median <"$work/cprsync")
echo "5,000 x 4 KiB: updater $(ms "$updnew") into empty folders, $(ms "$upd") replacing installed files;" \
     "cp -r $(ms "$cpr"), cp -r && sync $(ms "$cprs")"
echo "  time ratio updater/cp -r, into empty folders:  $(ratio "$updnew" "$cpr")   (goal <= 1.5)"
echo "  time ratio updater/(cp -r && sync), into empty folders: $(ratio "$updnew" "$cprs")"
echo "  time ratio updater/cp -r, replacing:           $(ratio "$upd" "$cpr")"
echo "  time ratio updater/(cp -r && sync), replacing: $(ratio "$upd" "$cprs")"
if [ -s "$work/floor" ]; then
  flo=$(median <"$work/floor")
  echo "  floor (staged_floor, into empty folders) $(ms "$flo"): floor/cp -r $(ratio "$flo" "$cpr")," \
       "updater/floor $(ratio "$updnew" "$flo")"
fi

# 3. System calls per copied file.
if command -v strace >/dev/null; then
  # calls <output> <command...>: the total of strace -c -f.
  calls() {
    local out=$1
    shift
    if [ "$1" = in_tree ]; then
      shift
      set -- env -C "$c/Tree" WINEPREFIX="$prefix" UPDATER_UI=headless UPDATER_SCRIPT=no "$@"
    fi
    strace -f -c -o "$out" "$@" >/dev/null
    awk '$NF == "total" {print $4}' "$out"
  }
  base=$(calls "$work/sc0" in_tree ./updater /no-backup </dev/null)
  no_tree; new=$(calls "$work/sc1" in_tree ./updater /go /no-backup); check_tree
  old_tree; rep=$(calls "$work/sc2" in_tree ./updater /go /no-backup); check_tree
  no_ref; cpc=$(calls "$work/sc3" cp -r "$c/Tree" "$c/Ref/tree")
  per() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (a - b) / 5000}'; }
  echo "system calls per copied file: updater $(per "$new" "$base") into empty folders," \
       "$(per "$rep" "$base") replacing   (goal <= 15); cp -r $(per "$cpc" 0)"
else
  echo "system calls per copied file: not measured (strace is not installed)"
fi
