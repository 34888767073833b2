#!/usr/bin/env bash
# run-by-hand.sh STAND_IN PROGRAM...: runs each test program as a developer
# would by hand, with none of CTest's environment (env -i, only PATH) and a
# logging fake adb first on PATH. Each must pass on its own settings, and none
# may start any adb but the simulator's stand-in STAND_IN: the machine's adb
# could reach a real vehicle. Every program runs under an exec trace, which
# also sees an adb started by absolute path, where the PATH fake cannot.
set -euo pipefail
(($# >= 2)) || { echo "usage: run-by-hand.sh STAND_IN PROGRAM..." >&2; exit 2; }
command -v strace >/dev/null || { echo "run-by-hand.sh: strace is missing (scripts/install-deps)" >&2; exit 2; }
stand_in=$(realpath "$1")
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/run-by-hand.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/trace"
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

# The leak checker cannot run under a tracer; CTest's own runs keep it.
failed=0
for program in "$@"; do
  program=$(realpath "$program")
  name=$(basename "$program")
  if (cd "$work" && strace -f -ff -qq --seccomp-bpf -e trace=execve -e signal=none -o "$work/trace/$name" \
        env -i PATH="$path" ASAN_OPTIONS=detect_leaks=0 "$program" >"$work/$name.out" 2>&1); then
    echo "$name: passed"
  else
    echo "$name: FAILED run by hand; its output:"
    sed 's/^/    /' "$work/$name.out"
    failed=1
  fi
done

# Every successful exec of a program named adb, the stand-in's excepted.
others=$(cat "$work"/trace/* 2>/dev/null | awk '
  /^execve\("/ && / = 0$/ {
    p = $0; sub(/^execve\("/, "", p); sub(/".*/, "", p)
    n = p; sub(/.*\//, "", n)
    if (n == "adb") print p
  }' | while IFS= read -r p; do
    [[ $(realpath -m "$p") == "$stand_in" ]] || echo "$p"
  done | sort | uniq -c)
if [[ -n $others || -s $log ]]; then
  echo "an adb other than the stand-in was started (a test program could reach a real vehicle):"
  [[ -n $others ]] && echo "$others"
  [[ -s $log ]] && cat "$log"
  failed=1
else
  echo "no adb but the stand-in was started"
fi
exit "$failed"
