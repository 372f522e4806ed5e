#!/usr/bin/env bash
# The end-to-end bridge benchmark. For each transport (the scheme, and the
# message transport on a page whose policy blocks the scheme) it runs, in the
# shell and in the bare floor of the build's engine that sends the same wire
# form, the rows listed in bench/README.md: sequential round trips of a task
# Command answering null, of plugin:app|version (answers on delivery), 32
# calls in flight, 64 KiB and 1 MiB JSON replies, Channel streams of 1 KiB
# JSON and byte messages; then it reads the processes' RSS. The floor runs
# once more on the message transport with plain-literal replies (an extra row).
# The raw floor (the floor program with --raw: no page scripts, a plain fetch()
# or a plain message and a one-line reply) runs the version row beside them,
# so that the table can set the real Command against both floors.
#   bench/bridge/run_bridge_bench.sh [BUILD_DIR]      (default build/bench: cmake --preset bench && cmake --build --preset bench)
# The engine is the build folder's QUORVA_ENGINE: on webkitgtk the floor is
# quorva_bridge_floor (GTK + WebKitGTK) and both transports run; on
# qtwebengine it is quorva_bridge_qt_floor (Qt WebEngine, raw web-channel
# messages) and only the message transport runs by default. Built against Qt
# WebEngine 6.7 or later, TRANSPORTS="scheme message" runs both there: the
# shell then sends every call to the scheme first (--scheme-transport all,
# where it would send only byte-carrying calls), as the floor does, and the
# message page's policy sends both back to messages.
# Brings up the headless desktop itself when there is no DISPLAY.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
# SHELL_BIN runs another build of the test shell; OTHER_SHELLS="name=path ..."
# runs more builds of it (copies kept from before a change, say) in the same
# rounds, each reported under its name.
shell_bin=${SHELL_BIN:-"$build/bench/bridge/quorva_bridge_bench_shell"}
declare -A other_shells=()
for entry in ${OTHER_SHELLS:-}; do other_shells[${entry%%=*}]=${entry#*=}; done
engine=$(sed -n 's/^QUORVA_ENGINE:[A-Z]*=//p' "$build/CMakeCache.txt")
case $engine in
  webkitgtk) floor_bin="$build/bench/bridge/quorva_bridge_floor"; default_transports="scheme message" ;;
  qtwebengine) floor_bin="$build/bench/bridge/quorva_bridge_qt_floor"; default_transports="message" ;;
  *) echo "$build: no build of a known engine (QUORVA_ENGINE is '$engine')" >&2; exit 2 ;;
esac
# On Qt WebEngine the shell picks the transport per call; for the scheme rows
# it sends every call there, as WebKitGTK's shell does.
shell_args=()
if [ "$engine" = qtwebengine ] && [[ " ${TRANSPORTS:-} " == *" scheme "* ]]; then shell_args=(--scheme-transport all); fi
for program in "$shell_bin" "$floor_bin"; do
  [ -x "$program" ] || { echo "missing program: $program" >&2; exit 2; }
done
pages="$here/pages"
NULL_COUNT=${NULL_COUNT:-2000}
K64_COUNT=${K64_COUNT:-500}
M1_COUNT=${M1_COUNT:-100}
INFLIGHT_COUNT=${INFLIGHT_COUNT:-4000}
CHANNEL_COUNT=${CHANNEL_COUNT:-10000}
ROUNDS=${ROUNDS:-5}
# The rows to run, by name (the Channel rows are chan-json and chan-bytes).
ROW_SET=${ROW_SET:-null version inflight32 64KiB 1MiB chan-json chan-bytes}
wanted() { [[ " $ROW_SET " == *" $1 "* ]]; }

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=../../scripts/lib/desktop.sh
  source "$root/scripts/lib/desktop.sh"
  desktop_up >/dev/null
  trap desktop_down EXIT
fi

work=$(mktemp -d /tmp/quorva-bench.XXXXXX)
results="$work/results.jsonl"

# tree_rss <pid>: the VmRSS in KiB of the process, of its web process (WebKit's
# web process, or Qt WebEngine's renderers, which are children of its zygote)
# and of all its descendants summed.
tree_rss() {
  ps -e -o pid=,ppid=,rss=,args= | awk -v root="$1" '
    { rss[$1] = $3; parent[$1] = $2; web[$1] = ($4 ~ /WebKitWebProcess/ || $0 ~ /--type=renderer/) }
    END {
      n = 0
      for (p in parent) if (p != root) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) { all += rss[p]; if (web[p]) w += rss[p] } }
      printf "%d %d %d\n", rss[root], w, all
    }'
}

# tree_cpu <pid>: user + system CPU time in clock ticks of the process and all
# its descendants (the web and network processes, or the zygotes and renderer).
tree_cpu() {
  local pids p total=0 stat rest
  pids=$(ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 } END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root || p == root) print p } }')
  for p in $pids; do
    stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    rest=${stat##*) }
    # Fields after the name: state is 1, utime 12, stime 13.
    set -- $rest
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}

