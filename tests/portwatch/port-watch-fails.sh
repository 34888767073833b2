#!/usr/bin/env bash
# port-watch-fails.sh PROGRAM: the port watch fails when it cannot do its job.
#   a port held by another program: start and check both fail;
#   a caller that cannot be named (gone before it is looked up): check fails;
#   a named caller of this build fails check, and a quiet run passes;
#   a port that another build's watch holds is watched through its logs, and
#   taken over when that watch ends.
# Every port here is a free one the system picks, never a fixed one.
set -euo pipefail
program=$1
script=$(dirname "$0")/port-watch.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/port-watch-fails.XXXXXX")
holder=
cleanup() {
  for d in "$work"/*/; do [[ -d $d ]] && bash "$script" check "${d%/}" >/dev/null 2>&1 || true; done
  [[ -n $holder ]] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

free_port() { perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1:0")->sockport'; }
# Connects to 127.0.0.1:$1; with "vanish", exits at once, before the watch can look it up.
connect_to() { perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1:$ARGV[0]") or die "no connection: $!\n";
  exit 0 if $ARGV[1] eq "vanish";
  print $s "hello\n"; sleep 1;' "$1" "$2"; }

# A port held by a helper program.
perl -MIO::Socket::INET -e '$| = 1; my $s = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1:0") or die;
  print $s->sockport, "\n"; sleep 60' >"$work/held-port" &
holder=$!
for _ in $(seq 1 100); do [[ -s $work/held-port ]] && break; sleep 0.05; done
held=$(<"$work/held-port")
watched=$(free_port)
if bash "$script" start "$work/held" / "$program" "$watched" "$held" >"$work/held.out" 2>&1; then
  fail "start passed with port $held held by another program"
fi
grep -q "held by another program, not watched: $held" "$work/held.out" || fail "start did not name the held port"
grep -q "watching: $watched" "$work/held.out" || fail "start did not watch the free port"
if bash "$script" check "$work/held" >"$work/held-check.out" 2>&1; then
  fail "check passed although a port was not watched"
fi

# A caller gone before the watch names it; OURS is / so any named one counts too.
port=$(free_port)
bash "$script" start "$work/unnamed" /nonexistent/ "$program" "$port" >/dev/null
# The watch is held while the caller connects and goes, so that it looks the
# caller up only once it is gone, however fast the machine runs either.
watch=$(<"$work/unnamed/pid")
[[ $watch =~ ^[1-9][0-9]*$ ]] || { echo "no pid for the watch: '$watch'"; exit 1; }
kill -STOP "$watch"
connect_to "$port" vanish
kill -CONT "$watch"
for _ in $(seq 1 200); do [[ -s $work/unnamed/connections.log ]] && break; sleep 0.05; done
if bash "$script" check "$work/unnamed" >"$work/unnamed.out" 2>&1; then
  fail "check passed after a caller that could not be named"
  cat "$work/unnamed.out"
fi
grep -q "could not be named" "$work/unnamed.out" || { fail "check did not say the caller was not named"; cat "$work/unnamed.out"; }

# A named caller of the build (here: any program under /) fails; one of
# another build is only listed.
port=$(free_port)
bash "$script" start "$work/ours" / "$program" "$port" >/dev/null
connect_to "$port" stay
bash "$script" check "$work/ours" >"$work/ours.out" 2>&1 && fail "check passed after a caller of the build"
grep -q "port $port from perl" "$work/ours.out" || { fail "the caller was not named"; cat "$work/ours.out"; }
port=$(free_port)
bash "$script" start "$work/others" /nonexistent/ "$program" "$port" >/dev/null
connect_to "$port" stay
bash "$script" check "$work/others" >"$work/others.out" 2>&1 || { fail "check failed on a caller of another build"; cat "$work/others.out"; }

# Another build's watch holds the port: this one starts, and a caller of
# this build seen by the other watch fails its check; then the other ends
# and this one takes the port over.
port=$(free_port)
bash "$script" start "$work/first" /nonexistent/ "$program" "$port" >/dev/null
bash "$script" start "$work/second" / "$program" "$port" >"$work/second.out" 2>&1 ||
  { fail "start failed on a port another watch holds"; cat "$work/second.out"; }
grep -q "watched by another watch: $port $work/first" "$work/second.out" || { fail "the other watch was not named"; cat "$work/second.out"; }
connect_to "$port" stay
bash "$script" check "$work/first" >"$work/first.out" 2>&1 || { fail "the first watch counted a caller of another build"; cat "$work/first.out"; }
for _ in $(seq 1 50); do grep -q "^watching: $port" "$work/second/status" && break; sleep 0.1; done
grep -q "^watching: $port" "$work/second/status" || fail "the second watch did not take the port over"
bash "$script" check "$work/second" >"$work/second-check.out" 2>&1 && fail "check passed after a caller seen by the other watch"
grep -q "seen by the watch in $work/first" "$work/second-check.out" || { fail "the caller seen by the other watch was not listed"; cat "$work/second-check.out"; }

# Nothing connects: the watch passes.
port=$(free_port)
bash "$script" start "$work/quiet" / "$program" "$port" >/dev/null
bash "$script" check "$work/quiet" >"$work/quiet.out" 2>&1 || { fail "a quiet watch failed"; cat "$work/quiet.out"; }

if ((failures)); then exit 1; fi
echo "the port watch fails on a held port and on a caller it cannot name, watches through another build's watch, and passes a quiet run"
