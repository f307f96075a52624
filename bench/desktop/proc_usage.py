"""CPU time and memory of a process and everything it started (WebKit's web and network processes),
read from /proc."""

import os

TICKS = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
        text = stat.read()
    # The command name sits in parentheses and may hold spaces: the fields start after the last ")".
    name = text[text.index("(") + 1:text.rindex(")")]
    return name, text[text.rindex(")") + 2:].split()


def _children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children", encoding="ascii") as listed:
                found += [int(child) for child in listed.read().split()]
    except OSError:
        pass
    return found


def tree(pid):
    """The process and its descendants: {pid: command name}."""
    names, waiting = {}, [pid]
    while waiting:
        current = waiting.pop()
        try:
            names[current] = _stat_fields(current)[0]
        except OSError:
            continue
        waiting += _children(current)
    return names


def cpu_seconds(pids):
    """User + system CPU seconds of each process so far: {pid: seconds}."""
    used = {}
    for pid in pids:
        try:
            fields = _stat_fields(pid)[1]
        except OSError:
            continue
        # utime and stime: fields 14 and 15 of stat, 12 and 13 after the name.
        used[pid] = (int(fields[11]) + int(fields[12])) / TICKS
    return used


def memory_kib(pid):
    """Resident set and proportional set (shared pages split among their users), in KiB."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as rollup:
            for line in rollup:
                parts = line.split()
                if parts and parts[0] in ("Rss:", "Pss:"):
                    values[parts[0][:-1]] = int(parts[1])
    except OSError:
        return None
    return values.get("Rss", 0), values.get("Pss", 0)


def kind(name):
    """Which of a tree's processes this is, by its command name."""
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return "ui"


def memory_report(pid):
    """[(kind, name, rss KiB, pss KiB)] for the process tree, and the totals."""
    rows = []
    for member, name in sorted(tree(pid).items()):
        measured = memory_kib(member)
        if measured:
            rows.append((kind(name), name, *measured))
    return rows, sum(r[2] for r in rows), sum(r[3] for r in rows)
