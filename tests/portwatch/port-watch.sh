#!/usr/bin/env bash
# The suite's watch on the demo's ports (a CTest fixture):
#   port-watch.sh start DIR OURS PROGRAM PORT...  starts PROGRAM in the background
#   port-watch.sh check DIR                       ends it; fails when a program
#                                                 under OURS (this build) connected
# A watch that cannot do its job fails: a port that another program holds (a
# demo running beside the suite) cannot be watched, and a caller that cannot
# be named may be one of ours. A port that the watch of another build's suite
# holds is watched through that watch's logs, which name every caller.
# Connections from named programs of another build are listed without
# failing the run.
set -euo pipefail
action=$1 dir=$2

stop_watch() {
  [[ -f $dir/pid ]] || return 0
  local pid
  pid=$(<"$dir/pid")
  rm -f "$dir/pid"
  # Only our own watch, never a process that took over a stale id.
  if [[ -r /proc/$pid/cmdline ]] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q "port_watch $dir "; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do [[ -e /proc/$pid ]] || break; sleep 0.05; done
  fi
}

case $action in
start)
  ours=$3 program=$4
  shift 4
  mkdir -p "$dir"
  stop_watch # one left behind by an interrupted run
  rm -f "$dir/status" "$dir/others.log" "$dir/borrowed" "$dir/unwatched"
  : >"$dir/connections.log"
  printf '%s\n' "$ours" >"$dir/ours"
  date +%Y-%m-%dT%H:%M:%S.%3N >"$dir/started"
  setsid "$program" "$dir" "$ours" "$@" </dev/null >"$dir/watch.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 1 200); do
    [[ -s $dir/status ]] && break
    sleep 0.05
  done
  if [[ ! -s $dir/status ]]; then
    echo "port watch did not start" >&2
    cat "$dir/watch.log" >&2
    exit 1
  fi
  cat "$dir/status"
  if grep -q '^held by another program' "$dir/status"; then
    echo "a watched port is held by another program: end it (a demo?) and run the tests again" >&2
    exit 1
  fi
  ;;
check)
  stop_watch
  cat "$dir/status" 2>/dev/null || true
  if [[ ! -s $dir/status ]] || [[ -s $dir/unwatched ]]; then
    echo "the ports were not all watched while the tests ran:" >&2
    cat "$dir/unwatched" >&2 2>/dev/null || true
    exit 1
  fi
  # What the other watches saw of this build (or could not name) since the start.
  if [[ -s $dir/borrowed ]]; then
    started=$(<"$dir/started") ours=$(<"$dir/ours")
    while read -r port other; do
      for log in "$other/connections.log" "$other/others.log"; do
        [[ -f $log ]] || continue
        awk -v since="$started" -v port="$port" -v ours="$ours" -v via="$other" '
          $1 >= since && $2 == "port" && $3 == port && $4 == "from" &&
            (index($0, ") " ours) || index($0, "could not be named") || index($0, "unknown process")) {
            print $0 "  (seen by the watch in " via ")"
          }' "$log"
      done
    done <"$dir/borrowed" >>"$dir/connections.log"
  fi
  if [[ -s $dir/others.log ]]; then
    echo "connections from programs of another build (not counted):"
    cat "$dir/others.log"
  fi
  if [[ -s $dir/connections.log ]]; then
    echo "connections reached a watched port while the tests ran:" >&2
    cat "$dir/connections.log" >&2
    exit 1
  fi
  echo "no connection reached a watched port"
  ;;
*)
  echo "usage: port-watch.sh start DIR OURS PROGRAM PORT... | check DIR" >&2
  exit 2
  ;;
esac
