#!/usr/bin/env python3
"""Prints the bridge benchmark's table from the results run_bridge_bench.sh
collects: each figure is the median over the rounds of the shell and of its floor."""
import json
import os
import statistics
import sys

rows = [json.loads(line) for line in open(sys.argv[1])]


def runs(program, transport, tag):
    return [r for r in rows if r["program"] == program and r["transport"] == transport and r["tag"] == tag]


def median(values):
    return statistics.median(values) if values else 0


def rate(program, transport, tag, per):
    found = runs(program, transport, tag)
    if per == "calls":
        return median([r["count"] / r["ms"] * 1000 for r in found])
    return median([r["bytes"] / r["ms"] / 1000 for r in found])


def rss(program, transport, key):
    return median([r[key] / 1024 for r in runs(program, transport, "chan-bytes") if key in r])


def value(r, per):
    return r["count"] / r["ms"] * 1000 if per == "calls" else r["bytes"] / r["ms"] / 1000


def paired(program, transport, tag, per, other="floor"):
    """The median over the rounds of each round's ratio: a program and its floor
    run one after the other, so their ratio carries less of the machine's drift."""
    floor = {r["round"]: value(r, per) for r in runs(other, transport, tag)}
    ratios = [value(r, per) / floor[r["round"]] for r in runs(program, transport, tag) if floor.get(r["round"])]
    return median(ratios)


LABELS = [
    ("null", "round trips/s, event Command run as a task, answers null"),
    ("version", "round trips/s, plugin:app|version, answers on delivery"),
    ("inflight32", "calls/s, plugin:app|version, 32 in flight"),
    ("64KiB", "MB/s, 64 KiB JSON object replies"),
    ("1MiB", "MB/s, 1 MiB JSON object replies"),
    ("chan-json", "messages/s, Channel of {count:,} 1 KiB JSON messages"),
    ("chan-bytes", "messages/s, Channel of {count:,} 1 KiB byte messages (fetched)"),
]
engine = rows[0].get("engine", "webkitgtk") if rows else "webkitgtk"
# The process that runs the page: WebKit's web process, or Qt WebEngine's renderer.
WEB_PROCESS = {"webkitgtk": "web process", "qtwebengine": "renderer process"}.get(engine, "web process")
transports = [t for t in ("scheme", "message") if any(r["transport"] == t for r in rows)]
print(f"{engine}: median of {len({r['round'] for r in rows})} alternating rounds\n")
print("| transport | row | shell | floor | ratio | ratio per round |")
print("|---|---|---:|---:|---:|---:|")
for transport in transports:
    for tag, label in LABELS:
        per = "bytes" if tag in ("64KiB", "1MiB") else "calls"
        if not runs("shell", transport, tag) and not runs("floor", transport, tag):
            continue  # a row left out of this run
        s, f = rate("shell", transport, tag, per), rate("floor", transport, tag, per)
        extra = ""
        if tag.startswith("chan"):
            sm, fm = rate("shell", transport, tag, "bytes"), rate("floor", transport, tag, "bytes")
            extra = f" ({sm:.1f} vs {fm:.1f} MB/s)"
        count = max((r["count"] for r in runs("shell", transport, tag)), default=0)
        print(f"| {transport} | {tag}: {label.format(count=count)}{extra} | {s:.1f} | {f:.1f} | {s / f if f else 0:.2f} "
              f"| {paired('shell', transport, tag, per):.2f} |")
    for program in sorted({r["program"] for r in rows} - {"shell", "floor", "plain", "raw"}):
        # Other builds of the shell run in the same rounds.
        for tag, label in LABELS:
            per = "bytes" if tag in ("64KiB", "1MiB") else "calls"
            if not runs(program, transport, tag):
                continue
            p, f = rate(program, transport, tag, per), rate("floor", transport, tag, per)
            print(f"| {transport} | {tag}: {program} against the floor | {p:.1f} | {f:.1f} | {p / f if f else 0:.2f} "
                  f"| {paired(program, transport, tag, per):.2f} |")
            if tag == "version" and runs("raw", transport, tag):
                r = rate("raw", transport, tag, per)
                print(f"| {transport} | {tag}: {program} against the raw floor | {p:.1f} | {r:.1f} "
                      f"| {p / r if r else 0:.2f} | {paired(program, transport, tag, per, 'raw'):.2f} |")
    if runs("raw", transport, "version"):
        # The raw floor: no page scripts, a plain fetch() or message, a one-line reply.
        r = rate("raw", transport, "version", "calls")
        for program, name in (("shell", "shell"), ("floor", "same-wire floor")):
            p = rate(program, transport, "version", "calls")
            print(f"| {transport} | version: {name} against the raw floor, round trips/s | {p:.1f} | {r:.1f} "
                  f"| {p / r if r else 0:.2f} | {paired(program, transport, 'version', 'calls', 'raw'):.2f} |")
    for key, label in (("web_rss_kib", f"{WEB_PROCESS} RSS (MiB) after all rows"),
                       ("ui_rss_kib", "UI process RSS (MiB) after all rows"),
                       ("helpers_rss_kib", "all helper processes' RSS summed (MiB) after all rows")):
        if not any(key in r for r in rows):
            continue  # results kept before the figure was taken
        s, f = rss("shell", transport, key), rss("floor", transport, key)
        if not s and not f:
            continue  # the Channel rows, after which memory is read, did not run
        print(f"| {transport} | {label} | {s:.0f} | {f:.0f} | {s / f if f else 0:.2f} | |")
for tag in ("64KiB", "1MiB") if any(r["program"] == "plain" for r in rows) else ():
    p, f = rate("plain", "message", tag, "bytes"), rate("floor", "message", tag, "bytes")
    print(f"| message (extra) | {tag}: the floor's plain-literal replies against its JSON.parse form, MB/s "
          f"| {p:.1f} | {f:.1f} | {p / f if f else 0:.2f} | {paired('plain', 'message', tag, 'bytes'):.2f} |")

# CPU time per call of every process of each program, where the rows carry it:
# the work a call costs, which the machine's load changes less than the rates.
cpu_rows = [r for r in rows if "cpu_ticks" in r and r["tag"] in ("null", "version", "inflight32")]
if cpu_rows:
    ticks = os.sysconf("SC_CLK_TCK")
    programs = sorted({r["program"] for r in cpu_rows}, key=lambda p: ["raw", "floor", "shell"].index(p)
                      if p in ("raw", "floor", "shell") else 3)
    print("\nCPU per call, all processes of the program (µs), median over the rounds\n")
    print("| transport | row | " + " | ".join(programs) + " |")
    print("|---|---|" + "---:|" * len(programs))
    for transport in transports:
        for tag in ("null", "version", "inflight32"):
            cells = []
            for program in programs:
                found = [r["cpu_ticks"] / ticks / r["count"] * 1e6 for r in runs(program, transport, tag)
                         if "cpu_ticks" in r]
                cells.append(f"{median(found):.0f}" if found else "")
            if any(cells):
                print(f"| {transport} | {tag} | " + " | ".join(cells) + " |")
