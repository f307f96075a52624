#!/usr/bin/env python3
"""A page request answered long after it was asked, as a sign-in is: the real program gets a
request in the bridge's object form (no `reply: 'text'`) whose answer waits 20 s on a service that
holds its reply, longer than WebKit keeps the script context the request came in. The page gets the
answer as a value, and the program still runs 15 s later, after WebKit has let go of the script
context the answer was read in.

    run_late_reply.py <program>
"""

import json
import os
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface import service_replies as services  # noqa: E402
from interface.deadline import Failure, await_true  # noqa: E402
from interface.fake_services import FakeServices  # noqa: E402
from interface.program import Program  # noqa: E402
from interface.session import Session  # noqa: E402

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# WebKit lets go of a script context once it has gone 10 s unused.
HELD_SECONDS = 20
IDLE_SECONDS = 15

REQUEST = {"op": "connectKey", "args": {"provider": "uptimerobot", "fields": {"key": "ur-late-reply"}}}


class SlowAccount:
    """UptimeRobot's account details, answered HELD_SECONDS after they were asked for."""

    def __init__(self):
        self.answered = threading.Event()
        self.closing = threading.Event()
        self._answer = next(answer for host, path, answer in services.routes()
                            if host == services.UPTIMEROBOT and path == "/v3/user/me")

    def __call__(self, request):
        self.closing.wait(HELD_SECONDS)
        self.answered.set()
        return self._answer(request)


def running_for(program, seconds, since):
    """Fails as soon as the program ends within `seconds`."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if program.process.poll() is not None:
            raise Failure(f"the program ended (status {program.process.returncode}) "
                          f"{time.monotonic() - (until - seconds):.1f}s after {since}")
        time.sleep(0.1)


def run(binary):
    account = SlowAccount()
    fake = FakeServices([(services.UPTIMEROBOT, "/v3/user/me", account)] + services.routes()).start()
    session = Session().start()
    program = None
    try:
        program = Program(binary, session, {"MORVI_UI_DIR": PAGE, "MORVI_HTTP_REWRITE": fake.rewrite})
        program.wait_for("the application window's page", 120, "app",
                         "return location.protocol === 'morvi:' && document.readyState === 'complete';")
        program.script("app", "window.lateReply = null;"
                              f"window.webkit.messageHandlers.morvi.postMessage({json.dumps(REQUEST)})"
                              ".then(v => { window.lateReply = {value: v}; },"
                              "      e => { window.lateReply = {error: String(e)}; });"
                              "return true;")
        # The page is left alone meanwhile: a script run in it would keep WebKit's context in use.
        await_true("the service's answer", HELD_SECONDS + 60,
                   lambda: account.answered.is_set() or program.process.poll() is not None)
        reply = program.wait_for("the answer in the page", 60, "app", "return window.lateReply;")
        if not isinstance(reply.get("value"), dict) or reply["value"].get("ok") is not True:
            raise Failure(f"the page got {reply}, not the connection as a value")
        running_for(program, IDLE_SECONDS, "the answer")
        if program.script("app", "return document.readyState;") != "complete":
            raise Failure("the page no longer answers")
        status = program.stop()
        if status != 0:
            raise Failure(f"the program ended with status {status} after SIGTERM")
        print(f"A request answered after {HELD_SECONDS} s got its value, and the program ran on.")
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if program:
            print("--- program output", file=sys.stderr)
            print(program.output()[-4000:], file=sys.stderr)
        return 1
    finally:
        account.closing.set()
        if program and program.process.poll() is None:
            program.process.kill()
            program.process.wait()
        fake.close()
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1]))
