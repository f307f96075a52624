#!/usr/bin/env python3
"""The real program with its real interface, as a new user meets it: synthetic Claude Code and Codex
logs in a fresh home, onboarding in the application window (which comes into sight over the desktop
picture with its page drawn, never as its empty ground or black), both local sources connected, a
dashboard from a template on the wallpaper. Then, from outside: a desktop window covers the screen,
the wallpaper's token figure is what the logs hold for today, the desktop picture shows around the
cards, each card is exactly its colour over the veiled picture (nothing of an earlier frame under
it), every figure is drawn, and the privacy level "numbers" leaves nothing of the figures on screen:
masked screens of other figures are the same, and switching privacy off leaves no ghost of the
masks. Last the user picks another desktop picture: the wallpaper follows it, under the cards too.
Then the program starts again, as at every later login, over a root painted in the desktop
picture's colour: every frame from the start on shows the picture or the settled wallpaper, never
black, an empty ground or empty cards, and the first frame the program changes, kept as a
screenshot, shows the picture around the cards.

    run_interface.py <program> <artifacts folder> default|no-compositing

"default" has WebKit composite (MORVI_WEBKIT_COMPOSITING=1: the test display has no GPU, where the
program would otherwise turn compositing off) and the window paint the picture under a see-through
page; "no-compositing" runs WebKit as users with faulty GPU drivers do
(WEBKIT_DISABLE_COMPOSITING_MODE=1), where the page paints the picture itself.
"""

import collections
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
from interface.frames import FrameRecorder  # noqa: E402
from interface.picture import Grab  # noqa: E402
from interface.program import Program, script_seconds  # noqa: E402
from interface.session import HEIGHT, OTHER_PICTURE_RGB, WIDTH, Session, midday_zone  # noqa: E402
from interface.usage_logs import ClaudeLog, CodexLog  # noqa: E402
from interface.windows import desktop_windows, managed_windows, minimize_ordinary_windows  # noqa: E402

