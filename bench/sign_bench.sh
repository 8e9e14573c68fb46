#!/usr/bin/env bash
# A signed update against the same update unsigned, in one run: the source
# folder is signed (updater-sign) and the installed folder holds Update.pub
# for the signed runs, none for the unsigned ones (nothing is checked then).
# The signed run reads the three small files, checks one signature and hashes
# every staged copy before the commit. Two updates, each headless with
# "/go /no-backup", the launch declined:
#   big:   one 1 GiB file added to the installation (goal: signed at most 1.25
#          times the unsigned time);
#   many:  5,000 files of 4 KiB in 50 folders replacing installed ones (goal:
#          at most 1.1 times).
# Before every run the installation is put back and the disk synced (not
# timed); signed and unsigned runs alternate. Medians and their ratios, all
# from this run.
#
#   bench/sign_bench.sh [path/to/updater] [runs]   SIZE_MB=1024; KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/benchlib.sh
exe=${1:-build/bin/updater}
runs=${2:-3}
sign=$(dirname "$exe")/updater-sign
size_mb=${SIZE_MB:-1024}
[ -x "$exe" ] || { echo "sign_bench: $exe not found (build the updater first)" >&2; exit 1; }
[ -x "$sign" ] || { echo "sign_bench: $sign not found (build updater-sign first)" >&2; exit 1; }
exe=$(realpath "$exe"); sign=$(realpath "$sign")

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-sign-bench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
"$sign" keygen "$work/publisher.key" "$work/Update.pub" >/dev/null

# <name>: a prefix with C:\App installed and the source folder C:\Src, signed.
setup() {
  local prefix=$work/$1 c=$work/$1/drive_c
  make_prefix "$prefix" App Src
  cp "$exe" "$c/Src/updater"
  printf 'MZ demo\n' >"$c/Src/Demo.exe"
  printf 'MZ demo\n' >"$c/App/Demo.exe"
}

setup big
c=$work/big/drive_c
printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=1\n0=big.dat\n' >"$c/Src/Update.ini"
head -c $((size_mb << 20)) /dev/urandom >"$c/Src/big.dat"
"$sign" sign "$c/Src" "$work/publisher.key" >/dev/null

setup many
c=$work/many/drive_c
{
  printf '[Startup]\nAppName=Demo.exe\n\n[Program Files]\nQty=5000\n'
  i=0
  for d in $(seq -w 0 49); do
    for f in $(seq -w 0 99); do printf '%d=d%s\\f%s.dat\n' "$i" "$d" "$f"; i=$((i + 1)); done
  done
} >"$c/Src/Update.ini"
fill_tree "$c/Src" 50
"$sign" sign "$c/Src" "$work/publisher.key" >/dev/null

# reset <name>: the installation as before the update, settled on disk.
reset() {
  local c=$work/$1/drive_c d f
  rm -f "$c/App/big.dat"
  if [ "$1" = many ]; then
    for d in $(seq -w 0 49); do
      mkdir -p "$c/App/d$d"
      for f in $(seq -w 0 99); do printf 'old' >"$c/App/d$d/f$f.dat"; done
    done
  fi
  sync
}
# run <name> <signed|unsigned>: one update, timed, appended to its list.
run() {
  local prefix=$work/$1 c=$work/$1/drive_c t0 t1
  reset "$1"
  if [ "$2" = signed ]; then cp "$work/Update.pub" "$c/App/Update.pub"; else rm -f "$c/App/Update.pub"; fi
  t0=$(now_ns)
  (cd "$c/Src" && WINEPREFIX=$prefix UPDATER_UI=headless UPDATER_SCRIPT=no ./updater /go /no-backup >"$work/out")
  t1=$(now_ns)
  if grep -q '^msgbox "Warning"\|^msgbox "Update Error"\|^exception' "$work/out"; then
    echo "sign_bench: the $2 update of $1 reported a problem:" >&2; cat "$work/out" >&2; exit 1
  fi
  echo $((t1 - t0)) >>"$work/$1.$2"
}

for name in big many; do
  run "$name" signed; run "$name" unsigned   # once each, untimed
  : >"$work/$name.signed"; : >"$work/$name.unsigned"
  for _ in $(seq "$runs"); do run "$name" signed; run "$name" unsigned; done
done
cmp "$work/big/drive_c/Src/big.dat" "$work/big/drive_c/App/big.dat"
echo "sign_bench: signed against unsigned, $runs runs each, medians"
for name in big many; do
  s=$(median <"$work/$name.signed"); u=$(median <"$work/$name.unsigned")
  goal=1.1; what="5,000 x 4 KiB replacing installed files"
  [ "$name" = big ] && { goal=1.25; what="one ${size_mb} MiB file"; }
  echo "  $what: signed $(ms "$s"), unsigned $(ms "$u"), ratio $(ratio "$s" "$u")   (goal <= $goal)"
done
