"""The real program, started in the test's session with one end of a socket pair through which the
test runs scripts in its pages (the program's test driver, on only when it is handed that socket)."""

import itertools
import json
import os
import signal
import socket
import subprocess
import time

from interface.deadline import Failure, await_value

# How long a script in a loaded page may take.
SCRIPT_SECONDS = 60


def script_seconds(deadline):
    """How long a script may take within a wait that ends at `deadline` (time.monotonic()): a page
    still loading answers once it has loaded, which on a busy machine can take the wait's whole
    length, not a script's."""
    return max(deadline - time.monotonic(), SCRIPT_SECONDS)


class Program:
    def __init__(self, binary, session, extra_env=None):
        self.session = session
        self.output_path = os.path.join(session.work, "program-output.txt")
        ours, theirs = socket.socketpair()
        env = dict(session.env)
        env.update(extra_env or {})
        env["MORVI_TEST_DRIVER_FD"] = str(theirs.fileno())
        with open(self.output_path, "ab") as output:
            self.process = subprocess.Popen([binary], env=env, stdout=output, stderr=subprocess.STDOUT,
                                            pass_fds=(theirs.fileno(),))
        theirs.close()
        self._socket = ours
        self._replies = ours.makefile("rb")
        self._ids = itertools.count(1)

    def script(self, page, body, seconds=SCRIPT_SECONDS):
        """Runs `body` as an async function in the "app" or "wallpaper" page; returns its value."""
        request = {"id": next(self._ids), "page": page, "script": body}
        self._socket.settimeout(seconds)
        try:
            self._socket.sendall((json.dumps(request) + "\n").encode())
            line = self._replies.readline()
        except (socket.timeout, OSError) as error:
            raise Failure(f"no answer from the {page} page within {seconds}s: {error}") from None
        if not line:
            raise Failure(f"the program closed its test socket (exit status {self.process.poll()})")
        reply = json.loads(line)
        if not reply.get("ok"):
            raise PageError(reply.get("error", "unknown error"))
        return reply.get("value")

    def wait_for(self, what, seconds, page, body):
        """Runs `body` in the page until it returns a true value, and returns that value."""
        deadline = time.monotonic() + seconds

        def probe():
            if self.process.poll() is not None:
                raise Failure(f"the program ended (status {self.process.returncode}) while waiting for {what}")
            try:
                return self.script(page, body, script_seconds(deadline))
            except PageError:
                return None  # the page is not there yet, or not ready
        return await_value(what, seconds, probe, interval=0.2)

    def call(self, op, args):
        """A bridge request from the application window's page, as the interface makes it."""
        reply = self.script("app", "return await window.webkit.messageHandlers.morvi.postMessage("
                                   + json.dumps({"op": op, "args": args}) + ");")
        if not isinstance(reply, dict) or reply.get("ok") is not True:
            raise Failure(f"the bridge refused {op}: {reply}")
        return reply.get("result")

    def stop(self, seconds=30):
        """Ends the program as the session would (SIGTERM); returns its exit status."""
        self._replies.close()
        self._socket.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"the program did not end within {seconds}s of SIGTERM") from None

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as text:
            return text.read()


class PageError(Exception):
    """The page could not run the script: no such page yet, or the script threw."""
