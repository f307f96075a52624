"""Waiting for a condition with a deadline: the test polls, it never sleeps a fixed time."""

import time


class Failure(Exception):
    pass


def await_value(what, seconds, probe, interval=0.1):
    """Calls `probe` until it gives a true value and returns that value; fails at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"gave up after {seconds}s waiting for {what}")
        time.sleep(interval)


def await_true(what, seconds, probe, interval=0.1):
    await_value(what, seconds, probe, interval)
