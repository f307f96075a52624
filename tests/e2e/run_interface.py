#!/usr/bin/env python3
"""The real program with its real interface, as a new user meets it: synthetic Claude Code and Codex
logs in a fresh home, onboarding in the application window, both local sources connected, a
dashboard from a template on the wallpaper. Then, from outside: a desktop window covers the screen,
the wallpaper's token figure is what the logs hold for today, the desktop picture shows around and
under the cards, and the privacy level "numbers" leaves nothing of the figures on screen: masked
screens of other figures are the same, and switching privacy off leaves no ghost of the masks.

    run_interface.py <program> <artifacts folder> default|no-compositing

"no-compositing" runs WebKit as users with faulty GPU drivers do (WEBKIT_DISABLE_COMPOSITING_MODE=1).
"""

import contextlib
import datetime
import os
import sys
import time

# The source tree stays clean: no compiled copies of the modules beside them.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface import pages  # noqa: E402
from interface.deadline import Failure, await_value  # noqa: E402
from interface.picture import Grab  # noqa: E402
from interface.program import Program  # noqa: E402
from interface.session import HEIGHT, PICTURE_RGB, WIDTH, Session  # noqa: E402
from interface.usage_logs import ClaudeLog, CodexLog  # noqa: E402
from interface.windows import desktop_windows, minimize_ordinary_windows  # noqa: E402

MODES = {"default": {}, "no-compositing": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}}
# Widgets that change on their own as the minutes pass.
VOLATILE = ".limit__reset, .clock"
# How far a pixel may stray between two drawings of the same page: layers and canvases round
# their edges a little differently from frame to frame, text and masks differ by far more.
CONTRAST = 32


START = time.monotonic()


def step(text):
    print(f"[{time.monotonic() - START:5.1f}s] {text}", flush=True)


