"""Drives one quorva_bridge_shell through the soak and prints the figures.

The page is driven with "eval" and reports through the test-only "test"
handler (tests/pages/bridge/bridge_test.js). Invocations go in windows of 100
concurrent calls so that a transport's 100,000 take minutes, not hours.

Before the start figures a warm-up runs every phase at WARMUP times its size
(default 1: one whole cycle; 0 leaves it out), so that one-time allocations of
the shell and WebKit and the allocator's high-water marks are in the start
figures. Figures are taken after each phase; the open file descriptors that
differ between start and end are listed by what they point to. TRIM=1 asks the
UI process's allocator to give its free memory back (malloc_trim, through gdb)
before each figure: RSS that then goes away was free, not leaked.
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

SHELL, PAGES = sys.argv[1], sys.argv[2]
INVOKES = int(os.environ.get("INVOKES", "100000"))
CHANNEL_MESSAGES = int(os.environ.get("CHANNEL_MESSAGES", "10000"))
LISTENS = int(os.environ.get("LISTENS", "1000"))
WARMUP = float(os.environ.get("WARMUP", "1"))
TRIM = os.environ.get("TRIM", "0") == "1"
if TRIM and not shutil.which("gdb"):
    raise SystemExit("soak: TRIM=1 needs gdb (apt-get install gdb)")


class Shell:
    def __init__(self, page):
        self.proc = subprocess.Popen([SHELL, "--start-url", page, "--assets-dir", PAGES], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.reports = queue.Queue()
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("page "):
                try:
                    self.reports.put(json.loads(line[5:]))
                except ValueError:
                    pass
            elif line.startswith("queue-size "):
                self.answers.put(int(line.split()[1]))

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def eval(self, script):
        self.send("eval " + " ".join(script.split()))

    def wait(self, tag, timeout=1800):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                r = self.reports.get(timeout=1)
            except queue.Empty:
                continue
            if r.get("tag") == tag:
                return r
        raise SystemExit(f"soak: no '{tag}' report within {timeout}s")

    def queue_size(self):
        self.send("queue-size")
        return self.answers.get(timeout=30)

    def web_process(self):
        out = subprocess.run(["pgrep", "-P", str(self.proc.pid), "-x", "WebKitWebProces"], capture_output=True,
                             text=True).stdout.split()
        return int(out[0]) if out else None

    def close(self):
        self.send("exit 0")
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def fd_targets(pid):
    targets = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass
    return targets


def trim(pid):
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int) malloc_trim(0)"], capture_output=True)


def figures(pid):
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return {"rss_kib": rss, "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def kind(target):
    """An fd target without its instance number: socket:[123] -> socket."""
    return target.split(":[")[0] if ":[" in target else target


def fd_change(before, after):
    """The kinds of descriptor whose count changed, with the change."""
    counts = {}
    for t in before:
        counts[kind(t)] = counts.get(kind(t), 0) - 1
    for t in after:
        counts[kind(t)] = counts.get(kind(t), 0) + 1
    return {k: v for k, v in sorted(counts.items()) if v}


INVOKE_LOOP = """(async () => {
  const bridge = window.__QUORVA_INTERNALS__; const t0 = performance.now();
  for (let done = 0; done < %d; done += 100) {
    const batch = [];
    for (let i = 0; i < 100; i++) batch.push(bridge.invoke('plugin:event|emit', {event: 'soak', payload: done + i}));
    await Promise.all(batch);
  }
  bridgeTest.report({tag: '%s', ms: performance.now() - t0});
})()"""

# Listen and unlisten as the page's event API does: the listener's callback is
# dropped from the page's Callback Registry before the shell is told.
LISTEN_LOOP = """(async () => {
  const bridge = window.__QUORVA_INTERNALS__; const t0 = performance.now();
  for (let i = 0; i < %d; i++) {
    const id = await bridgeTest.listen('never', 'soak-listen', {kind: 'Any'});
    window.__QUORVA_EVENT_PLUGIN_INTERNALS__.unregisterListener('soak-listen', id);
    await bridge.invoke('plugin:event|unlisten', {event: 'soak-listen', eventId: id});
  }
  bridgeTest.report({tag: '%s', ms: performance.now() - t0});
})()"""

# A Channel callback as the page's own Channel class would be: it counts every
# message, also the large ones that the fetch script delivers after the end
# message, and reports once all have come.
CHANNEL_SETUP = """(() => {
  const bridge = window.__QUORVA_INTERNALS__;
  let count = 0, total = -1;
  const done = () => {
    if (count === total) { bridge.unregisterCallback(id); bridgeTest.report({tag: '%s-end', count: count}); }
  };
  const id = bridge.transformCallback((data) => {
    if (data.end) total = data.index; else count++;
    done();
  });
  bridgeTest.report({tag: '%s-id', id: id});
})()"""


def run_channel(shell, tag, messages):
    shell.eval(CHANNEL_SETUP % (tag, tag))
    callback = shell.wait(tag + "-id")["id"]
    # Every tenth message is large enough to go through the Channel Data Queue.
    sizes = " ".join(("json 16384" if i % 10 == 9 else "json 256") for i in range(messages))
    t0 = time.time()
    shell.send(f"channel {callback} {sizes}")
    seen = shell.wait(tag + "-end")["count"]
    return seen, round(1000 * (time.time() - t0))


def page_callbacks(shell):
    shell.eval("bridgeTest.report({tag: 'callbacks', size: window.__QUORVA_INTERNALS__.callbacks.size})")
    return shell.wait("callbacks")["size"]


def soak(page, label):
    shell = Shell(page)
    shell.wait("loaded", 60)
    pids = {"ui": shell.proc.pid, "web": shell.web_process()}
    def snapshot():
        if TRIM:
            trim(pids["ui"])
        return {proc: figures(pid) for proc, pid in pids.items()}

    if WARMUP > 0:
        shell.eval(INVOKE_LOOP % (max(round(INVOKES * WARMUP, -2), 100), "warm"))
        shell.wait("warm")
        run_channel(shell, "warm-channel", max(round(CHANNEL_MESSAGES * WARMUP), 10))
        shell.eval(LISTEN_LOOP % (max(round(LISTENS * WARMUP), 10), "warm-listens"))
        shell.wait("warm-listens")
    time.sleep(2)
    start = snapshot()
    start_fds = {proc: fd_targets(pid) for proc, pid in pids.items()}
    phases = {}
    t0 = time.time()
    shell.eval(INVOKE_LOOP % (INVOKES, "invokes"))
    invokes = shell.wait("invokes")
    phases["after_invokes"] = snapshot()
    channel_seen, channel_ms = run_channel(shell, "channel", CHANNEL_MESSAGES)
    phases["after_channel"] = snapshot()
    shell.eval(LISTEN_LOOP % (LISTENS, "listens"))
    listens = shell.wait("listens")
    seconds = round(time.time() - t0, 1)
    time.sleep(2)
    end = snapshot()
    end_fds = {proc: fd_targets(pid) for proc, pid in pids.items()}
    result = {
        "transport": label,
        "warm_up": WARMUP,
        "trim": TRIM,
        "invokes": INVOKES,
        "invokes_ms": round(invokes["ms"]),
        "channel_messages_sent": CHANNEL_MESSAGES,
        "channel_messages_seen": channel_seen,
        "channel_ms": channel_ms,
        "listen_unlisten_pairs": LISTENS,
        "listens_ms": round(listens["ms"]),
        "seconds": seconds,
        "start": start,
        **phases,
        "end": end,
        "change_percent": {
            proc: {k: round(100.0 * (end[proc][k] - start[proc][k]) / max(start[proc][k], 1), 1) for k in start[proc]}
            for proc in start
        },
        "fd_change": {proc: fd_change(start_fds[proc], end_fds[proc]) for proc in pids},
        # Left behind at the end: messages never fetched, page callbacks never run.
        "channel_queue_left": shell.queue_size(),
        "page_callbacks_left": page_callbacks(shell),
    }
    shell.close()
    print(json.dumps(result), flush=True)


soak("index.html", "scheme")
soak("blocked.html", "message")
