#!/usr/bin/env bash
# What checking a signed update costs per byte: SHA-256 of one 1 GiB file
# through the updater's own path (bench/sha256_file: support's HashFile over
# the platform's crypto service, OpenSSL's libcrypto on Linux) against
# `sha256sum` of the same file, in the same run. The file is read once untimed
# first, so that both read it from the page cache; the runs alternate, and the
# medians and their ratio are reported (goal: at most 1.0, the updater's hash
# no slower than sha256sum's). Both must print the same digest. Beside it, the
# throughput of each and of a plain read of the file (`cat > /dev/null`), to
# show what the hash adds to a read.
#
#   bench/hash_bench.sh [path/to/sha256_file] [runs] [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/benchlib.sh
tool=${1:-build/bench/sha256_file}
runs=${2:-5}
mib=${3:-1024}
[ -x "$tool" ] || { echo "hash_bench: build $tool first (cmake --build build --target sha256_file)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/upd-hash-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/big.bin
head -c $((mib << 20)) /dev/urandom >"$file"
cat "$file" >/dev/null

ours=$("$tool" "$file" | cut -c1-64)
theirs=$(sha256sum "$file" | cut -c1-64)
[ "$ours" = "$theirs" ] || { echo "hash_bench: digests differ: $ours against $theirs" >&2; exit 1; }

time_ns() { local t0; t0=$(now_ns); "$@" >/dev/null; echo $(($(now_ns) - t0)); }
: >"$work/ours"; : >"$work/theirs"; : >"$work/read"
for _ in $(seq "$runs"); do
  time_ns "$tool" "$file" >>"$work/ours"
  time_ns sha256sum "$file" >>"$work/theirs"
  time_ns cat "$file" >>"$work/read"
done
o=$(median <"$work/ours"); t=$(median <"$work/theirs"); r=$(median <"$work/read")
mbs() { awk -v b=$((mib << 20)) -v ns="$1" 'BEGIN {printf "%.0f MB/s", b / (ns / 1e9) / 1e6}'; }
echo "SHA-256 of $mib MiB (medians of $runs, load $(cut -d' ' -f1 /proc/loadavg)):"
echo "  updater's HashFile: $(ms "$o") ($(mbs "$o"))"
echo "  sha256sum:          $(ms "$t") ($(mbs "$t"))"
echo "  cat > /dev/null:    $(ms "$r") ($(mbs "$r"))"
echo "  ratio updater / sha256sum: $(ratio "$o" "$t") (goal: at most 1.0)"
