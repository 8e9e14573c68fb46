#!/usr/bin/env bash
# The deployment engine's overhead: the playbook deploy/ansible/update.yml over
# N Wine-style prefixes (local connection, 5 forks), each an old demo
# installation brought to the new version, against N sequential runs of the
# updater alone ("/silent /report=") over the same kind of prefixes. Each side
# starts from freshly made prefixes (not timed); medians of several runs and
# their ratio, from this run.
#
#   bench/ansible_bench.sh [build] [hosts] [runs]      KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/benchlib.sh
build=$(realpath "${1:-build}")
hosts=${2:-20}
runs=${3:-3}
command -v ansible-playbook >/dev/null || { echo "ansible_bench: ansible-playbook is missing (Debian ansible-core)" >&2; exit 1; }
[ -x "$build/bin/updater" ] || { echo "ansible_bench: $build/bin/updater not found" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-ansible-bench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

make_hosts() {  # make_hosts: fresh old installations pc01.., and their inventory
  rm -rf "$work/hosts"
  mkdir -p "$work/hosts"
  {
    echo "updater_hosts:"
    echo "  vars:"
    echo "    ansible_connection: local"
    echo "    ansible_python_interpreter: $(command -v python3)"
    echo "    report_name: 'C:\\update-report.json'"
    echo "  hosts:"
  } >"$work/inventory.yml"
  for i in $(seq -w 1 "$hosts"); do
    scripts/make-demo "$work/hosts/pc$i" "$build" >/dev/null
    local p=$work/hosts/pc$i/prefix
    printf "    pc%s:\n      wineprefix: '%s'\n      updater: '%s'\n      report_host: '%s'\n" \
      "$i" "$p" "$p/drive_c/Demo Update/updater" "$p/drive_c/update-report.json" >>"$work/inventory.yml"
  done
  sync
}

engine() {
  ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=5 ansible-playbook -i "$work/inventory.yml" deploy/ansible/update.yml \
    -e "reports_dir=$work/reports" >"$work/play.log" 2>&1 || { cat "$work/play.log"; exit 1; }
}
alone() {
  local i p
  for i in $(seq -w 1 "$hosts"); do
    p=$work/hosts/pc$i/prefix
    WINEPREFIX=$p "$p/drive_c/Demo Update/updater" /silent '/report=C:\update-report.json' >/dev/null 2>&1
  done
}

declare -a te ta
make_hosts; engine   # once untimed: ansible's own caches warm
for _ in $(seq "$runs"); do
  make_hosts; t0=$(now_ns); alone; ta+=($(($(now_ns) - t0)))
  make_hosts; t0=$(now_ns); engine; te+=($(($(now_ns) - t0)))
done
a=$(printf '%s\n' "${ta[@]}" | median)
e=$(printf '%s\n' "${te[@]}" | median)
echo "ansible_bench: $hosts hosts, medians of $runs runs (disk: ${TMPDIR:-/tmp})"
echo "  updater alone, one host after another: $(ms "$a")"
echo "  the playbook (5 forks):                $(ms "$e")   ratio $(ratio "$e" "$a")"
