#!/usr/bin/env python3
"""Quitting while a connector is stuck in its own code: the real program, built with a Claude Code
connector whose refresh stays busy for a minute and never sees a stop. SIGTERM ends the program
within a few seconds all the same; a launch made while it stops hands itself over and never runs
beside it on the same data folder; the next start finds the data folder whole.

    run_quit.py <program with the stuck connector>
"""

import os
import signal
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface.deadline import Failure, await_true  # noqa: E402
from interface.program import Program  # noqa: E402
from interface.session import Session  # noqa: E402
from interface.usage_logs import ClaudeLog  # noqa: E402

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# The connector stays busy for 60 s; a quit takes a few. The margin is for a loaded machine.
QUIT_SECONDS = 20


def launch_lines(session):
    try:
        with open(os.path.join(session.data, "logs", "morvilane.log"), encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if "launched " in line)
    except FileNotFoundError:
        return 0


def alone(process, others):
    """Fails when another launch came up while `process` still runs."""
    if process.poll() is None and others() > 1:
        raise Failure("a second launch started beside the program that was quitting")


def run(binary):
    session = Session().start()
    program = second = third = None
    try:
        ClaudeLog(session).add([(900, 400, 3000, 0)])
        mark = os.path.join(session.work, "busy")
        env = {"MORVI_UI_DIR": PAGE, "MORVI_TEST_STALL_MARK": mark}
        program = Program(binary, session, env)
        program.wait_for("the application window's page", 120, "app", "return !!window.webkit;")
        program.script("app", "window.webkit.messageHandlers.morvi.postMessage("
                              "{op: 'connectLocal', args: {provider: 'claude'}}); return true;")
        await_true("the connector to be stuck", 60, lambda: os.path.exists(mark))

        asked = time.monotonic()
        program.process.send_signal(signal.SIGTERM)
        second = subprocess.Popen([binary], env={**session.env, "MORVI_UI_DIR": PAGE},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        others = lambda: launch_lines(session)  # noqa: E731
        while program.process.poll() is None:
            alone(program.process, others)
            if time.monotonic() - asked > QUIT_SECONDS:
                raise Failure(f"the program did not end within {QUIT_SECONDS}s of SIGTERM")
            time.sleep(0.1)
        status = program.process.returncode
        if status != 0:
            raise Failure(f"the program ended with status {status} after SIGTERM")

        # The launch made meanwhile has handed itself over and ended, or (when it came only after
        # the end) runs alone: then it is stopped like the first.
        try:
            second.wait(timeout=QUIT_SECONDS)
        except subprocess.TimeoutExpired:
            second.send_signal(signal.SIGTERM)
            second.wait(timeout=QUIT_SECONDS)

        # The next start opens the data folder the abandoned refresh left behind.
        third = subprocess.Popen([binary], env={**session.env, "MORVI_UI_DIR": PAGE},
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        before = launch_lines(session)
        await_true("the next start", 120, lambda: launch_lines(session) > before or third.poll() is not None)
        if third.poll() is not None:
            raise Failure(f"the next start ended with status {third.returncode}")
        third.send_signal(signal.SIGTERM)
        third.wait(timeout=QUIT_SECONDS)
        with sqlite3.connect(os.path.join(session.data, "cache.sqlite")) as cache:
            check = cache.execute("PRAGMA integrity_check").fetchone()[0]
        if check != "ok":
            raise Failure(f"the cache reads {check}")
        print("A stuck connector held no quit: the program ended in time, alone, and started again whole.")
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if program:
            print("--- program output", file=sys.stderr)
            print(program.output()[-4000:], file=sys.stderr)
        return 1
    finally:
        for process in (program.process if program else None, second, third):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1]))