# run_one <program> <transport> <page>; program is shell, floor, plain (the
# floor with plain-literal replies) or raw (the raw floor, version row only).
run_one() {
  local program=$1 transport=$2 page=$3
  local in="$work/in" out="$work/out.$program.$transport"
  rm -f "$in"; mkfifo "$in"; : >"$out"
  case $program in
    shell) ${PROFILE_SHELL:-} "$shell_bin" --start-url "$page" --assets-dir "$pages" "${shell_args[@]}" <"$in" >"$out" 2>"$out.err" & ;;
    floor) ${PROFILE_FLOOR:-} "$floor_bin" --pages "$pages" --page "$page" <"$in" >"$out" 2>"$out.err" & ;;
    plain) "$floor_bin" --pages "$pages" --page "$page" --plain-literal <"$in" >"$out" 2>"$out.err" & ;;
    raw) "$floor_bin" --pages "$pages" --page "$page" --raw <"$in" >"$out" 2>"$out.err" & ;;
    *) "${other_shells[$program]}" --start-url "$page" --assets-dir "$pages" "${shell_args[@]}" <"$in" >"$out" 2>"$out.err" & ;;
  esac
  local pid=$!
  exec 3>"$in"
  wait_line() {  # wait_line <pattern> <seconds> [count]
    local i
    for ((i = 0; i < $2 * 20; i++)); do
      [ "$(grep -c -- "$1" "$out")" -ge "${3:-1}" ] && return 0
      sleep 0.05
    done
    echo "timed out waiting for $1 in $program/$transport" >&2
    return 1
  }
  wait_line '"tag":"loaded"' 30
  local name kind count size inflight first queued=0 armed=0 i
  local -A cpu_ticks=()
  while read -r name kind count size inflight; do
    wanted "$name" || continue
    [ "$program" != raw ] || [ "$name" = version ] || continue
    first=0
    if [ "$size" != 0 ]; then
      echo "queue $count object $size" >&3
      queued=$((queued + 1))
      wait_line '^queued' 30 "$queued"
      first=$(grep '^queued' "$out" | sed -n "${queued}p" | awk '{print $2}')
    fi
    local cpu_before
    cpu_before=$(tree_cpu "$pid")
    echo "eval runBench('$name', '$kind', $count, $first, $inflight)" >&3
    wait_line "\"tag\":\"$name\"" 600
    cpu_ticks[$name]=$(($(tree_cpu "$pid") - cpu_before))
  done <<ROWS
null null $NULL_COUNT 0 1
version version $NULL_COUNT 0 1
inflight32 version $INFLIGHT_COUNT 0 32
64KiB fetch $K64_COUNT 65536 1
1MiB fetch $M1_COUNT 1048576 1
ROWS
  for kind in json bytes; do
    { wanted "chan-$kind" && [ "$program" != raw ]; } || continue
    echo "eval armChannel('chan-$kind', $CHANNEL_COUNT)" >&3
    armed=$((armed + 1))
    wait_line '"tag":"armed"' 30 "$armed"
    local channel
    channel=$(grep '"tag":"armed"' "$out" | sed -n "${armed}p" | sed 's/.*"channel":\([0-9]*\).*/\1/')
    { printf 'channel %s' "$channel"; for ((i = 0; i < CHANNEL_COUNT; i++)); do printf ' %s 1024' "$kind"; done; echo; } >&3
    # Ten thousand fetches in flight at once draw 20,000 random callback ids:
    # about one stream in twenty loses a reply to an id collision and never
    # completes. That run's row is left out rather than stopping the benchmark.
    wait_line "\"tag\":\"chan-$kind\"" 60 || echo "$program/$transport chan-$kind left out" >&2
  done
  local rss ui helpers
  read -r ui rss helpers < <(tree_rss "$pid")
  # Each row's CPU time (all of the program's processes, clock ticks), with its figures.
  local cpu_sed=""
  for name in "${!cpu_ticks[@]}"; do cpu_sed+="/\"tag\":\"$name\"/s/^{/{\"cpu_ticks\":${cpu_ticks[$name]},/;"; done
  grep '^page ' "$out" | sed 's/^page //' | grep -v '"loaded"\|"armed"' | sed "$cpu_sed" |
    sed "s/^{/{\"round\":$round,\"engine\":\"$engine\",\"program\":\"$program\",\"transport\":\"$transport\",\"web_rss_kib\":$rss,\"ui_rss_kib\":$ui,\"helpers_rss_kib\":$helpers,/" >>"$results"
  echo "exit 0" >&3
  exec 3>&-
  wait "$pid" || true
}

# Rounds of floor and shell alternating, so that load from elsewhere on the
# machine weighs on both; each row is the median over the rounds.
for ((round = 1; round <= ROUNDS; round++)); do
  for transport in ${TRANSPORTS:-$default_transports}; do
    page=bench.html raw_page=raw.html
    [ "$transport" = message ] && page=bench_message.html raw_page=raw_message.html
    # On Qt WebEngine the raw call is a web-channel method call answered by the
    # channel's own response; QT_RAW_PAGE=raw_message.html answers by a script.
    [ "$engine" = qtwebengine ] && raw_page=${QT_RAW_PAGE:-raw_message.html?channel}
    # Which program goes first alternates from round to round.
    if ((round % 2)); then order="raw floor shell ${!other_shells[*]}"; else order="${!other_shells[*]} shell floor raw"; fi
    for program in $order; do
      if [ "$program" = raw ]; then
        if wanted version && [ -z "${NO_RAW:-}" ]; then run_one raw "$transport" "$raw_page"; fi
      else
        run_one "$program" "$transport" "$page"
      fi
    done
  done
  if [ -z "${NO_PLAIN:-}" ] && { wanted 64KiB || wanted 1MiB; }; then run_one plain message bench_message.html; fi
done

if [ -n "${KEEP_RESULTS:-}" ]; then cp "$results" "$KEEP_RESULTS"; fi
/usr/bin/python3 "$here/bench_table.py" "$results"
rm -rf "$work"
