#!/usr/bin/env bash
# The playbook deploy/ansible/update.yml over 20 Wine-style prefixes on this
# machine (local connection): 5 already current, 13 old, one whose Demo.exe a
# running process holds open, one whose installed folder lies on a full disk
# (a small tmpfs, as root; an old host otherwise). Checks each host's result
# and report, then runs the playbook again: the hosts updated by the first run
# are "ok" and report "unchanged", and the current prefixes are untouched
# (every file's content and time).
#
#   ansible_test.sh BUILD_DIR [HOSTS]      exit 77: ansible-playbook is missing
set -euo pipefail
build=$(cd "$1" && pwd)
hosts=${2:-20}
repo=$(cd "$(dirname "$0")/../.." && pwd)
command -v ansible-playbook >/dev/null || { echo "SKIP: ansible-playbook is missing (Debian ansible-core)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/upd-ansible.XXXXXX")
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  mountpoint -q "$work/full-mnt" 2>/dev/null && umount "$work/full-mnt" || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The exit codes the playbook treats as failures, by the report's code.
declare -A want_rc=([in-use]=6 [no-room]=7)

inventory=$work/inventory.yml
{
  echo "updater_hosts:"
  echo "  vars:"
  echo "    ansible_connection: local"
  echo "    ansible_python_interpreter: $(command -v python3)"
  echo "    report_name: 'C:\\update-report.json'"
  echo "    log_name: 'C:\\update.log'"
  echo "  hosts:"
} >"$inventory"

declare -A kind
can_fill=0
if [ "$(id -u)" = 0 ] && mkdir -p "$work/full-mnt" && mount -t tmpfs -o size=1m tmpfs "$work/full-mnt" 2>/dev/null; then
  can_fill=1
