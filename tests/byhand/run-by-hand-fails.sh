#!/usr/bin/env bash
# The by-hand run fails a program that starts an adb other than the stand-in
# by absolute path (which no PATH fake sees), and passes one that starts only
# the stand-in.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/run-by-hand-fails.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sim" "$work/machine"
for adb in "$work/sim/adb" "$work/machine/adb"; do
  printf '#!/bin/sh\necho "List of devices attached"\n' >"$adb"
  chmod +x "$adb"
done
printf '#!/bin/sh\n"%s" devices >/dev/null\n' "$work/sim/adb" >"$work/uses-stand-in"
printf '#!/bin/sh\n"%s" devices >/dev/null\n(exit 0)\n"%s" kill-server >/dev/null\n' \
  "$work/sim/adb" "$work/machine/adb" >"$work/uses-machine-adb"
chmod +x "$work/uses-stand-in" "$work/uses-machine-adb"

status=0
if ! out=$(bash "$here/run-by-hand.sh" "$work/sim/adb" "$work/uses-stand-in" 2>&1); then
  echo "FAIL: a program that starts only the stand-in was refused:"; echo "$out"; status=1
fi
if out=$(bash "$here/run-by-hand.sh" "$work/sim/adb" "$work/uses-stand-in" "$work/uses-machine-adb" 2>&1); then
  echo "FAIL: a program that starts another adb by absolute path passed:"; echo "$out"; status=1
elif ! grep -q "$work/machine/adb" <<<"$out" || grep -q "$work/sim/adb" <<<"$out"; then
  echo "FAIL: the report does not name exactly the other adb:"; echo "$out"; status=1
fi
((status == 0)) && echo "run-by-hand.sh tells the stand-in from any other adb"
exit "$status"
