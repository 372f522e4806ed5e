#!/usr/bin/python3
"""A screen share into the page, end to end, in the Qt WebEngine shell.

The shell (the test shell of BUILD_DIR: the real start-up, with the page of
bench/share/pages from an Asset Table) calls getDisplayMedia() and reads every
frame of the track it gets, reporting each one's timestamp. Two routes, in
alternating order each round:

  portal  the session says it is Wayland's: the shell's own route, through a
          test ScreenCast portal that picks a PipeWire producer of 1920x1080
          frames at 30 a second, read by the shell and handed to the page;
  x11     the engine's own capture of the 1920x1080 X screen (the floor).

For each: frames delivered a second; for the portal route the delay from the
shell's capture time (the frame's timestamp, when the PipeWire buffer reached
the shell) to the page having the frame from its track (the page's own clock,
brought to the same clock), median and 95th percentile; CPU time of the shell's processes (all of its tree) per
delivered frame; their summed RSS at the end.

With --minutes M, one portal share runs for M minutes instead, and the summed
RSS is printed each 30 s.

    bench/share/page_bench.py BUILD_DIR [--seconds 20] [--rounds 3] [--minutes 0]
"""
import argparse
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "lib"))
import proc_tree  # noqa: E402


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


class Child:
    """A process whose stdout lines are read, each with the time it was read."""

    def __init__(self, argv, env=None, stdin=True):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1,
                                     start_new_session=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((now_us(), line.rstrip("\n")))
        self.lines.put((now_us(), None))

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                _, line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            if line.startswith(prefix):
                return line
        raise RuntimeError(f"no line starting with {prefix!r} within {timeout} s")

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(self.proc.pid, signal.SIGKILL)


def page_report(shell, tag, timeout):
    end = time.monotonic() + timeout
    while True:
        line = shell.wait_for("page ", max(0.01, end - time.monotonic()))
        value = json.loads(line[5:])
        if value.get("tag") == tag:
            return value


def tree_cpu_ms(pid):
    return sum(p["cpu_ms"] for p in proc_tree.process_tree(pid, pss=False).values())


def cpu_by_role(pid):
    roles = {}
    for p in proc_tree.process_tree(pid, pss=False).values():
        roles[p["role"]] = roles.get(p["role"], 0.0) + p["cpu_ms"]
    return roles


def tree_rss_kib(pid):
    return sum(p["rss_kb"] for p in proc_tree.process_tree(pid, pss=False).values())


def start_shell(build, pages, route, work):
    env = dict(os.environ, XDG_DATA_HOME=f"{work}/data", XDG_CACHE_HOME=f"{work}/cache")
    env.pop("XDG_SESSION_TYPE", None)
    env.pop("WAYLAND_DISPLAY", None)
    if route == "portal":
        env["XDG_SESSION_TYPE"] = "wayland"
    shell = Child([f"{build}/tests/integration/quorva_test_shell", "--start-url", "index.html", "--assets-dir", pages],
                  env=env)
    page_report(shell, "loaded", 60)
    shell.send("eval start()")
    started = page_report(shell, "started", 30)
    if "error" in started:
        raise RuntimeError(f"{route}: the share did not start: {started}")
    return shell


