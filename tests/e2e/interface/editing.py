"""Connecting sources with their forms and building a dashboard in the editor, as a user does: by
typing into the pages' fields, choosing in their menus and clicking their buttons."""

import json

from interface import pages

# Puts text into a field as typing would, so the page's own input handlers take it.
_FILL = """
const field = document.querySelector(SELECTOR);
if (!field) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, TEXT);
field.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""

# Chooses an option of the inspector's menu whose label reads LABEL, once the menu offers it.
_CHOOSE = """
const fields = [...document.querySelectorAll('aside.inspector label.ui-field')];
const field = fields.find((f) => f.querySelector('.ui-field__label')?.textContent.trim() === LABEL);
const select = field?.querySelector('select');
if (!select || ![...select.options].some((o) => o.value === VALUE)) return false;
if (select.value !== VALUE) {
  select.value = VALUE;
  select.dispatchEvent(new Event('change', {bubbles: true}));
}
return true;
"""

# Clicks the enabled button (or the choice's input of a label) whose words are TEXT.
_PRESS = """
const scope = document.querySelector(SCOPE) ?? document;
const found = [...scope.querySelectorAll('button, label')].find((e) => e.textContent.trim() === TEXT);
const target = found?.tagName === 'LABEL' ? found.querySelector('input') : found;
if (!target || target.disabled) return false;
target.click();
return true;
"""


def fill(program, selector, text):
    program.wait_for(f"{selector} to type into", 30, "app",
                     _FILL.replace("SELECTOR", json.dumps(selector)).replace("TEXT", json.dumps(text)))


def press(program, text, scope="body"):
    program.wait_for(f"{text!r} to click", 30, "app",
                     _PRESS.replace("SCOPE", json.dumps(scope)).replace("TEXT", json.dumps(text)))


def choose(program, label, value):
    program.wait_for(f"{value!r} offered as {label!r}", 30, "app",
                     _CHOOSE.replace("LABEL", json.dumps(label)).replace("VALUE", json.dumps(value)))


def connect_with_form(program, provider, fields):
    """Connects a source from the Sources page: its form filled in, the projects it offers kept."""
    pages.open_page(program, "sources")
    before = program.script("app", "return document.querySelectorAll('.source').length;")
    pages.click(program, f'.catalogue__item[data-provider="{provider}"] button')
    for name, text in fields.items():
        fill(program, f'.ui-sheet form.connect input[name="{name}"]', text)
    pages.click(program, ".ui-sheet form.connect button[type=submit]")
    pages.click(program, ".ui-sheet form.picker button[type=submit]", seconds=60)
    program.wait_for(f"the {provider} source in the list", 30, "app",
                     f"return document.querySelectorAll('.source').length === {before + 1}"
                     " && document.querySelector('.ui-sheet') === null;")


def new_dashboard(program, name):
    pages.open_page(program, "dashboard")
    press(program, "New dashboard", ".dashboards__tools")
    fill(program, "dialog.modal label.ui-field input", name)
    press(program, "Create", "dialog.modal")
    program.wait_for("the editor", 30, "app", "return document.querySelector('.editor') !== null;")


def add_widget(program, kind):
    pages.click(program, f'.editor [data-add="{kind}"]')


def save_dashboard(program):
    press(program, "Save dashboard", ".editor")
    program.wait_for("the saved dashboard", 30, "app", "return document.querySelector('.editor') === null;")
