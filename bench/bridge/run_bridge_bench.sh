#!/usr/bin/env bash
# The end-to-end invoke benchmark. For each transport (the scheme, and the
# message transport on a page whose policy blocks the scheme) it runs, in the
# shell and in the bare GTK + WebKitGTK floor, sequential awaited round trips of
# a Command answering null, 64 KiB and 1 MiB, then reads the web process's RSS.
#   bench/bridge/run_bridge_bench.sh [BUILD_DIR]      (default build/bench: cmake --preset bench && cmake --build --preset bench)
# Brings up the headless desktop itself when there is no DISPLAY.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
shell_bin="$build/bench/bridge/quorva_bridge_bench_shell"
floor_bin="$build/bench/bridge/quorva_bridge_floor"
pages="$here/pages"
NULL_COUNT=${NULL_COUNT:-2000}
K64_COUNT=${K64_COUNT:-500}
M1_COUNT=${M1_COUNT:-200}

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=../../scripts/lib/desktop.sh
  source "$root/scripts/lib/desktop.sh"
  desktop_up >/dev/null
  trap desktop_down EXIT
fi

work=$(mktemp -d /tmp/quorva-bench.XXXXXX)
results="$work/results.jsonl"

# run_one <program> <transport> <page>
run_one() {
  local program=$1 transport=$2 page=$3
  local in="$work/in" out="$work/out.$program.$transport"
  rm -f "$in"; mkfifo "$in"
  if [ "$program" = shell ]; then
    "$shell_bin" --start-url "$page" --assets-dir "$pages" <"$in" >"$out" 2>"$out.err" &
  else
    "$floor_bin" --pages "$pages" --page "$page" <"$in" >"$out" 2>"$out.err" &
  fi
  local pid=$!
  exec 3>"$in"
  wait_line() {  # wait_line <pattern> <seconds>
    local i
    for ((i = 0; i < $2 * 20; i++)); do
      grep -q -- "$1" "$out" && return 0
      sleep 0.05
    done
    echo "timed out waiting for $1 in $program/$transport" >&2
    return 1
  }
  wait_line '"tag":"loaded"' 30
  local case count size first queued=0
  for case in "null $NULL_COUNT 0" "64KiB $K64_COUNT 65536" "1MiB $M1_COUNT 1048576"; do
    read -r name count size <<<"$case"
    first=0
    if [ "$size" != 0 ]; then
      echo "queue $count json $size" >&3
      queued=$((queued + 1))
      local i
      for ((i = 0; i < 600; i++)); do
        [ "$(grep -c '^queued' "$out")" -ge "$queued" ] && break
        sleep 0.05
      done
      first=$(grep '^queued' "$out" | sed -n "${queued}p" | awk '{print $2}')
    fi
    echo "eval runBench('$name', '$([ "$size" = 0 ] && echo null || echo fetch)', $count, $first)" >&3
    wait_line "\"tag\":\"$name\"" 600
  done
  local web rss
  web=$(pgrep -P "$pid" -f WebKitWebProcess | head -1 || true)
  rss=$(awk '/VmRSS/{print $2}' "/proc/$web/status" 2>/dev/null || echo 0)
  grep '^page ' "$out" | sed 's/^page //' | grep -v '"loaded"' |
    sed "s/^{/{\"program\":\"$program\",\"transport\":\"$transport\",\"web_rss_kib\":$rss,/" >>"$results"
  echo "exit 0" >&3
  exec 3>&-
  wait "$pid" || true
}

# Two rounds, floor and shell alternating, so that load from elsewhere on the
# machine weighs on both; the faster round of each counts.
for round in 1 2; do
  for transport in scheme message; do
    page=bench.html
    [ "$transport" = message ] && page=bench_message.html
    run_one floor "$transport" "$page"
    run_one shell "$transport" "$page"
  done
done

/usr/bin/python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
def get(program, transport, tag):
    found = [r for r in rows if r["program"] == program and r["transport"] == transport and r["tag"] == tag]
    return min(found, key=lambda r: r["ms"]) if found else None
print(f"{'transport':9} {'case':6} {'shell rt/s':>11} {'floor rt/s':>11} {'ratio':>6} {'shell MB/s':>11} {'floor MB/s':>11} {'ratio':>6}")
for transport in ("scheme", "message"):
    for tag in ("null", "64KiB", "1MiB"):
        s, f = get("shell", transport, tag), get("floor", transport, tag)
        if not s or not f:
            print(transport, tag, "missing"); continue
        srt, frt = s["count"] / s["ms"] * 1000, f["count"] / f["ms"] * 1000
        smb, fmb = s["bytes"] / s["ms"] / 1000, f["bytes"] / f["ms"] / 1000
        mb = f"{smb:11.1f} {fmb:11.1f} {smb / fmb if fmb else 0:6.2f}" if tag != "null" else f"{'-':>11} {'-':>11} {'-':>6}"
        print(f"{transport:9} {tag:6} {srt:11.0f} {frt:11.0f} {srt / frt:6.2f} {mb}")
    s, f = get("shell", transport, "1MiB"), get("floor", transport, "1MiB")
    if s and f:
        print(f"{transport:9} web process RSS after the 1 MiB replies: shell {s['web_rss_kib'] / 1024:.0f} MiB, "
              f"floor {f['web_rss_kib'] / 1024:.0f} MiB, ratio {s['web_rss_kib'] / max(f['web_rss_kib'], 1):.2f}")
PY
rm -rf "$work"
