#!/usr/bin/env python3
"""A fast typist in the real program: after onboarding, 120 characters at 40 ms per key into one
field of the Settings page, a click into another field right after the last key, more keys there;
every key must be in its own field, in order. WebKit sends a key to the page only once the page
took the last one, while a click goes its own way: keys that cost the page more than the typist's
pace pile up and the click overtakes them, so the test fails on a page that is slow to type into.
Then more keys while the page takes each one slowly, and a few words, each typed into one of the
fields and followed, once the page has all of its keys, by a click into the other: each click must
reach the page at once (within 100 ms), not wait as if keys were still on their way.

Nothing else runs beside it (the keys' pace is the test), in WebKit's mode without compositing,
which the program takes wherever the GPU could only run in software.

    run_typing.py <program> <artifacts folder>
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface import pages  # noqa: E402
from interface.deadline import Failure  # noqa: E402
from interface.typing import clicks_after_typing, type_then_click  # noqa: E402
from run_interface import Run, step  # noqa: E402

TEXT = "The quick brown fox jumps over the lazy dog, then runs back over the hill to the old mill by the river bank 0123456789!!"
MORE = "and on it goes"
# Capitals throughout: each Shift comes back from a page that lags, long after it was typed.
LAGGING = "Every Capital Needs A Shift Key And Each Of Them Comes Back"
FIRST = 'input[name="googleClientId"]'
SECOND = 'input[name="googleClientSecret"]'


class TypingRun(Run):
    def steps(self):
        step("onboarding with Claude Code and the AI usage template")
        pages.onboard(self.program, "claude", "builtin-ai")
        step("typing fast into one field, then clicking into another")
        pages.open_page(self.program, "settings")
        type_then_click(self.program, self.session.env, FIRST, SECOND, TEXT, MORE)
        step("clicking once the page has every key")
        late = clicks_after_typing(self.program, self.session.env, SECOND, FIRST, LAGGING, "word")
        step(f"the clicks reached the page {late} ms after the X server took them")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        TypingRun(sys.argv[1], sys.argv[2], "no-compositing").main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print(f"{len(TEXT)} keys at 40 ms each stayed in their field, the click after them took the next keys, and "
          "clicks after the page had every key reached it at once.")