class Run:
    def __init__(self, binary, artifacts, mode):
        self.binary = binary
        self.artifacts = artifacts
        self.mode = mode
        self.session = None
        self.program = None
        self.claude = None

    def main(self):
        os.makedirs(self.artifacts, exist_ok=True)
        self.session = Session().start()
        try:
            self.write_logs()
            with self.started():
                self.onboard_and_connect()
                self.check_wallpaper()
        finally:
            self.session.close()

    def write_logs(self):
        home = self.session.home
        self.claude = ClaudeLog(home)
        # Older than the dashboard's charts reach, so a masked chart keeps its shape when today's
        # figures grow: today is its only point.
        earlier = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=40)
        self.claude.add([(900, 400, 3000, 0)], when=earlier)
        self.claude.add([(1200, 800, 2000, 300), (500, 250, 1000, 0)])
        CodexLog(home).add([(1500, 500, 700), (800, 0, 300)])

    @contextlib.contextmanager
    def started(self):
        self.program = Program(self.binary, self.session, MODES[self.mode])
        try:
            yield
        except BaseException:
            self.report_failure()
            raise
        status = self.program.stop()
        if status != 0:
            self.report_failure()
            raise Failure(f"the program ended with status {status} after SIGTERM")

    def onboard_and_connect(self):
        program = self.program
        step("onboarding with Claude Code and the AI usage template")
        pages.onboard(program, "claude", "builtin-ai")
        step("connecting Codex")
        pages.connect_local(program, "codex")
        status = await_value("the claude source to be read", 30, lambda: _read(pages.source_status(program, "claude")))
        if status.state != "ok":
            raise Failure(f"the claude source reads {status}")
        # Codex is connected, on no dashboard.
        status = pages.source_status(program, "codex")
        if status is None:
            raise Failure("the Sources page does not list the codex source")
        step(f"codex reads {status.label!r}, {status.details!r}")

    def check_wallpaper(self):
        program, env, mode = self.program, self.session.env, self.mode
        step("checking the wallpaper window")
        covering = await_value("a desktop window over the whole screen", 30, lambda: [
            w for w in desktop_windows(env) if w.viewable and (w.x, w.y, w.width, w.height) == (0, 0, WIDTH, HEIGHT)])
        if len(covering) != 1:
            raise Failure(f"desktop windows over the screen: {covering}")

        step("reading today's tokens on the wallpaper")
        self.await_figure(self.claude.today_tokens)
        minimize_ordinary_windows(env)
        step("the wallpaper on screen")
        shown = self.steady_grab(f"{mode}-wallpaper")
        self.check_picture(shown, mode)

        # The figures masked, shown again, changed and masked again: the masked screens must match,
        # and the shown screen must come back as it was.
        step('masking for "numbers"')
        masked = self.masked_grab(f"{mode}-numbers")
        pages.set_privacy(program, "off")
        self.await_figure(self.claude.today_tokens)
        self.compare(shown, self.steady_grab(f"{mode}-shown-again"), "the wallpaper after privacy was switched off")
        step("other figures")
        self.claude.add([(400, 300, 500, 100)])
        program.call("refreshNow", {})
        self.await_figure(self.claude.today_tokens)
        self.compare(masked, self.masked_grab(f"{mode}-numbers-other-figures"),
                     'the "numbers" wallpaper of other figures')
        pages.set_privacy(program, "off")

    def await_figure(self, expected):
        seen = []

        def matches():
            seen[:] = [pages.wallpaper_figure(self.program, "Tokens")]
            return pages.digits(seen[0]) == str(expected)
        try:
            await_value(f"the wallpaper's token figure to read {expected}", 60, matches)
        except Failure as failure:
            raise Failure(f"{failure}; it reads {seen[0]!r}") from None

    def masked_grab(self, name):
        program = self.program
        pages.set_privacy(program, "numbers")
        await_value('the wallpaper masked for "numbers"', 20, lambda: pages.wallpaper_masked(program))
        text = pages.wallpaper_text(program)
        figure = f"{self.claude.today_tokens:,}"
        if figure in text or str(self.claude.today_tokens) in text:
            raise Failure(f'the "numbers" wallpaper still says {figure}')
        grab = self.steady_grab(name)
        self.check_picture(grab, name)
        return grab

    def steady_grab(self, name):
        """A screenshot once the page has drawn and three screenshots in a row agree (the window
        shows what the page drew a moment later); kept as an artifact."""
        pages.wallpaper_drawn(self.program)
        same = []

        def settled():
            grab = Grab(self.session.env, WIDTH, HEIGHT)
            if same and grab.rgb != same[-1].rgb:
                same.clear()
            same.append(grab)
            return grab if len(same) >= 3 else None
        grab = await_value(f"the screen to settle ({name})", 40, settled, interval=0.25)
        grab.save(os.path.join(self.artifacts, f"interface-{name}.png"))
        grab.volatile = pages.wallpaper_rects(self.program, VOLATILE)
        return grab

    def check_picture(self, grab, name):
        """The desktop picture shows where no card is, and tints the cards (not black, not grey)."""
        cards = pages.wallpaper_rects(self.program, "[data-card]")
        if not cards:
            raise Failure(f"no cards on the wallpaper ({name})")
        # A template's first dashboard fills the screen: the picture shows in the gutters between
        # the cards, a few pixels wide, so those are sampled finely; the cards' shadows darken it a
        # little there, where a missing picture would be black or grey.
        margin = 3
        inside = lambda x, y: any(cx - margin <= x <= cx + cw + margin and cy - margin <= y <= cy + ch + margin
                                  for cx, cy, cw, ch in cards)
        outside = [(x, y) for x in range(1, WIDTH, 3) for y in range(1, HEIGHT, 3) if not inside(x, y)]
        wrong = [(x, y, grab.pixel(x, y)) for x, y in outside if not _near(grab.pixel(x, y), PICTURE_RGB, 10)]
        if not outside or wrong:
            raise Failure(f"the desktop picture {PICTURE_RGB} does not show around the cards ({name}): "
                          f"{len(wrong)} of {len(outside)} points differ, e.g. {wrong[:3]}")
        # Just inside each card's left edge, halfway down: card and blurred picture, no text.
        for x, y, w, h in cards:
            red, green, blue = grab.pixel(int(x + 3), int(y + h / 2))
            if not (green > red + 12 and green > blue + 6):
                raise Failure(f"a card at {(x, y, w, h)} is not tinted by the picture ({name}): "
                              f"{(red, green, blue)}")

    def compare(self, before, after, what):
        """The two screens agree but for rounding: a figure, a mask or a ghost of either differs by far more."""
        volatile = before.volatile + after.volatile
        old, new = before.without(volatile), after.without(volatile)
        stride = WIDTH * 3
        changed = []
        for top in range(0, len(old), stride):
            if old[top:top + stride] == new[top:top + stride]:
                continue
            changed += [i // 3 for i in range(top, top + stride, 3)
                        if max(abs(old[i + k] - new[i + k]) for k in range(3)) > CONTRAST]
        if changed:
            xs, ys = [p % WIDTH for p in changed], [p // WIDTH for p in changed]
            raise Failure(f"{what} differs in {len(changed)} pixels between ({min(xs)}, {min(ys)}) and "
                          f"({max(xs)}, {max(ys)}) (screenshots in {self.artifacts})")

    def report_failure(self):
        with contextlib.suppress(Exception):
            Grab(self.session.env, WIDTH, HEIGHT).save(os.path.join(self.artifacts, f"interface-{self.mode}-failure.png"))
        print("--- program output", file=sys.stderr)
        print(self.program.output()[-6000:], file=sys.stderr)
        log = os.path.join(self.session.data, "logs", "morvilane.log")
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as text:
                print("--- log", file=sys.stderr)
                print(text.read()[-6000:], file=sys.stderr)


def _read(status):
    """A source status once its first read is over."""
    return status if status and status.state != "pending" else None


def _near(pixel, expected, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, expected))


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in MODES:
        sys.exit(__doc__)
    try:
        Run(*sys.argv[1:]).main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print(f"The real interface ({sys.argv[3]}) onboarded, connected Claude Code and Codex and put today's tokens "
          "on the wallpaper over the desktop picture; \"numbers\" leaves nothing of the figures on screen.")