fi
for i in $(seq -w 1 "$hosts"); do
  h=pc$i
  "$repo/scripts/make-demo" "$work/$h" "$build" >/dev/null
  p=$work/$h/prefix
  n=$((10#$i))
  if ((n <= 5)); then
    kind[$h]=current
    WINEPREFIX=$p "$p/drive_c/Demo Update/updater" /silent >/dev/null 2>&1 || fail "$h: making it current failed"
  elif ((n == hosts - 1)); then
    kind[$h]=in-use
  elif ((n == hosts)) && ((can_fill)); then
    kind[$h]=no-room
    # The installed folder moves onto the small tmpfs, which is then filled.
    mv "$p/drive_c/Program Files/Demo" "$work/full-mnt/Demo"
    ln -s "$work/full-mnt/Demo" "$p/drive_c/Program Files/Demo"
    dd if=/dev/zero of="$work/full-mnt/filler" bs=4k 2>/dev/null || true
  else
    kind[$h]=old
  fi
  cat >>"$inventory" <<HOST
    $h:
      wineprefix: '$p'
      updater: '$p/drive_c/Demo Update/updater'
      report_host: '$p/drive_c/update-report.json'
HOST
done

# The in-use host: a process keeps the installed Demo.exe open.
for h in "${!kind[@]}"; do
  if [ "${kind[$h]}" = in-use ]; then
    sleep 600 3<"$work/$h/prefix/drive_c/Program Files/Demo/Demo.exe" &
    holder=$!
  fi
done

snapshot() {  # every file of the current hosts' prefixes: name, size, content hash, time to the nanosecond
  for h in "${!kind[@]}"; do
    [ "${kind[$h]}" = current ] || [ "${kind[$h]}" = done ] || continue
    (cd "$work/$h/prefix" && find . -path ./drive_c/update-report.json -prune -o -path ./drive_c/update.log -prune \
       -o -type f -printf '%p %s %T@\n' | sort)
    (cd "$work/$h/prefix" && find . -path ./drive_c/update-report.json -prune -o -path ./drive_c/update.log -prune \
       -o -type f -exec sha256sum {} + | sort)
  done
}

play() {  # play N: runs the playbook, keeps its recap in $work/recap-N
  set +e
  ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_FORKS=5 \
    ansible-playbook -i "$inventory" "$repo/deploy/ansible/update.yml" -e "reports_dir=$work/reports-$1" \
    >"$work/play-$1.log" 2>&1
  local rc=$?
  set -e
  sed -n '/PLAY RECAP/,$p' "$work/play-$1.log" >"$work/recap-$1"
  [ -s "$work/recap-$1" ] || { cat "$work/play-$1.log"; fail "run $1: no recap"; }
  return 0
}

# recap_of N HOST: "ok changed failed" of the host in run N
recap_of() { awk -v h="$2" '$1 == h { for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } print v["ok"], v["changed"], v["failed"] }' "$work/recap-$1"; }
field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); v=d
for k in sys.argv[2].split("."): v = v[k] if v is not None else None
print("" if v is None else v)' "$1" "$2"; }

check_run() {  # check_run N: every host's recap line and report against what it is
  local n=$1
  for h in "${!kind[@]}"; do
    local r report=$work/reports-$n/$h.json
    r=$(recap_of "$n" "$h")
    read -r ok changed failed <<<"$r"
    [ -f "$report" ] || { cat "$work/play-$n.log"; fail "run $n: $h has no collected report"; }
    local outcome rc
    outcome=$(field "$report" outcome)
    rc=$(field "$report" exit_code)
    case "${kind[$h]}" in
      current|done)
        [ "$outcome" = unchanged ] && [ "$rc" = 0 ] && [ "$changed" = 0 ] && [ "$failed" = 0 ] ||
          fail "run $n: $h (${kind[$h]}): outcome $outcome, exit $rc, recap $r"
        [ "$(field "$report" files_changed)" = 0 ] || fail "run $n: $h: files changed in an unchanged run"
        ;;
      old)
        [ "$outcome" = updated ] && [ "$rc" = 0 ] && [ "$changed" = 1 ] && [ "$failed" = 0 ] ||
          fail "run $n: $h (old): outcome $outcome, exit $rc, recap $r"
        [ "$(field "$report" version_before)" = 1.0.0.0 ] && [ "$(field "$report" version_after)" = 2.0.0.0 ] ||
          fail "run $n: $h: versions $(field "$report" version_before) -> $(field "$report" version_after)"
        cmp -s "$work/$h/prefix/drive_c/Demo Update/Demo.exe" "$work/$h/prefix/drive_c/Program Files/Demo/Demo.exe" ||
          fail "run $n: $h: Demo.exe is not the new one"
        ;;
      in-use|no-room)
        [ "$outcome" = failed ] && [ "$rc" = "${want_rc[${kind[$h]}]}" ] && [ "$failed" = 1 ] && [ "$changed" = 0 ] ||
          fail "run $n: $h (${kind[$h]}): outcome $outcome, exit $rc, recap $r"
        [ "$(field "$report" failure.code)" = "${kind[$h]}" ] || fail "run $n: $h: failure code $(field "$report" failure.code)"
        [ "$(field "$report" version_after)" = 1.0.0.0 ] || fail "run $n: $h: not left at 1.0.0.0"
        ;;
    esac
  done
}

before=$(snapshot)
play 1
check_run 1
[ "$(snapshot)" = "$before" ] || fail "run 1 changed a current installation"
# After the first run the updated hosts are current too.
for h in "${!kind[@]}"; do [ "${kind[$h]}" = old ] && kind[$h]=done; done
before=$(snapshot)
play 2
check_run 2
[ "$(snapshot)" = "$before" ] || fail "run 2 changed an installation that was current"
grep -q "changed=[1-9]" "$work/recap-2" && { cat "$work/recap-2"; fail "run 2 changed a host"; }
echo "PASS: $hosts hosts; run 1 and run 2 as expected"
cat "$work/recap-1" "$work/recap-2"
