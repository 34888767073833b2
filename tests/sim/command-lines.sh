#!/usr/bin/env bash
# tests/sim/command-lines.sh SIM_CLOUD SIM_VEHICLE: --help prints the usage and
# starts no server; an unknown option or argument is refused.
set -u
fail=0
check() { # what expected-exit output-pattern command...
  local what=$1 want=$2 pattern=$3
  shift 3
  local out rc
  out=$(timeout 10 "$@" 2>&1)
  rc=$?
  if [[ $rc -ne $want ]] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "$what: exit $rc (expected $want), output:"
    sed 's/^/    /' <<<"$out"
    fail=1
  fi
}
export QT_QPA_PLATFORM=offscreen
# A vehicle started by mistake would take this socket, never the user's default.
export DRAVENLY_SIM_VEHICLE=$(mktemp -u "${TMPDIR:-/tmp}/sim-cmdline.XXXXXX")
for sim in "$1" "$2"; do
  name=$(basename "$sim")
  check "$name --help" 0 'Usage:' "$sim" --help
  check "$name --no-such-option" 1 'Unknown option' "$sim" --no-such-option
  check "$name stray" 1 'unexpected argument: stray' "$sim" stray
done
check "sim_cloud --port x" 1 'takes a number' "$1" --port x

# Stopped as scripts/run and the tests stop it, the cloud leaves no demo
# packages behind (only the log archives it keeps on purpose).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" "$DRAVENLY_SIM_VEHICLE"' EXIT
TMPDIR=$tmp "$1" --port 0 >"$tmp.out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q '^Simulated cloud on' "$tmp.out" && break; sleep 0.1; done
if ! grep -q '^Simulated cloud on' "$tmp.out"; then
  echo "sim_cloud did not start:"; sed 's/^/    /' "$tmp.out"; fail=1
fi
kill -TERM "$pid"
wait "$pid"
left=$(ls -A "$tmp" | grep -v '^sim_cloud_pc_logs$')
if [[ -n $left ]]; then
  echo "sim_cloud left in its temporary folder: $left"
  fail=1
fi
rm -f "$tmp.out"
exit $fail
