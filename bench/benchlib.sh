# Helpers the benchmark scripts share; sourced by bench/*_bench.sh (from the
# source root), not run.

# make_prefix <prefix> [folder on C: ...]: a Wine-style prefix with drive C:
# (windows\system32 and the folders named) and Z: at /, whose registry names
# the demo application's folder (App Paths\Demo.exe: C:\App).
make_prefix() {
  local prefix=$1 folder
  shift
  mkdir -p "$prefix/dosdevices" "$prefix/drive_c/windows/system32"
  for folder in "$@"; do mkdir -p "$prefix/drive_c/$folder"; done
  ln -s ../drive_c "$prefix/dosdevices/c:"
  ln -s / "$prefix/dosdevices/z:"
  cat >"$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Demo.exe] 1767225600
"Path"="C:\\App"
REG
}

now_ns() { date +%s%N; }
# The median of the numbers on standard input, one a line (of an even count,
# the mean of the middle two, rounded down).
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# ratio <a> <b>: a / b with two decimals; ms <ns>: nanoseconds as whole milliseconds.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ms() { awk -v a="$1" 'BEGIN {printf "%.0f ms", a / 1e6}'; }

# fill_tree <folder> <number of folders>: the folders d00, d01, ... in
# <folder>, each with f00.dat ... f99.dat of 4 KiB of random bytes.
fill_tree() {
  local dir=$1 folders=$2 blob i=0 d f
  blob=$(mktemp "${TMPDIR:-/tmp}/upd-bench-blob-XXXXXX")
  head -c $((folders * 100 * 4096)) /dev/urandom >"$blob"
  for d in $(seq -f '%02g' 0 $((folders - 1))); do
    mkdir -p "$dir/d$d"
    for f in $(seq -w 0 99); do
      dd if="$blob" of="$dir/d$d/f$f.dat" bs=4096 skip=$i count=1 status=none
      i=$((i + 1))
    done
  done
  rm -f "$blob"
}
