"""How long the program takes from exec to its first useful content on screen, in two cases taking
turns: a first start (an empty data folder: the onboarding page) and an onboarded user (the
wallpaper's figures from the cache). The screen is read every 100 ms (screen_clock); the content is
on screen from the first screen after which the screen looks like it does once the start is over.
Run by bench/start_time.sh."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from session import DesktopSession  # noqa: E402  (first: it finds the end-to-end tests' modules)

import prepared_home  # noqa: E402

CASES = ("first start", "onboarded")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("screen_clock")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", help="keeps each run's screens (PPM) in this folder")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="sets a variable for the program, e.g. MORVI_WEBKIT_COMPOSITING=1")
    args = parser.parse_args()

    session = DesktopSession(1).start()
    session.env.update(entry.split("=", 1) for entry in args.env)
    try:
        kept = os.path.join(session.work, "onboarded")
        print("preparing an onboarded data folder")
        prepared_home.onboard(args.program, session, every_widget=False)
        prepared_home.copy_home(session, kept)
        times = {case: [] for case in CASES}
        for round_number in range(1, args.rounds + 1):
            for case in CASES:
                if case == "first start":
                    empty_home(session)
                else:
                    prepared_home.copy_home(session, kept)
                times[case].append(run(args, session, case, round_number))
        print("\nsummary (seconds from exec; goal: content at most 1.5 s)")
        for case in CASES:
            for phase in ("paint", "content"):
                values = sorted(t[phase] for t in times[case] if t[phase] >= 0)
                if values:
                    print(f"  {case:12} {phase:8} best {values[0]:.2f}  median {statistics.median(values):.2f}  "
                          f"worst {values[-1]:.2f}  ({len(values)} of {len(times[case])} runs)")
    finally:
        session.close()


def empty_home(session):
    for place in (session.data, session.env["XDG_CONFIG_HOME"], session.env["XDG_STATE_HOME"]):
        shutil.rmtree(place, ignore_errors=True)
    os.makedirs(session.env["XDG_CONFIG_HOME"])
    os.makedirs(session.env["XDG_STATE_HOME"])
    session.set_picture(session.picture)


def run(args, session, case, round_number):
    command = [args.screen_clock]
    if args.frames:
        folder = os.path.join(args.frames, f"{case.replace(' ', '-')}-{round_number}")
        os.makedirs(folder, exist_ok=True)
        command += ["--frames", folder]
    command += ["--", args.program]
    finished = subprocess.run(command, env=session.env, capture_output=True, text=True, timeout=120)
    words = finished.stdout.split()
    if finished.returncode != 0 or len(words) < 8:
        print(f"round {round_number} {case}: no content seen ({finished.stdout.strip()} {finished.stderr.strip()})")
        return {"paint": -1, "content": -1}
    figures = {words[i]: float(words[i + 1]) / 1000 for i in (0, 2, 4)}
    print(f"round {round_number} {case:12} paint {figures['paint']:.2f} s  content {figures['content']:.2f} s  "
          f"settled {figures['settled']:.2f} s{'' if words[7] == 'yes' else '  (never settled)'}")
    return figures


if __name__ == "__main__":
    main()
