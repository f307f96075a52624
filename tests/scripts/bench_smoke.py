#!/usr/bin/env python3
"""One smoke run of a Google Benchmark program (its --smoke: small sizes, one pass of each).

Passes when the program exits cleanly, every benchmark it registers reported, none with an error,
and every figure is a finite number, not negative, its time above zero. How fast anything ran is
not looked at.

Usage: bench_smoke.py PROGRAM
"""
import json
import math
import subprocess
import sys


def run(program, *arguments):
    done = subprocess.run([program, "--smoke", *arguments], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"{program} {' '.join(arguments)} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout


def faults(report, registered):
    found = []
    reported = {entry["name"] for entry in report["benchmarks"]}
    found += [f"{name}: no figures" for name in sorted(registered - reported)]
    for entry in report["benchmarks"]:
        name = entry["name"]
        if entry.get("error_occurred"):
            found.append(f"{name}: {entry.get('error_message', 'error')}")
            continue
        if entry["iterations"] < 1:
            found.append(f"{name}: no iterations")
        if not entry["real_time"] > 0:
            found.append(f"{name}: real time {entry['real_time']}")
        figures = {key: value for key, value in entry.items()
                   if isinstance(value, (int, float)) and not isinstance(value, bool)}
        for key, value in figures.items():
            if not math.isfinite(value) or value < 0:
                found.append(f"{name}: {key} is {value}")
    return found


def main():
    program = sys.argv[1]
    registered = set(run(program, "--benchmark_list_tests=true").split())
    output = run(program, "--benchmark_format=json")
    report = json.loads(output)
    found = faults(report, registered)
    if not registered:
        found.append("no benchmarks registered")
    if found:
        sys.exit("\n".join(found) + "\n" + output)
    print(f"{len(registered)} benchmarks ran once, figures sane")


if __name__ == "__main__":
    main()
