"""What a user does and reads in the program's pages, done through the pages themselves: clicks on
their buttons, reads of their text."""

import collections
import json
import re

from interface.program import SCRIPT_SECONDS

# Finds an enabled element and clicks it; false while there is none.
_CLICK = """
const element = document.querySelector(SELECTOR);
if (!element || element.disabled || element.getAttribute('aria-busy') === 'true') return false;
element.click();
return true;
"""


def click(program, selector, seconds=30, page="app"):
    program.wait_for(f"{selector} to click", seconds, page, _CLICK.replace("SELECTOR", json.dumps(selector)))


def app_page(program):
    """The page the application window shows: "onboarding", "dashboard", "sources" and so on."""
    return program.script("app", "return document.querySelector('main.page')?.dataset.page ?? null;")


def onboard(program, provider, template):
    """The first run: connects a local source, turns a template into the first dashboard, saves it."""
    program.wait_for("the onboarding page", 90, "app",
                     "return document.querySelector('main.page')?.dataset.page === 'onboarding';")
    click(program, f'.catalogue__item[data-provider="{provider}"] button')
    click(program, "form.connect button[type=submit]")
    click(program, f'[data-template="{template}"]', seconds=60)
    click(program, "form.onboarding__bind button[type=submit]")
    program.wait_for("the dashboard page after onboarding", 30, "app",
                     "return document.querySelector('.sidebar') !== null"
                     " && document.querySelector('main.page')?.dataset.page === 'dashboard';")


def open_page(program, name):
    click(program, f'.sidebar__item[data-page="{name}"]')
    program.wait_for(f"the {name} page", 10, "app", f"return document.querySelector('main.page')?.dataset.page === '{name}';")


def connect_local(program, provider):
    """Connects another local source from the Sources page."""
    open_page(program, "sources")
    before = program.script("app", "return document.querySelectorAll('.source').length;")
    click(program, f'.catalogue__item[data-provider="{provider}"] button')
    click(program, ".ui-sheet form.connect button[type=submit]")
    program.wait_for(f"the {provider} source in the list", 30, "app",
                     f"return document.querySelectorAll('.source').length === {before + 1}"
                     " && document.querySelector('.ui-sheet') === null;")


SourceStatus = collections.namedtuple("SourceStatus", "state label details")


def source_status(program, provider):
    """What the Sources page says of the source of this provider: its state ("ok", "pending"...),
    the label beside its name and the line of details under it ("Updated 2 min ago · Next in 3 min")."""
    ids = [s["id"] for s in program.call("getState", {}).get("sources", []) if s.get("provider") == provider]
    if not ids:
        return None
    if app_page(program) != "sources":
        open_page(program, "sources")
    found = program.script("app", f"""
        const card = document.querySelector('.source[data-source={json.dumps(ids[0])}]');
        if (!card) return null;
        const tag = card.querySelector('.source__head .ui-tag');
        return {{state: tag?.dataset.state ?? '', label: tag?.textContent ?? '',
                details: card.querySelector('.source__status')?.textContent ?? ''}};""")
    return SourceStatus(**found) if found else None


def set_privacy(program, level):
    program.call("setSettings", {"privacy": level})


def wallpaper_figure(program, name, seconds=SCRIPT_SECONDS):
    """The text of the figure named `name` in the wallpaper's token cards, or None; a page still
    loading answers within `seconds`."""
    return program.script("wallpaper", f"""
        for (const cell of document.querySelectorAll('.tokens__figure')) {{
          if (cell.querySelector('.tokens__name')?.textContent === {json.dumps(name)})
            return cell.querySelector('.figure')?.textContent ?? null;
        }}
        return null;""", seconds)


def digits(text):
    return re.sub(r"\D", "", text or "")


def wallpaper_text(program):
    return program.script("wallpaper", "return document.body.innerText;")


def wallpaper_masked(program):
    """Whether the wallpaper shows its figures masked."""
    return program.script("wallpaper", "return document.querySelectorAll('[data-masked]').length > 0;")


def wallpaper_drawn(program):
    """Returns once the wallpaper page has drawn two frames since it was asked."""
    program.script("wallpaper", "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));")


def wallpaper_rects(program, selector):
    """Where the wallpaper's elements matching `selector` lie, in screen pixels (x, y, w, h)."""
    return [tuple(r) for r in program.script("wallpaper", f"""
        return [...document.querySelectorAll({json.dumps(selector)})].map((e) => {{
          const b = e.getBoundingClientRect();
          return [b.left, b.top, b.width, b.height];
        }});""")]


def wallpaper_look(program):
    """How the wallpaper page means its cards to look and where its figures are: per card its
    rectangle, corner radius, colour and veil (computed CSS colours) and whether the blurred
    picture lies under it; per figure its rectangle and whether it is masked."""
    return program.script("wallpaper", """
        const root = document.documentElement;
        const rect = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
        const glass = document.querySelector('.dash--glass:not(.dash--image)') !== null
          && !root.classList.contains('opaque');
        const colour = (card, variable) => {
          const probe = document.createElement('span');
          probe.style.color = `var(${variable})`;
          card.append(probe);
          const value = getComputedStyle(probe).color;
          probe.remove();
          return value;
        };
        return {
          cards: [...document.querySelectorAll('[data-card]')].map((card) => ({
            rect: rect(card), radius: parseFloat(getComputedStyle(card).borderTopLeftRadius) || 0,
            color: colour(card, '--card-bg'), veil: colour(card, '--veil'), glass})),
          figures: [...document.querySelectorAll('.figure')].filter((f) => f.textContent.trim() !== '').map((f) => ({
            rect: rect(f), masked: f.hasAttribute('data-masked')})),
        };""")
