#!/usr/bin/env python3
"""Prints the round-trip benchmark's table from its JSON lines (one a run):
round trips per second of each program, the median over the rounds, the
ratio of each program's median to the floor's, and the median of the
per-round ratios; the CPU time per call (user + system of all the program's processes, clock
ticks of 10 ms); then the one-minute load average seen during the runs."""
import json
import statistics
import sys
from collections import defaultdict


def main(path):
    rate = defaultdict(dict)  # program -> round -> round trips/s
    cpu = defaultdict(dict)  # program -> round -> CPU microseconds per call
    loads = []
    for line in open(path):
        run = json.loads(line)
        rate[run["program"]][run["round"]] = run["count"] / run["ms"] * 1000
        cpu[run["program"]][run["round"]] = run["cpu_ticks"] * 10000 / run["count"]
        loads += run["load"]
    floor = rate.pop("floor")
    print(f"median of {len(floor)} alternating rounds; load average (1 min) "
          f"{min(loads):.2f} to {max(loads):.2f}, median {statistics.median(loads):.2f}")
    print()
    floor_cpu = statistics.median(cpu["floor"].values())
    print("| program | round trips/s | floor round trips/s | ratio | ratio per round | per-round ratios "
          "| CPU µs/call | floor CPU µs/call |")
    print("|---|---:|---:|---:|---:|---|---:|---:|")
    for program, rounds in rate.items():
        both = sorted(set(rounds) & set(floor))
        ratios = [rounds[r] / floor[r] for r in both]
        shell_median = statistics.median(rounds.values())
        floor_median = statistics.median(floor.values())
        print(f"| {program} | {shell_median:.0f} | {floor_median:.0f} | {shell_median / floor_median:.2f} "
              f"| {statistics.median(ratios):.2f} | {' '.join(f'{x:.2f}' for x in ratios)} "
              f"| {statistics.median(cpu[program].values()):.0f} | {floor_cpu:.0f} |")


if __name__ == "__main__":
    main(sys.argv[1])
