#!/usr/bin/env python3
"""One smoke run of the log scanner's benchmark: it generates a small tree of session logs, then
scans it on every core and on one thread.

Passes when both commands exit cleanly and the report holds together: the cold scans read every
file and store the same events, a scan with nothing changed reads none, the per-day figures add up
to the events stored, and every rate is a finite number above zero. How fast anything ran is not
looked at.

Usage: token_scan_smoke.py PROGRAM
"""
import json
import math
import os
import subprocess
import sys
import tempfile

TOOLS = ("claude", "codex")


def run(command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout


def faults(report, threads):
    found = []
    for tool in TOOLS:
        files = report["tree"][tool]["files"]
        if files < 1:
            found.append(f"{tool}: no logs generated")
        for scan in ("coldFromDisk", "coldCached"):
            figures = report[scan][tool]
            if figures["filesRead"] != files:
                found.append(f"{scan} {tool}: read {figures['filesRead']} of {files} files")
            if figures["events"] != report["coldFromDisk"][tool]["events"] or figures["events"] < 1:
                found.append(f"{scan} {tool}: {figures['events']} events")
            if threads is not None and figures["threads"] != threads:
                found.append(f"{scan} {tool}: parsed on {figures['threads']} threads, not {threads}")
            for key in ("seconds", "mbPerSecondPerThread", "threads"):
                if not (math.isfinite(figures[key]) and figures[key] > 0):
                    found.append(f"{scan} {tool}: {key} is {figures[key]}")
        if report["warm"][tool]["filesRead"] != 0:
            found.append(f"warm {tool}: read {report['warm'][tool]['filesRead']} files with nothing changed")
        days = report["days"][tool]
        if sum(day["requests"] for day in days) != report["warm"][tool]["events"]:
            found.append(f"days {tool}: the days' requests do not add up to the events stored")
        if any(day["tokens"] <= 0 for day in days):
            found.append(f"days {tool}: a day without tokens")
    return found


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        logs = os.path.join(folder, "logs")
        run([program, "--generate", logs, "1"])
        env = dict(os.environ, MORVI_CLAUDE_DIR=os.path.join(logs, "claude"),
                   MORVI_CODEX_DIR=os.path.join(logs, "codex"))
        for arguments, threads in (([], None), (["--one-thread"], 1)):
            output = run([program, *arguments], env)
            found = faults(json.loads(output), threads)
            if found:
                sys.exit(f"{' '.join([program, *arguments])}:\n" + "\n".join(found) + "\n" + output)
    print("the log scanner's benchmark ran on all cores and on one thread, figures sane")


if __name__ == "__main__":
    main()