def measure(shell, seconds, warmup=3.0):
    """Frames read for `seconds` after `warmup`: (frames a second, delays in ms, CPU ms a frame)."""
    end_warmup = time.monotonic() + warmup
    frames, delays, cpu_before, start = 0, [], 0.0, None
    while True:
        try:
            read_at, line = shell.lines.get(timeout=1)
        except queue.Empty:
            if start and time.monotonic() - start >= seconds:
                break
            continue
        if line is None:
            raise RuntimeError("the shell ended")
        if time.monotonic() < end_warmup or not line.startswith("page "):
            continue
        if start is None:
            start = time.monotonic()
            cpu_before = tree_cpu_ms(shell.proc.pid)
            roles_before = cpu_by_role(shell.proc.pid)
        value = json.loads(line[5:])
        if value.get("tag") != "frame":
            continue
        frames += 1
        # The frame's capture time is of the monotonic clock, the page's of
        # the wall clock: the page's time is brought to the monotonic clock.
        offset_ms = (time.clock_gettime_ns(time.CLOCK_REALTIME) - time.clock_gettime_ns(time.CLOCK_MONOTONIC)) / 1e6
        delays.append(value["at"] - offset_ms - value["ts"] / 1000)
        if time.monotonic() - start >= seconds:
            break
    elapsed = time.monotonic() - start
    cpu = tree_cpu_ms(shell.proc.pid) - cpu_before
    roles = {role: (ms - roles_before.get(role, 0.0)) / max(frames, 1)
             for role, ms in cpu_by_role(shell.proc.pid).items()}
    measure.roles = ", ".join(f"{role} {ms:.1f}" for role, ms in sorted(roles.items(), key=lambda r: -r[1]) if ms >= 0.5)
    return frames / elapsed, delays, cpu / max(frames, 1)


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--minutes", type=float, default=0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    pages = os.path.join(ROOT, "bench", "share", "pages")

    work = tempfile.mkdtemp(prefix="quorva-page-share-")
    os.chmod(work, 0o700)
    children = []
    try:
        env = os.environ
        env["XDG_RUNTIME_DIR"] = work
        env["PIPEWIRE_CONFIG_DIR"] = "/usr/share/pipewire"
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={work}/bus"
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp", "-noreset"], pass_fds=[write_fd], stderr=subprocess.DEVNULL)
        os.close(write_fd)
        env["DISPLAY"] = ":" + os.read(read_fd, 32).decode().split()[0]
        children.append(xvfb)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", f"--address={env['DBUS_SESSION_BUS_ADDRESS']}",
                              "--print-pid=1"], capture_output=True, text=True, check=True)
        bus_pid = int(bus.stdout.split()[0])
        pipewire = Child(["/usr/bin/pipewire"], stdin=False)
        children.append(pipewire)
        for _ in range(200):
            if os.path.exists(f"{work}/pipewire-0"):
                break
            time.sleep(0.05)
        children.append(Child(["/usr/bin/wireplumber"], stdin=False))
        producer = Child([f"{build}/tests/integration/share/quorva_screen_producer", "BGRx", "1920", "1080"])
        children.append(producer)
        node = producer.wait_for("node ", 10).split()[1]
        portal = Child(["/usr/bin/python3", os.path.join(ROOT, "tests/integration/share/test_screencast_portal.py"),
                        "--node", node])
        children.append(portal)
        portal.wait_for("ready", 10)

        load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
        print(f"load before: {load()}", flush=True)
        if args.minutes:
            shell = start_shell(build, pages, "portal", work)
            try:
                end = time.monotonic() + args.minutes * 60
                while time.monotonic() < end:
                    rate, delays, cpu = measure(shell, 30, warmup=0)
                    print(f"t={args.minutes * 60 - (end - time.monotonic()):5.0f} s  {rate:5.1f} fps  "
                          f"RSS {tree_rss_kib(shell.proc.pid) / 1024:.0f} MiB", flush=True)
            finally:
                shell.send("exit 0")
                shell.stop()
        else:
            for r in range(args.rounds):
                for route in (("portal", "x11") if r % 2 == 0 else ("x11", "portal")):
                    shell = start_shell(build, pages, route, work)
                    try:
                        rate, delays, cpu = measure(shell, args.seconds)
                        rss = tree_rss_kib(shell.proc.pid) / 1024
                    finally:
                        shell.send("exit 0")
                        shell.stop()
                    delay = (f"delay median {statistics.median(delays):.1f} ms p95 {p95(delays):.1f} ms"
                             if route == "portal" else "delay -")
                    print(f"round {r + 1} {route:6}: {rate:5.1f} fps  {delay}  CPU {cpu:.1f} ms/frame  "
                          f"RSS {rss:.0f} MiB  (ms/frame by process: {measure.roles})", flush=True)
        print(f"load after: {load()}", flush=True)
    finally:
        for child in reversed(children):
            if isinstance(child, Child):
                child.stop()
            else:
                child.terminate()
        try:
            os.kill(bus_pid, signal.SIGTERM)
        except (NameError, ProcessLookupError):
            pass
        time.sleep(0.3)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
