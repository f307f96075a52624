"""How long the program takes from exec to its first useful content on screen, in two cases taking
turns: a first start (an empty data folder: the onboarding page) and an onboarded user (the
wallpaper's figures from the cache). The screen is read every 100 ms (screen_clock); the content is
on screen from the first screen after which the screen looks like it does once the start is over.
Each run also tells when WebKit's network and first content process were launched, read from /proc
(to 10 ms): the content process needs about half a second to come up, so its launch shows how much
of the start overlaps it. With --compare, a second build takes its turn in every round, so both
meet the same load. Run by bench/start_time.sh."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from session import DesktopSession  # noqa: E402  (first: it finds the end-to-end tests' modules)

import prepared_home  # noqa: E402
from build_name import name_of  # noqa: E402

CASES = ("first start", "onboarded")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# /proc shows the first 15 characters of a process's name.
HELPERS = {"WebKitNetworkPr": "network", "WebKitWebProces": "content"}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("screen_clock")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", help="keeps each run's screens (PPM) in this folder")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="sets a variable for the program, e.g. MORVI_WEBKIT_COMPOSITING=1")
    parser.add_argument("--compare", metavar="PROGRAM",
                        help="another build (with its share folder beside it) run in turn with the first")
    args = parser.parse_args()
    programs = [args.program] + ([args.compare] if args.compare else [])
    names = {program: name_of(program, programs) for program in programs}

    session = DesktopSession(1).start()
    session.env.update(entry.split("=", 1) for entry in args.env)
    try:
        kept = os.path.join(session.work, "onboarded")
        print("preparing an onboarded data folder")
        prepared_home.onboard(args.program, session, every_widget=False)
        prepared_home.copy_home(session, kept)
        times = {(program, case): [] for program in programs for case in CASES}
        for round_number in range(1, args.rounds + 1):
            for case in CASES:
                for program in programs if round_number % 2 else reversed(programs):
                    if case == "first start":
                        empty_home(session)
                    else:
                        prepared_home.copy_home(session, kept)
                    label = f"{names[program]} " if args.compare else ""
                    times[(program, case)].append(run(args, session, program, label, case, round_number))
        print("\nsummary (seconds from exec; goal: content at most 1.5 s)")
        for case in CASES:
            for program in programs:
                for phase in ("content launched", "paint", "content"):
                    values = sorted(t[phase] for t in times[(program, case)] if t.get(phase, -1) >= 0)
                    if values:
                        label = f"{names[program]:8} " if args.compare else ""
                        print(f"  {label}{case:12} {phase:16} best {values[0]:.2f}  "
                              f"median {statistics.median(values):.2f}  worst {values[-1]:.2f}  "
                              f"({len(values)} of {len(times[(program, case)])} runs)")
    finally:
        session.close()


def empty_home(session):
    for place in (session.data, session.env["XDG_CONFIG_HOME"], session.env["XDG_STATE_HOME"]):
        shutil.rmtree(place, ignore_errors=True)
    os.makedirs(session.env["XDG_CONFIG_HOME"])
    os.makedirs(session.env["XDG_STATE_HOME"])
    session.set_picture(session.picture)


def run(args, session, program, label, case, round_number):
    command = [args.screen_clock]
    if args.frames:
        run_name = f"{label}{case} {round_number}".replace(os.sep, "-").replace(" ", "-")
        folder = os.path.join(args.frames, run_name)
        os.makedirs(folder, exist_ok=True)
        command += ["--frames", folder]
    command += ["--", program]
    clock = subprocess.Popen(command, env=session.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    launches = Launches(clock.pid)
    try:
        output, errors = clock.communicate(timeout=120)
    finally:
        launches.stop()
    words = output.split()
    if clock.returncode != 0 or len(words) < 8:
        print(f"round {round_number} {label}{case}: no content seen ({output.strip()} {errors.strip()})")
        return {"paint": -1, "content": -1}
    figures = {words[i]: float(words[i + 1]) / 1000 for i in (0, 2, 4)}
    figures.update({f"{kind} launched": at for kind, at in launches.after_exec().items()})
    started = "  ".join(f"{kind} {figures[kind + ' launched']:.2f} s"
                        for kind in HELPERS.values() if kind + " launched" in figures)
    print(f"round {round_number} {label}{case:12} paint {figures['paint']:.2f} s  content {figures['content']:.2f} s  "
          f"settled {figures['settled']:.2f} s{'' if words[7] == 'yes' else '  (never settled)'}"
          f"  | launched: {started or 'not seen'}")
    return figures


class Launches:
    """Watches /proc while a run lasts for the program (the screen clock's child) and the first of
    each kind of WebKit process it starts, and tells their start times after the program's."""

    def __init__(self, clock_pid):
        self.clock_pid = clock_pid
        self.started = {}
        self.program = None
        self.program_pid = None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def stop(self):
        self.done.set()
        self.thread.join()

    def after_exec(self):
        if self.program is None:
            return {}
        return {kind: (at - self.program) / CLOCK_TICKS for kind, at in self.started.items()}

    def watch(self):
        while not self.done.is_set() and len(self.started) < len(HELPERS):
            for pid in os.listdir("/proc"):
                if pid.isdigit():
                    self.look_at(pid)
            time.sleep(0.005)

    def look_at(self, pid):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
                text = stat.read()
        except OSError:
            return
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        parent, started = int(fields[1]), int(fields[19])
        if parent == self.clock_pid and self.program is None:
            self.program, self.program_pid = started, int(pid)
        kind = HELPERS.get(name)
        if kind and kind not in self.started and self.program is not None and parent == self.program_pid:
            self.started[kind] = started

if __name__ == "__main__":
    main()
