"""Drives one quorva_bridge_shell through the soak and prints the figures.

The page is driven with "eval" and reports through the test-only "test"
handler (tests/pages/bridge/bridge_test.js). Invocations go in windows of 100
concurrent calls so that a transport's 100,000 take minutes, not hours.
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

SHELL, PAGES = sys.argv[1], sys.argv[2]
INVOKES = int(os.environ.get("INVOKES", "100000"))
CHANNEL_MESSAGES = int(os.environ.get("CHANNEL_MESSAGES", "10000"))
LISTENS = int(os.environ.get("LISTENS", "1000"))


class Shell:
    def __init__(self, page):
        self.proc = subprocess.Popen([SHELL, "--start-url", page, "--assets-dir", PAGES], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.reports = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("page "):
                try:
                    self.reports.put(json.loads(line[5:]))
                except ValueError:
                    pass

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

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


def figures(pid):
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return {"rss_kib": rss, "fds": len(os.listdir(f"/proc/{pid}/fd"))}


INVOKE_LOOP = """(async () => {
  const bridge = window.__QUORVA_INTERNALS__; const t0 = performance.now();
  for (let done = 0; done < %d; done += 100) {
    const batch = [];
    for (let i = 0; i < 100; i++) batch.push(bridge.invoke('plugin:event|emit', {event: 'soak', payload: done + i}));
    await Promise.all(batch);
  }
  bridgeTest.report({tag: '%s', ms: performance.now() - t0});
})()"""

LISTEN_LOOP = """(async () => {
  const bridge = window.__QUORVA_INTERNALS__; const t0 = performance.now();
  for (let i = 0; i < %d; i++) {
    const id = await bridgeTest.listen('never', 'soak-listen', {kind: 'Any'});
    await bridge.invoke('plugin:event|unlisten', {event: 'soak-listen', eventId: id});
  }
  bridgeTest.report({tag: 'listens', ms: performance.now() - t0});
})()"""

CHANNEL_SETUP = """(() => {
  let count = 0;
  const id = window.__QUORVA_INTERNALS__.transformCallback((data) => {
    if (data.end) bridgeTest.report({tag: 'channel-end', count: count});
    else count++;
  });
  bridgeTest.report({tag: 'channel-id', id: id});
})()"""


def soak(page, label):
    shell = Shell(page)
    shell.wait("loaded", 60)
    web = shell.web_process()
    # A short warm-up, so that one-time allocations are in the start figures.
    shell.send("eval " + " ".join((INVOKE_LOOP % (1000, "warm")).split()))
    shell.wait("warm")
    time.sleep(2)
    start = {"ui": figures(shell.proc.pid), "web": figures(web)}
    t0 = time.time()
    shell.send("eval " + " ".join((INVOKE_LOOP % (INVOKES, "invokes")).split()))
    invokes = shell.wait("invokes")
    shell.send("eval " + " ".join(CHANNEL_SETUP.split()))
    callback = shell.wait("channel-id")["id"]
    # Every tenth message is large enough to go through the Channel Data Queue.
    sizes = " ".join(("json 16384" if i % 10 == 9 else "json 256") for i in range(CHANNEL_MESSAGES))
    shell.send(f"channel {callback} {sizes}")
    channel = shell.wait("channel-end")
    shell.send("eval " + " ".join((LISTEN_LOOP % LISTENS).split()))
    listens = shell.wait("listens")
    time.sleep(2)
    end = {"ui": figures(shell.proc.pid), "web": figures(web)}
    result = {
        "transport": label,
        "invokes": INVOKES,
        "invokes_ms": round(invokes["ms"]),
        "channel_messages_sent": CHANNEL_MESSAGES,
        # What the raw page callback saw before the end message: the large messages
        # are announced for fetching, which this plain callback does not do, so they
        # stay in the Channel Data Queue until the page goes.
        "channel_messages_seen": channel["count"],
        "listen_unlisten_pairs": LISTENS,
        "listens_ms": round(listens["ms"]),
        "seconds": round(time.time() - t0, 1),
        "start": start,
        "end": end,
        "change_percent": {
            proc: {k: round(100.0 * (end[proc][k] - start[proc][k]) / max(start[proc][k], 1), 1) for k in start[proc]}
            for proc in start
        },
    }
    shell.close()
    print(json.dumps(result), flush=True)


soak("index.html", "scheme")
soak("blocked.html", "message")
