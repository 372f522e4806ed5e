#!/usr/bin/env python3
"""Prints the round-trip benchmark's table from its JSON lines (one a run):
round trips per second of each program, the median over the rounds, the
ratio of each program's median to the floor's, and the median of the
per-round ratios; the CPU time per call (user + system, clock ticks of 10 ms) of all the
program's threads, of the web content process's main thread, of the
program's main thread and of the engine's IO threads; then the one-minute load average seen during the runs."""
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
        threads = run["threads"]
        per_call = {name: ticks * 10000 / run["count"] for name, ticks in threads.items()}
        per_call["all"] = sum(per_call.values())
        per_call["io"] = sum(v for k, v in per_call.items() if "IOT" in k)
        cpu[run["program"]][run["round"]] = per_call
        loads += run["load"]
    floor = rate.pop("floor")
    print(f"median of {len(floor)} alternating rounds; load average (1 min) "
          f"{min(loads):.2f} to {max(loads):.2f}, median {statistics.median(loads):.2f}")
    print()
    def cpu_of(program, kind):
        return statistics.median(r.get(kind, 0) for r in cpu[program].values())

    print("| program | round trips/s | floor round trips/s | ratio | ratio per round | per-round ratios |")
    print("|---|---:|---:|---:|---:|---|")
    for program, rounds in rate.items():
        both = sorted(set(rounds) & set(floor))
        ratios = [rounds[r] / floor[r] for r in both]
        shell_median = statistics.median(rounds.values())
        floor_median = statistics.median(floor.values())
        print(f"| {program} | {shell_median:.0f} | {floor_median:.0f} | {shell_median / floor_median:.2f} "
              f"| {statistics.median(ratios):.2f} | {' '.join(f'{x:.2f}' for x in ratios)} |")
    print()
    print("CPU µs per call (median over the rounds): all threads of all processes; the web content")
    print("process's main thread; the program's own main thread; the engine's IO threads of both")
    print()
    print("| program | all | renderer main | UI main | IO threads |")
    print("|---|---:|---:|---:|---:|")
    for program in ["floor", *rate]:
        print(f"| {program} | {cpu_of(program, 'all'):.0f} | {cpu_of(program, 'renderer-main'):.0f} "
              f"| {cpu_of(program, 'ui-main'):.0f} | {cpu_of(program, 'io'):.0f} |")


if __name__ == "__main__":
    main(sys.argv[1])
