#!/usr/bin/env bash
# run-by-hand.sh PROGRAM...: runs each test program as a developer would by
# hand, with none of CTest's environment (env -i, only PATH) and a logging
# fake adb first on PATH. Each must pass on its own settings, and none may
# start the adb it finds on PATH: the machine's adb could reach a real vehicle.
set -euo pipefail
(($#)) || { echo "usage: run-by-hand.sh PROGRAM..." >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/run-by-hand.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
log=$work/adb-calls.log
: >"$log"
cat >"$work/bin/adb" <<FAKE
#!/bin/sh
echo "\$\$ adb \$*" >>"$log"
echo "List of devices attached"
echo ""
FAKE
chmod +x "$work/bin/adb"
path=$work/bin:/usr/local/bin:/usr/bin:/bin

failed=0
for program in "$@"; do
  program=$(realpath "$program")
  name=$(basename "$program")
  if (cd "$work" && env -i PATH="$path" "$program" >"$work/$name.out" 2>&1); then
    echo "$name: passed"
  else
    echo "$name: FAILED run by hand; its output:"
    sed 's/^/    /' "$work/$name.out"
    failed=1
  fi
done
if [[ -s $log ]]; then
  echo "the adb on PATH was started (a test program could reach a real vehicle):"
  cat "$log"
  failed=1
else
  echo "the adb on PATH was never started"
fi
exit "$failed"
