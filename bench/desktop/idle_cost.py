"""What the program costs while nothing changes: two screens, each wallpaper showing a dashboard with
one widget of every type over cached figures; the CPU time of the program and its web processes
over a window of quiet, and their memory, beside a bare WebKitGTK view. Run by bench/idle_cost.sh."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import proc_usage  # noqa: E402
from session import DesktopSession  # noqa: E402  (first: it finds the end-to-end tests' modules)

import prepared_home  # noqa: E402
from build_name import name_of  # noqa: E402

from interface.deadline import await_value  # noqa: E402
from interface.windows import desktop_windows  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("bare_view")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=60, help="the measured window of quiet")
    parser.add_argument("--settle", type=float, default=20, help="seconds after the wallpapers appear")
    parser.add_argument("--screens", type=int, default=2)
    parser.add_argument("--shots", default=tempfile.gettempdir(), help="folder for a screenshot of each run")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="sets a variable for the program and the bare view")
    parser.add_argument("--compare", metavar="PROGRAM",
                        help="another build (with its share folder beside it) measured in turn with the first")
    args = parser.parse_args()
    programs = [args.program] + ([args.compare] if args.compare else [])
    names = {program: name_of(program, programs) if args.compare else "program" for program in programs}
    # Screenshots are told apart by the build's place in the command line.
    shots = {program: f"-{index + 1}" if args.compare else "" for index, program in enumerate(programs)}

    session = DesktopSession(args.screens).start()
    session.env.update(entry.split("=", 1) for entry in args.env)
    try:
        print(f"preparing a data folder: onboarding, and a dashboard of every widget type on {args.screens} screen(s)")
        prepared_home.onboard(args.program, session, every_widget=True)
        results = []
        for round_number in range(1, args.rounds + 1):
            for program in programs if round_number % 2 else reversed(programs):
                results.append(measure_program(args, session, program, names[program], shots[program],
                                               round_number))
            results.append(measure_bare(args, session, round_number))
        summarize(results, args.seconds, [names[program] for program in programs])
    finally:
        session.close()


def measure_program(args, session, program, name, shot_suffix, round_number):
    output = open(os.path.join(session.work, "program-output.txt"), "ab")
    process = subprocess.Popen([program], env=session.env, stdout=output, stderr=subprocess.STDOUT)
    try:
        await_value(f"{args.screens} wallpaper windows", 60, lambda: len(
            [w for w in desktop_windows(session.env) if w.viewable]) >= args.screens)
        time.sleep(args.settle)
        shot = os.path.join(args.shots, f"idle-cost-{round_number}{shot_suffix}.png")
        subprocess.run(["import", "-silent", "-window", "root", shot], env=session.env, check=False)
        return measured(name, round_number, process.pid, args.seconds, shot)
    finally:
        process.terminate()
        process.wait(timeout=30)
        output.close()


def measure_bare(args, session, round_number):
    process = subprocess.Popen([args.bare_view], env=session.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        await_value("the bare view's web process", 30, lambda: any(
            proc_usage.kind(n) == "web" for n in proc_usage.tree(process.pid).values()))
        time.sleep(args.settle)
        return measured("bare view", round_number, process.pid, args.seconds, None)
    finally:
        process.terminate()
        process.wait(timeout=30)


def measured(what, round_number, pid, seconds, shot):
    before_names = proc_usage.tree(pid)
    before = proc_usage.cpu_seconds(before_names)
    started = time.monotonic()
    time.sleep(seconds)
    after_names = proc_usage.tree(pid)
    after = proc_usage.cpu_seconds(after_names)
    elapsed = time.monotonic() - started
    by_kind = {}
    for member, used in after.items():
        kind = proc_usage.kind(after_names[member])
        by_kind[kind] = by_kind.get(kind, 0) + used - before.get(member, 0)
    gone = sorted(set(before_names) - set(after_names))
    rows, rss, pss = proc_usage.memory_report(pid)
    result = {"what": what, "round": round_number, "elapsed": elapsed,
              "cpu": {k: v / elapsed * 100 for k, v in by_kind.items()}, "rss": rss, "pss": pss, "rows": rows}
    total = sum(result["cpu"].values())
    parts = ", ".join(f"{k} {v:.2f}%" for k, v in sorted(result["cpu"].items()))
    print(f"round {round_number} {what}: {total:.2f}% of one core over {elapsed:.0f} s ({parts}); "
          f"resident {rss / 1024:.0f} MiB, proportional {pss / 1024:.0f} MiB in {len(rows)} processes"
          + (f"; {len(gone)} process(es) ended meanwhile" if gone else ""))
    for kind, name, member_rss, member_pss in rows:
        print(f"    {kind:8} {name:16} resident {member_rss / 1024:7.1f} MiB  proportional {member_pss / 1024:7.1f} MiB")
    if shot:
        print(f"    screen: {shot}")
    return result


def summarize(results, seconds, programs):
    print(f"\nsummary (CPU as % of one core over {seconds:.0f} s; goal for the program: at most 0.5%)")
    for what in programs + ["bare view"]:
        runs = [r for r in results if r["what"] == what]
        cpu = sorted(sum(r["cpu"].values()) for r in runs)
        rss = sorted(r["rss"] / 1024 for r in runs)
        pss = sorted(r["pss"] / 1024 for r in runs)
        print(f"  {what} CPU {cpu[0]:.2f}-{cpu[-1]:.2f}%  resident {rss[0]:.0f}-{rss[-1]:.0f} MiB  "
              f"proportional {pss[0]:.0f}-{pss[-1]:.0f} MiB  ({len(runs)} rounds)")


if __name__ == "__main__":
    main()
