"""A program's processes as the benchmarks count them: the process and all of
its descendants, read from /proc. A web engine's helpers may be grandchildren
(Qt WebEngine's renderers are children of its zygote), so the whole tree is
walked each time."""
import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read_status(pid):
    """The fields of /proc/<pid>/status that we use, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None
    kb = lambda key: int(fields[key].split()[0]) if key in fields else 0
    return {"name": fields.get("Name", "?").strip(), "ppid": int(fields["PPid"]), "rss_kb": kb("VmRSS"),
            "threads": int(fields.get("Threads", "0").strip() or 0)}


def read_pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def read_cpu_ms(pid):
    """User plus system CPU time the process has used so far."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICKS


def read_role(pid):
    """What a helper process is: Chromium's --type=… (renderer, zygote,
    gpu-process; a utility process with its service, as utility:audio), or the
    program's name."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # A helper that rewrote its title has its arguments in one string.
            args = f.read().replace(b"\0", b" ").decode(errors="replace").split()
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return "?"
    flags = dict(a[2:].split("=", 1) for a in args if a.startswith("--") and "=" in a)
    role = flags.get("type")
    if role is None:
        return os.path.basename(args[0]) if args and args[0] else "?"
    if role == "utility" and "utility-sub-type" in flags:
        role += ":" + flags["utility-sub-type"].split(".")[0]
    return role


def process_tree(root, pss=True):
    """The pid `root` and all its descendants, with their status, CPU time,
    role and (when `pss`) proportional set size."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            status = read_status(int(entry))
            if status:
                children.setdefault(status["ppid"], []).append(int(entry))
    tree, todo = {}, [root]
    while todo:
        pid = todo.pop()
        status = read_status(pid)
        if status is None:
            continue
        status["pss_kb"] = read_pss_kb(pid) if pss else 0
        status["cpu_ms"] = read_cpu_ms(pid)
        status["role"] = read_role(pid)
        tree[pid] = status
        todo.extend(children.get(pid, []))
    return tree


def mib(kb):
    return kb / 1024.0


def describe_tree(tree):
    return ", ".join(f"{p['role']}({pid}) {mib(p['rss_kb']):.1f}/{mib(p['pss_kb']):.1f}"
                     for pid, p in sorted(tree.items()))
