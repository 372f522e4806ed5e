#!/usr/bin/env python3
"""CPU time of a program's threads, for the round-trip benchmark.

  thread_cpu.py snapshot PID       prints every thread of PID and of all its
                                   descendants, one a line: key, name, ticks
  thread_cpu.py diff BEFORE AFTER  prints a JSON object: the clock ticks each
                                   kind of thread spent between two snapshots

A thread's kind is "ui-main" for the program's own main thread,
"renderer-main" for the main thread of a web content process (a process
started with --type=renderer), else the thread's name (the engine's IO
threads, its thread pool, ...)."""
import json
import os
import sys
from collections import Counter


def processes(root):
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    for pid in parent:
        p = pid
        while p in parent and p != root and p > 1:
            p = parent[p]
        if p == root:
            yield pid


def snapshot(root):
    for pid in processes(root):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                renderer = b"--type=renderer" in f.read()
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat.rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])  # utime, stime
            if int(tid) == pid and pid == root:
                name = "ui-main"
            elif int(tid) == pid and renderer:
                name = "renderer-main"
            print(f"{pid}:{tid}", name.replace(" ", "_"), ticks)


def diff(before_path, after_path):
    before = {}
    for line in open(before_path):
        key, _, ticks = line.split()
        before[key] = int(ticks)
    spent = Counter()
    for line in open(after_path):
        key, name, ticks = line.split()
        spent[name] += int(ticks) - before.get(key, 0)
    print(json.dumps({name: ticks for name, ticks in spent.items() if ticks}, separators=(",", ":")))


if __name__ == "__main__":
    if sys.argv[1] == "snapshot":
        snapshot(int(sys.argv[2]))
    else:
        diff(sys.argv[2], sys.argv[3])
