"""Typing as a fast typist does, through the X server: keys at 40 ms each into one field of the
application window, then at once a click into another field and more keys there; and clicks made
once the page has every key typed before them, timed from the X server to the page."""

import json
import statistics
import subprocess

from interface.clicks import Mouse
from interface.deadline import Failure, await_value
from interface.windows import managed_windows

KEY_DELAY_MS = 40
# How late a click may reach a page that already has every key typed before it. Such a click
# needs only one question to the page before it goes (a few milliseconds; a browser without the
# key order takes 6-7 ms to the page's pointerdown), so 100 ms is far beyond what a loaded machine
# adds, and far below a click that waits out the view's longest hold (2 s). The middle of several
# clicks is judged: one click delayed by a busy moment does not decide it, a click held each time does.
CLICK_BOUND_MS = 100
CLICK_ROUNDS = 5


def _xdotool(env, *arguments):
    subprocess.run(["xdotool", *arguments], env=env, check=True, timeout=120)


def _view_origin(program, env, window):
    """Where the page's (0, 0) lies on the screen: read from the pointer's first move over it."""
    program.script("app", """
        window.__morviOrigin = null;
        addEventListener('mousemove', (e) => { window.__morviOrigin = [e.screenX - e.clientX, e.screenY - e.clientY]; },
                         {once: true});""")
    _xdotool(env, "mousemove", "--window", window, "200", "200")
    _xdotool(env, "mousemove", "--window", window, "210", "210")
    return await_value("the pointer over the application window", 10,
                       lambda: program.script("app", "return window.__morviOrigin;"), interval=0.1)


def _centre(program, selector):
    return program.script("app", f"""
        const field = document.querySelector({json.dumps(selector)});
        field.scrollIntoView({{block: 'center'}});
        const b = field.getBoundingClientRect();
        return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];""")


def _application_window(program, env):
    """The application window, activated, and where its page's (0, 0) lies on the screen."""
    ordinary = [w for w in managed_windows(env) if "DESKTOP" not in w.types and w.viewable]
    if len(ordinary) != 1:
        raise Failure(f"the application window is not the one ordinary window on screen: {ordinary}")
    window = ordinary[0].id
    _xdotool(env, "windowactivate", "--sync", window)
    return _view_origin(program, env, window)


def type_then_click(program, env, first, second, text, more):
    """Types `text` into the field `first`, clicks into `second` right after the last key and types
    `more` there; fails unless each field holds exactly its own keys, in order."""
    ox, oy = _application_window(program, env)
    for selector, keys in ((first, text), (second, more)):
        x, y = _centre(program, selector)
        _xdotool(env, "mousemove", str(ox + x), str(oy + y), "click", "1")
        _xdotool(env, "type", "--delay", str(KEY_DELAY_MS), keys)
    read = f"return [document.querySelector({json.dumps(first)}).value, document.querySelector({json.dumps(second)}).value];"
    seen = []

    def settled():
        seen[:] = [program.script("app", read)]
        return seen[0] == [text, more]
    try:
        await_value("every key in its own field", 30, settled, interval=0.25)
    except Failure:
        raise Failure(f"typed {text!r} then {more!r}; the fields hold {seen[0]!r}") from None


def _typed(program, env, field, text):
    """Types `text` into the field with the focus, `field`, and waits until the page has all of it."""
    # The caret lands where the click was, inside the field's text: only the length tells.
    length = f"return document.querySelector({json.dumps(field)}).value.length;"
    before = program.script("app", length)
    _xdotool(env, "type", "--delay", str(KEY_DELAY_MS), text)
    await_value(f"{text!r} typed into {field}", 60, lambda: program.script("app", length) == before + len(text),
                interval=0.05)


def clicks_after_typing(program, env, focused, other, lagging, word):
    """First `lagging` typed into `focused` while the page takes each key slowly, as on a busy
    machine: WebKit hands a key the page leaves (a Shift, a release) back to the window only once
    the page took it, many keys after it was typed. Then rounds of: `word` typed into the field
    with the focus, a wait until the page has all of it, a click into the other field. Fails
    unless the clicks reach the page (its pointerdown) within CLICK_BOUND_MS of the X server
    taking them; returns how late each one came, in ms."""
    ox, oy = _application_window(program, env)
    program.script("app", """
        window.__morviSlowKey = () => { const end = performance.now() + 150; while (performance.now() < end); };
        addEventListener('keydown', window.__morviSlowKey, true);""")
    _typed(program, env, focused, lagging)
    program.script("app", "removeEventListener('keydown', window.__morviSlowKey, true);")
    mouse = Mouse(env["DISPLAY"])
    late = []
    try:
        fields = [focused, other]
        for round_number in range(CLICK_ROUNDS):
            typed_into, clicked = fields[round_number % 2], fields[(round_number + 1) % 2]
            _typed(program, env, typed_into, word)
            x, y = _centre(program, clicked)
            mouse.move(ox + x, oy + y)
            program.script("app", """
                window.__morviPressedAt = null;
                addEventListener('pointerdown', () => { window.__morviPressedAt = Date.now(); },
                                 {capture: true, once: true});""")
            sent = mouse.click()
            pressed = await_value("the click to reach the page", 30,
                                  lambda: program.script("app", "return window.__morviPressedAt;"), interval=0.05)
            late.append(round(pressed - sent))
    finally:
        mouse.close()
    middle = statistics.median(late)
    if middle > CLICK_BOUND_MS:
        raise Failure(f"clicks made once the page had every key reached it {late} ms late: "
                      f"{middle:g} ms in the middle, over {CLICK_BOUND_MS} ms")
    return late