MODES = {"default": {"MORVI_WEBKIT_COMPOSITING": "1"}, "no-compositing": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}}
# Widgets that change on their own as the minutes pass.
VOLATILE = ".limit__reset, .clock"
# How far a pixel may stray between two drawings of the same page: layers and canvases round
# their edges a little differently from frame to frame, text and masks differ by far more.
CONTRAST = 32
# How far a card's plain ground may stray from its colour over the picture: rounding only.
GROUND_TOLERANCE = 4
# The application window's own ground, light and dark, where its page has not drawn yet.
EMPTY_WINDOW = [(0xf3, 0xf4, 0xf6), (0x15, 0x17, 0x1c)]
# A window on screen that nothing has painted yet.
BLACK = (0, 0, 0)
# The height of the window's header bar, over its page.
HEADER_BAR = 48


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
        # Today's figures are checked again minutes later: a run that crossed midnight would see them
        # start over.
        self.session = Session(midday_zone()).start()
        try:
            self.write_logs()
            recorder = self.record_frames()
            with self.started():
                self.check_first_window(recorder)
                self.steps()
            self.check_later_start()
        finally:
            self.session.close()

    def steps(self):
        self.onboard_and_connect()
        self.check_wallpaper()

    def write_logs(self):
        self.claude = ClaudeLog(self.session)
        # Older than the dashboard's charts reach, so a masked chart keeps its shape when today's
        # figures grow: today is its only point.
        earlier = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=40)
        self.claude.add([(900, 400, 3000, 0)], when=earlier)
        self.claude.add([(1200, 800, 2000, 300), (500, 250, 1000, 0)])
        CodexLog(self.session).add([(1500, 500, 700), (800, 0, 300)])

    @contextlib.contextmanager
    def started(self):
        self.program = Program(self.binary, self.session, self.program_env())
        try:
            yield
        except BaseException:
            self.report_failure()
            raise
        status = self.program.stop()
        if status != 0:
            self.report_failure()
            raise Failure(f"the program ended with status {status} after SIGTERM")

    def program_env(self):
        return MODES[self.mode]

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

        step("another desktop picture")
        self.session.set_picture(OTHER_PICTURE_RGB)
        await_value("the new desktop picture on screen", 30, lambda: _near(
            Grab(env, WIDTH, HEIGHT).pixel(1, 1), OTHER_PICTURE_RGB, 10), interval=0.25)
        self.check_picture(self.steady_grab(f"{mode}-other-picture"), f"{mode}-other-picture")

    def record_frames(self):
        """Records the screen at a grid of points from now on."""
        points = [(x, y) for y in range(5, HEIGHT, 16) for x in range(5, WIDTH, 16)]
        recorder = FrameRecorder(self.session.env["DISPLAY"], WIDTH, HEIGHT, points).start()
        recorder.started = time.monotonic()
        return recorder

    def check_first_window(self, recorder):
        """The onboarding window comes into sight with its page drawn: no frame shows the window's
        empty ground, or black, where the page, once on screen, shows its content. The screen
        before the start shows the desktop picture, against which black stands out."""
        program, env = self.program, self.session.env
        try:
            # On two cores beside thirty busy loops the program alone has taken a minute and a half
            # to start.
            program.wait_for("the onboarding page", 180, "app",
                             "return document.querySelector('main.page')?.dataset.page === 'onboarding';")
            # A loaded page has two minutes to draw before its window comes into sight without it.
            window = await_value("the application window on screen", 130, lambda: next(
                (w for w in managed_windows(env) if "DESKTOP" not in w.types and w.viewable), None))
            # Below the header bar, which the window draws itself.
            page = [(i, (x, y)) for i, (x, y) in enumerate(recorder.points)
                    if window.x <= x < window.x + window.width and window.y + HEADER_BAR <= y < window.y + window.height]
            before = recorder.frames[0]
            empty = lambda pixel: any(_near(pixel, ground, 3) for ground in EMPTY_WINDOW)

            def content(grab):
                """The points where the page draws something: neither the window's ground nor the
                screen before the program started."""
                return [i for i, point in page
                        if not empty(grab.pixel(*point)) and not _near(grab.pixel(*point), before[i], 3)]
            # The page is in the document before it is on screen: the reference waits for the screen.
            await_value("the onboarding page on screen", 90,
                        lambda: len(content(Grab(env, WIDTH, HEIGHT))) >= len(page) // 20 or None)
            settled = self.settled_grab(f"{self.mode}-onboarding")
            frames = recorder.stop()
        finally:
            recorder.stop()
        drawn = content(settled)
        if len(drawn) < len(page) // 20:
            raise Failure(f"the onboarding page shows content at only {len(drawn)} of {len(page)} points")
        shown = next(number for number, frame in enumerate(frames) if any(frame[i] != before[i] for i, _ in page))
        step(f"{len(frames)} different frames in {recorder.reads} reads of the screen while the window opened; "
             f"it came into sight {recorder.times[shown] - recorder.started:.2f}s after start")
        points = dict(page)
        # Where the page's content is black itself, black says nothing.
        coloured = [i for i in drawn if not _near(settled.pixel(*points[i]), BLACK, 3)]
        for number, frame in enumerate(frames):
            bare = [i for i in drawn if empty(frame[i])]
            dark = [i for i in coloured if _near(frame[i], BLACK, 3)]
            for what, found, among in (("its ground", bare, drawn), ("black", dark, coloured)):
                if len(found) * 2 > len(among):
                    raise Failure(f"frame {number} of {len(frames)}, {recorder.times[number] - recorder.started:.2f}s "
                                  f"after start, shows the application window without its page: {what} at "
                                  f"{len(found)} of the {len(among)} points where the page shows content")

    def check_later_start(self):
        picture = self.session.picture
        step("starting again over the desktop picture")
        self.session.paint_root(picture)
        recorder = self.record_frames()
        points, started = recorder.points, recorder.started
        try:
            with self.started():
                self.await_figure(self.claude.today_tokens)
                settled = self.steady_grab(f"{self.mode}-later-start")
                cards = pages.wallpaper_rects(self.program, "[data-card]")
                frames = recorder.stop()
        finally:
            recorder.stop()
        step(f"{len(frames)} different frames in {recorder.reads} reads of the screen")
        self.check_first_change(recorder, cards)
        volatile = settled.volatile
        kept = [(i, (px, py)) for i, (px, py) in enumerate(points)
                if not any(x - 2 <= px <= x + w + 2 and y - 2 <= py <= y + h + 2 for x, y, w, h in volatile)]
        for number, frame in enumerate(frames):
            wrong = [(point, frame[i]) for i, point in kept
                     if not _near(frame[i], picture, 10) and not _near(frame[i], settled.pixel(*point), CONTRAST)]
            if wrong:
                xs, ys = [x for (x, _), _ in wrong], [y for (_, y), _ in wrong]
                raise Failure(f"frame {number} of {len(frames)}, {recorder.times[number] - started:.2f}s after start, "
                              f"shows neither the desktop picture nor the wallpaper: {len(wrong)} of {len(kept)} "
                              f"points between ({min(xs)}, {min(ys)}) and ({max(xs)}, {max(ys)}), e.g. {wrong[:3]}")

    def check_first_change(self, recorder, cards):
        """The first frame the starting program changed on screen, kept as an artifact, shows the
        desktop picture around where the cards settle."""
        if recorder.first_change is None:
            raise Failure("the screen did not change while the program started")
        first = Grab(None, WIDTH, HEIGHT, recorder.first_change)
        name = f"{self.mode}-later-start-first-frame"
        first.save(os.path.join(self.artifacts, f"interface-{name}.png"))
        self.check_picture_around(first, cards, name)

    def await_figure(self, expected):
        seen = []
        # A later start on two cores beside thirty busy loops takes a minute before its page loads,
        # and the first question to the page is answered only then.
        seconds = 180
        deadline = time.monotonic() + seconds

        def matches():
            seen[:] = [pages.wallpaper_figure(self.program, "Tokens", script_seconds(deadline))]
            return pages.digits(seen[0]) == str(expected)
        try:
            await_value(f"the wallpaper's token figure to read {expected}", seconds, matches)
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
        """A screenshot once the wallpaper has drawn and the screen settled; kept as an artifact."""
        pages.wallpaper_drawn(self.program)
        grab = self.settled_grab(name)
        grab.volatile = pages.wallpaper_rects(self.program, VOLATILE)
        return grab

    def settled_grab(self, name):
        """A screenshot once three screenshots in a row agree (a window shows what its page drew a
        moment later); kept as an artifact."""
        same = []

        def settled():
            grab = Grab(self.session.env, WIDTH, HEIGHT)
            if same and grab.rgb != same[-1].rgb:
                same.clear()
            same.append(grab)
            return grab if len(same) >= 3 else None
        grab = await_value(f"the screen to settle ({name})", 40, settled, interval=0.25)
        grab.save(os.path.join(self.artifacts, f"interface-{name}.png"))
        return grab

    def check_picture(self, grab, name):
        """The desktop picture shows where no card is, the cards show over it as they should, and
        the figures are drawn on them."""
        cards = pages.wallpaper_rects(self.program, "[data-card]")
        self.check_picture_around(grab, cards, name)
        look = pages.wallpaper_look(self.program)
        for card in look["cards"]:
            self.check_card_ground(grab, card, name)
        self.check_figures(grab, look, name)

    def check_picture_around(self, grab, cards, name):
        if not cards:
            raise Failure(f"no cards on the wallpaper ({name})")
        # A template's first dashboard fills the screen: the picture shows in the gutters between
        # the cards, a few pixels wide, so those are sampled finely; the cards' shadows darken it a
        # little there, where a missing picture would be black or grey.
        margin = 3
        inside = lambda x, y: any(cx - margin <= x <= cx + cw + margin and cy - margin <= y <= cy + ch + margin
                                  for cx, cy, cw, ch in cards)
        outside = [(x, y) for x in range(1, WIDTH, 3) for y in range(1, HEIGHT, 3) if not inside(x, y)]
        picture = self.session.picture
        wrong = [(x, y, grab.pixel(x, y)) for x, y in outside if not _near(grab.pixel(x, y), picture, 10)]
        if not outside or wrong:
            raise Failure(f"the desktop picture {picture} does not show around the cards ({name}): "
                          f"{len(wrong)} of {len(outside)} points differ, e.g. {wrong[:3]}")

    def check_card_ground(self, grab, card, name):
        """Down each card's left padding, where nothing is drawn but the card itself: exactly its
        colour over the veil over the (blurred, one-coloured) picture. A card missing, or laid
        over what an earlier frame left there, shows another colour."""
        x, y, w, h = card["rect"]
        ground = self.session.picture
        if card["glass"]:
            ground = _over(_css_colour(card["veil"]), ground)
        expected = _over(_css_colour(card["color"]), ground)
        left, inset = int(x) + 3, int(card["radius"]) + 2
        wrong = [(left, row, grab.pixel(left, row)) for row in range(int(y) + inset, int(y + h) - inset, 2)
                 if not _near(grab.pixel(left, row), expected, GROUND_TOLERANCE)]
        if wrong:
            raise Failure(f"a card at {(x, y, w, h)} is not {expected} down its left side ({name}): "
                          f"{len(wrong)} points differ, e.g. {wrong[:3]}")

    def check_figures(self, grab, look, name):
        """Every figure is drawn: its rectangle holds ink (digits, or the dots of a mask) that
        stands out from the colour most of it shows."""
        for figure in look["figures"]:
            x, y, w, h = figure["rect"]
            pixels = [grab.pixel(px, py) for px in range(int(x), int(x + w)) for py in range(int(y), int(y + h))]
            if not pixels:
                continue
            ground = collections.Counter(pixels).most_common(1)[0][0]
            inked = sum(1 for pixel in pixels if not _near(pixel, ground, 48))
            if inked < max(8, len(pixels) // 50):
                what = "masked figure" if figure["masked"] else "figure"
                raise Failure(f"the {what} at {(x, y, w, h)} is not drawn ({name}): {inked} of {len(pixels)} "
                              f"pixels stand out from {ground}")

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

    def program_log(self):
        """What the program has logged so far; empty before it logs anything."""
        log = os.path.join(self.session.data, "logs", "morvilane.log")
        if not os.path.exists(log):
            return ""
        with open(log, encoding="utf-8", errors="replace") as text:
            return text.read()

    def report_failure(self):
        with contextlib.suppress(Exception):
            Grab(self.session.env, WIDTH, HEIGHT).save(os.path.join(self.artifacts, f"interface-{self.mode}-failure.png"))
        print("--- program output", file=sys.stderr)
        print(self.program.output()[-6000:], file=sys.stderr)
        log = self.program_log()
        if log:
            print("--- log", file=sys.stderr)
            print(log[-6000:], file=sys.stderr)


def _read(status):
    """A source status once its first read is over."""
    return status if status and status.state != "pending" else None


def _css_colour(text):
    """A computed CSS colour, "rgb(r, g, b)" or "rgba(r, g, b, a)", as (r, g, b, a)."""
    parts = [float(p) for p in text[text.index("(") + 1:text.rindex(")")].split(",")]
    return tuple(parts) if len(parts) == 4 else (*parts, 1.0)


def _over(colour, below):
    red, green, blue, alpha = colour
    return tuple(round(alpha * top + (1 - alpha) * under) for top, under in zip((red, green, blue), below))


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
