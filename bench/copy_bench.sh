#!/usr/bin/env bash
# File transfer, whole process, headless ("/go /no-backup", launch declined):
#   1. one file of 1 GiB copied by the updater against `cp` of the same file
#      (goal: at least 0.8 of cp's throughput); also, for scale, against `cp`
#      followed by `sync` of the copy (the updater does not wait for the disk);
#   2. an update of 5,000 files of 4 KiB in 50 folders against `cp -r` of the
#      same tree (goal: at most 3 times cp -r's time); beside it the same
#      update into the empty folders of an installation that has none of the
#      files yet. A file that replaces another by rename has its data sent to
#      the disk at that moment (ext4's ordering of replace-by-rename, which the
#      copier relies on); a new file does not;
#   3. the peak memory (RSS) of the 1 GiB copy (goal: under 64 MiB), with that
#      of a 64 MiB copy beside it to show it does not grow with the file.
# Each case runs several times; medians and their ratios are reported. Before
# every timed run, of the updater and of cp alike, the files it replaces or
# writes are put back as they were and the disk is synced (not timed), so that
# each run finds an installed application whose files are settled on disk and
# no run waits for the disk writes of the one before.
#
#   bench/copy_bench.sh [path/to/updater] [runs]
#   SKIP_BIG=1 leaves out the 1 GiB case; KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/bin/updater}
runs=${2:-3}
[ -x "$exe" ] || { echo "copy_bench: $exe not found (build the updater first)" >&2; exit 1; }
exe=$(realpath "$exe")

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-copy-bench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
c=$prefix/drive_c
mkdir -p "$prefix/dosdevices" "$c/windows/system32" "$c/App" "$c/Ref"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
cat >"$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Demo.exe] 1767225600
"Path"="C:\\App"
REG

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

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ms() { awk -v a="$1" 'BEGIN {printf "%.0f ms", a / 1e6}'; }

echo "copy_bench: $runs runs per case, medians"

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
for _ in $(seq "$runs"); do
  fresh
  read -r t rss < <(run_updater "$c/Big")
  cmp -s "$c/Big/big.bin" "$c/App/big.bin" || { echo "copy_bench: 1 GiB copy differs" >&2; exit 1; }
  echo "$t" >>"$work/upd"; echo "$rss" >>"$work/rssbig"
  fresh; time_ns cp "$c/Big/big.bin" "$c/Ref/big.bin" >>"$work/cp"
  fresh; time_ns sh -c 'cp "$1" "$2" && sync "$2"' sh "$c/Big/big.bin" "$c/Ref/big.bin" >>"$work/cpsync"
done
rm -f "$c/App/big.bin" "$c/Ref/big.bin"
read -r _ rssmid < <(run_updater "$c/Mid")
rm -f "$c/App/mid.bin"
upd=$(median <"$work/upd"); cpt=$(median <"$work/cp"); cps=$(median <"$work/cpsync")
rssbig=$(median <"$work/rssbig")
echo "1 GiB file:   updater $(ms "$upd") ($(awk -v b=$bytes -v t="$upd" 'BEGIN {printf "%.0f", b / t * 1e3}') MB/s)," \
     "cp $(ms "$cpt"), cp+sync $(ms "$cps")"
echo "  throughput ratio updater/cp:      $(ratio "$cpt" "$upd")   (goal >= 0.8)"
echo "  throughput ratio updater/cp+sync: $(ratio "$cps" "$upd")"
echo "  peak RSS: 1 GiB copy $((rssbig / 1024)) MiB, 64 MiB copy $((rssmid / 1024)) MiB   (goal < 64 MiB, flat)"

fi

# 2. 5,000 files of 4 KiB in 50 folders, replacing an installed tree.
entries=()
for d in $(seq -w 0 49); do
  mkdir -p "$c/Tree/d$d" "$c/App/d$d"
  for f in $(seq -w 0 99); do entries+=("d$d\\f$f.dat"); done
done
make_source "$c/Tree" "${entries[@]}"
head -c $((5000 * 4096)) /dev/urandom >"$work/blob"
i=0
for d in $(seq -w 0 49); do
  for f in $(seq -w 0 99); do
    dd if="$work/blob" of="$c/Tree/d$d/f$f.dat" bs=4096 skip=$i count=1 status=none
    printf 'old' >"$c/App/d$d/f$f.dat"
    i=$((i + 1))
  done
done
mkdir -p "$work/reftree"
cp -r "$c/Tree"/d* "$work/reftree/"
: >"$work/upd" >"$work/updnew" >"$work/cpr"
# old_tree: the installed files as they were before the update.
old_tree() {
  for d in $(seq -w 0 49); do
    for f in $(seq -w 0 99); do printf 'old' >"$c/App/d$d/f$f.dat"; done
  done
}
for r in $(seq "$runs"); do
  [ "$r" = 1 ] || old_tree
  sync
  read -r t _ < <(run_updater "$c/Tree")
  echo "$t" >>"$work/upd"
  diff -rq "$work/reftree" "$c/App" >&2 || { echo "copy_bench: tree copy differs" >&2; head -5 "$work/out" >&2; exit 1; }
  rm -f "$c"/App/d*/f*.dat; sync
  read -r t _ < <(run_updater "$c/Tree")
  echo "$t" >>"$work/updnew"
  diff -rq "$work/reftree" "$c/App" >&2 || { echo "copy_bench: tree copy differs" >&2; head -5 "$work/out" >&2; exit 1; }
  rm -rf "$c/Ref/tree"; sync; time_ns cp -r "$c/Tree" "$c/Ref/tree" >>"$work/cpr"
done
upd=$(median <"$work/upd"); updnew=$(median <"$work/updnew"); cpr=$(median <"$work/cpr")
echo "5,000 x 4 KiB: updater $(ms "$upd") replacing installed files, $(ms "$updnew") into empty folders;" \
     "cp -r $(ms "$cpr")"
echo "  time ratio updater/cp -r, replacing:         $(ratio "$upd" "$cpr")   (goal <= 3)"
echo "  time ratio updater/cp -r, into empty folders: $(ratio "$updnew" "$cpr")"
