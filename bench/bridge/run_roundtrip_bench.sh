#!/usr/bin/env bash
# The round-trip benchmark on Qt WebEngine: a Command that answers at once
# against the bare round trip of a page and a QWebChannel.
#   - the shell: a local page on the app protocol (pages/roundtrip.html, from
#     an Asset Table) with every script the shell injects, making sequential
#     awaited plugin:app|version calls through the bridge's global;
#   - the floor (quorva_bridge_qt_channel_floor): a bare web view loading
#     pages/roundtrip_channel.html over loopback http, which makes sequential
#     awaited calls of one QWebChannel object's method through the channel's
#     own client script; the method answers at once.
# Each run makes WARMUP calls (200), then times COUNT calls (2000) and reads
# the CPU time each thread of all its processes spent on them (thread_cpu.py). The
# programs alternate, which goes first changing from round to round, for
# ROUNDS rounds (5); the one-minute load average is recorded with each run.
# Beside them runs the same floor with its page on the local page scheme
# ("scheme-floor"), and the same-wire floor on the shell's own page
# ("wire-floor", the shell's scripts without its native checks), and the
# same floor with its channel in a script world of its own, reached across the
# worlds as the shell's page glue reaches its channel ("hop-floor"). The table
# gives the medians, the ratio of the medians and the median of each round's
# ratio.
#   bench/bridge/run_roundtrip_bench.sh [BUILD_DIR]    (default build/bench)
# OTHER_SHELLS="name=path ..." runs more builds of the test shell in the same
# rounds (a copy kept from before a change, say); KEEP_RESULTS=FILE keeps the
# raw JSON lines; PROFILE_SHELL / PROFILE_FLOOR put a command in front of
# either program (perf record ... --, say).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
engine=$(sed -n 's/^QUORVA_ENGINE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$engine" = qtwebengine ] || { echo "$build: the round-trip benchmark needs a qtwebengine build" >&2; exit 2; }
declare -A programs=([shell]="$build/bench/bridge/quorva_bridge_bench_shell"
                     [floor]="$build/bench/bridge/quorva_bridge_qt_channel_floor")
names="floor shell"
# The same bare floor with its page on the local page scheme instead of http
# (NO_SCHEME_FLOOR=1 leaves it out): what the page's origin alone costs.
[ -n "${NO_SCHEME_FLOOR:-}" ] || { programs[scheme-floor]=${programs[floor]}; names+=" scheme-floor"; }
# The same-wire floor (quorva_bridge_qt_floor) on the shell's page: the shell's
# injected scripts and glue, answered natively with no checks (NO_WIRE_FLOOR=1
# leaves it out): what the page side costs apart from the shell's native work.
[ -n "${NO_WIRE_FLOOR:-}" ] || { programs[wire-floor]="$build/bench/bridge/quorva_bridge_qt_floor"; names+=" wire-floor"; }
# The hop floor (NO_HOP_FLOOR=1 leaves it out): the bare floor with its channel
# in a script world of its own, each call crossing to it and back as the
# shell's page glue crosses: what that crossing alone costs.
[ -n "${NO_HOP_FLOOR:-}" ] || { programs[hop-floor]=${programs[floor]}; names+=" hop-floor"; }
for entry in ${OTHER_SHELLS:-}; do programs[${entry%%=*}]=${entry#*=}; names+=" ${entry%%=*}"; done
for name in $names; do
  [ -x "${programs[$name]}" ] || { echo "missing program: ${programs[$name]}" >&2; exit 2; }
done
pages="$here/pages"
WARMUP=${WARMUP:-200}
COUNT=${COUNT:-2000}
ROUNDS=${ROUNDS:-5}

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=../../scripts/lib/desktop.sh
  source "$root/scripts/lib/desktop.sh"
  desktop_up >/dev/null
  trap desktop_down EXIT
fi

work=$(mktemp -d /tmp/quorva-roundtrip.XXXXXX)
results="$work/results.jsonl"

run_one() {  # run_one <name> <round>
  local name=$1 round=$2 in="$work/in" out="$work/out.$1"
  rm -f "$in"; mkfifo "$in"; : >"$out"
  if [ "$name" = floor ]; then
    ${PROFILE_FLOOR:-} "${programs[$name]}" --pages "$pages" <"$in" >"$out" 2>"$out.err" &
  elif [ "$name" = wire-floor ]; then
    "${programs[$name]}" --pages "$pages" --page roundtrip.html <"$in" >"$out" 2>"$out.err" &
  elif [ "$name" = hop-floor ]; then
    "${programs[$name]}" --pages "$pages" --world 1 --hop --page roundtrip_hop.html <"$in" >"$out" 2>"$out.err" &
  elif [ "$name" = scheme-floor ]; then
    "${programs[$name]}" --pages "$pages" --scheme <"$in" >"$out" 2>"$out.err" &
  else
    ${PROFILE_SHELL:-} "${programs[$name]}" --start-url roundtrip.html --assets-dir "$pages" <"$in" >"$out" 2>"$out.err" &
  fi
  local pid=$! i
  exec 3>"$in"
  wait_line() {  # wait_line <pattern> <seconds>
    for ((i = 0; i < $2 * 20; i++)); do
      grep -q -- "$1" "$out" && return 0
      sleep 0.05
    done
    echo "timed out waiting for $1 in $name" >&2
    return 1
  }
  wait_line '"tag":"loaded"' 30
  echo "eval runRoundTrip('warm', 0, $WARMUP)" >&3
  wait_line '"tag":"warm"' 300
  local load_before load_after threads
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/python3 "$here/thread_cpu.py" snapshot "$pid" >"$work/threads.before"
  echo "eval runRoundTrip('version', 0, $COUNT)" >&3
  wait_line '"tag":"version"' 300
  /usr/bin/python3 "$here/thread_cpu.py" snapshot "$pid" >"$work/threads.after"
  threads=$(/usr/bin/python3 "$here/thread_cpu.py" diff "$work/threads.before" "$work/threads.after")
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  grep '"tag":"version"' "$out" | sed 's/^page //' |
    sed "s/^{/{\"round\":$round,\"program\":\"$name\",\"load\":[$load_before,$load_after],\"threads\":$threads,/" >>"$results"
  echo "exit 0" >&3
  exec 3>&-
  wait "$pid" || true
}

for ((round = 1; round <= ROUNDS; round++)); do
  if ((round % 2)); then order=$names; else order=$(echo "$names" | tr ' ' '\n' | tac | tr '\n' ' '); fi
  for name in $order; do run_one "$name" "$round"; done
done

if [ -n "${KEEP_RESULTS:-}" ]; then cp "$results" "$KEEP_RESULTS"; fi
/usr/bin/python3 "$here/roundtrip_table.py" "$results"
rm -rf "$work"
