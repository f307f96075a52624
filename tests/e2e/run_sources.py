#!/usr/bin/env python3
"""The real program with ten sources, as a new user sets them up in the first hour: Claude Code and
Codex read from synthetic logs in a fresh home, GitHub, npm, Substack, Stripe, Plausible,
UptimeRobot, Sentry and Kit connected through their forms against a loopback server answering as
the services' published examples do (MORVI_HTTP_REWRITE sends every host there). Then a dashboard
is built in the editor: GitHub's top referrers as a top list, Plausible's countries as a table,
Plausible's daily bounce rate as a figure, and Stripe's active subscriptions. On screen: the
referrers with their note (GitHub counts 14 days whatever the range), the countries, the bounce rate
of the latest day labelled as such and never a sum of rates; and Stripe, whose subscriptions answer
500 once connected, shown on the Sources page as Stripe's failure, neither as a key that cannot
read nor as up to date.

    run_sources.py <program> <artifacts folder>
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface import editing, pages  # noqa: E402
from interface import service_replies as services  # noqa: E402
from interface.deadline import Failure, await_value  # noqa: E402
from interface.fake_services import FakeServices  # noqa: E402
from interface.session import Session  # noqa: E402
from run_interface import MODES, Run, step  # noqa: E402

# Each provider that connects with a form, and what the user types into it.
FORMS = [
    ("github", {"token": "github_pat_11AAAAAAA0e2e"}),
    ("npm", {"packages": services.PACKAGE}),
    ("substack", {"publications": services.SUBSTACK}),
    ("stripe", {"key": "rk_live_e2e"}),
    ("plausible", {"key": "plausible-e2e-key", "sites": services.SITE}),
    ("uptimerobot", {"key": "ur-e2e-read-only"}),
    ("sentry", {"token": "sntryu_e2e", "org": services.SENTRY_ORG}),
    ("convertkit", {"key": "kit_e2e"}),
]
TEN = {"claude", "codex", *(provider for provider, _ in FORMS)}
REFERRERS_NOTE = "Last 14 days, whatever the range."
# The titles of the cards the editor makes: each names its (first) metric.
VIEWS_CARD, COUNTRIES_CARD, RATE_CARD = "Top referrers by views", "Visitors", "Bounce rate"


class SourcesRun(Run):
    def __init__(self, binary, artifacts):
        super().__init__(binary, artifacts, "no-compositing")
        self.services = FakeServices(services.routes()).start()

    def main(self):
        os.makedirs(self.artifacts, exist_ok=True)
        self.session = Session().start()
        try:
            self.write_logs()
            with self.started():
                self.steps()
        finally:
            self.services.close()
            self.session.close()

    def program_env(self):
        return {**MODES[self.mode], "MORVI_HTTP_REWRITE": self.services.rewrite}

    def report_failure(self):
        super().report_failure()
        print("--- requests the services did not answer with 200", file=sys.stderr)
        for request, status in self.services.answered:
            if status != 200:
                print(f"{status} {request.method} {request.host}{request.path}", file=sys.stderr)

    def steps(self):
        self.connect_ten()
        self.build_dashboard()
        self.check_dashboard()
        self.check_stripe_outage()

    def connect_ten(self):
        program = self.program
        step("onboarding with Claude Code, then Codex")
        pages.onboard(program, "claude", "builtin-ai")
        pages.connect_local(program, "codex")
        for provider, fields in FORMS:
            step(f"connecting {provider}")
            editing.connect_with_form(program, provider, fields)
        # Stripe answered while it was connected; from now on its subscriptions are down.
        self.services.fail(services.STRIPE, "^/v1/subscriptions", services.STRIPE_OUTAGE)
        connected = {s["provider"] for s in program.call("getState", {})["sources"]}
        if connected != TEN:
            raise Failure(f"the sources connected are {sorted(connected)}, not the ten")

    def build_dashboard(self):
        program = self.program
        projects = {p["sourceId"]: p["id"] for p in program.call("getState", {})["projects"]}
        sources = {s["provider"]: s["id"] for s in program.call("getState", {})["sources"]}
        project = lambda provider: projects[sources[provider]]
        step("building a dashboard in the editor")
        editing.new_dashboard(program, "Traffic")
        editing.add_widget(program, "list")
        editing.choose(program, "Project", project("github"))
        editing.choose(program, "Metric", "views")
        editing.choose(program, "Broken down by", "referrers")
        editing.add_widget(program, "table")
        editing.press(program, "A breakdown of one project", "aside.inspector")
        editing.choose(program, "Project", project("plausible"))
        editing.choose(program, "Broken down by", "countries")
        editing.add_widget(program, "stat")
        editing.choose(program, "Project", project("plausible"))
        editing.choose(program, "Metric", "bounce_rate")
        editing.choose(program, "Show", "series")
        editing.add_widget(program, "stat")
        editing.choose(program, "Project", project("stripe"))
        editing.choose(program, "Metric", "active_subscriptions")
        editing.save_dashboard(program)

    def check_dashboard(self):
        program = self.program
        step("reading the dashboard")
        seen = {}

        def filled_cards():
            seen["cards"] = program.script("app", _CARDS)
            return _filled(seen["cards"])
        try:
            cards = await_value("the dashboard's figures", 60, filled_cards)
        except Failure as failure:
            raise Failure(f"{failure}; the cards showed {seen.get('cards')!r}") from None
        self.settled_grab("sources-dashboard")
        referrers = cards[VIEWS_CARD]["rows"]
        if referrers != [r["referrer"] for r in services.REFERRERS]:
            raise Failure(f"the top list shows the referrers {referrers}")
        if cards[VIEWS_CARD]["note"] != REFERRERS_NOTE:
            raise Failure(f"the referrers' note reads {cards[VIEWS_CARD]['note']!r}, not {REFERRERS_NOTE!r}")
        table = cards[COUNTRIES_CARD]["text"]
        for country, visitors in services.COUNTRIES:
            if country not in table or f"{visitors:,}" not in table:
                raise Failure(f"the countries table does not show {country} with {visitors:,}: {table!r}")
        rate = cards[RATE_CARD]
        latest, total = services.BOUNCE_RATES[-1], sum(services.BOUNCE_RATES)
        if rate["figure"] != f"{latest}%" or "Latest day" not in rate["text"] or str(total) in rate["text"]:
            raise Failure(f"the bounce rate reads {rate['figure']!r} in {rate['text']!r}: not the latest day's "
                          f"{latest}% labelled as such")

    def check_stripe_outage(self):
        program = self.program
        step("reading Stripe's status")
        status = await_value("Stripe's failure on the Sources page", 60, lambda: _failed(
            pages.source_status(program, "stripe")))
        said = f"{status.label} {status.details}"
        if "Up to date" in said or "cannot read" in said or "500" not in said or "Next try" not in said:
            raise Failure(f"the Sources page says of Stripe {said!r}, not that Stripe failed and when it tries again")
        if not self.services.requests(services.STRIPE, "^/v1/subscriptions") or not any(
                code == 500 for _, code in self.services.requests(services.STRIPE, "^/v1/subscriptions")):
            raise Failure("Stripe's subscriptions were never asked for after the outage began")
        step(f"stripe reads {status.label!r}, {status.details!r}")


# The dashboard's cards by their titles: text, figure, list rows and note of each.
_CARDS = """
const cards = {};
for (const card of document.querySelectorAll('.dashboards__view [data-card]')) {
  cards[card.querySelector('.card__title')?.textContent ?? ''] = {
    text: card.textContent,
    figure: card.querySelector('.figure')?.textContent ?? '',
    rows: [...card.querySelectorAll('.list__label')].map((label) => label.textContent),
    note: card.querySelector('.card__note')?.textContent ?? null,
  };
}
return cards;
"""


def _filled(cards):
    """The cards once the list, the table and the rate show their figures."""
    ready = cards.get(VIEWS_CARD, {}).get("rows") and "United States" in cards.get(COUNTRIES_CARD, {}).get("text", "") \
        and cards.get(RATE_CARD, {}).get("figure")
    return cards if ready else None


def _failed(status):
    return status if status and status.state not in ("pending", "ok") else None


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        SourcesRun(*sys.argv[1:]).main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("Ten sources connected through their forms; the editor bound a top list and a breakdown table; the rate "
          "shows its latest day, the referrers their note, and Stripe's outage reads as Stripe's failure.")
