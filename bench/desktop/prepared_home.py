"""Data folders for whole-program benchmarks, made by the real program as a user would make them:
synthetic Claude Code logs in the session's home, onboarding through the application window's
page (the Claude Code source and the "AI usage" template), and, when asked, a second dashboard
holding one widget of every type, made the default. The program has then read the logs once, so
the cache holds a result for every query the dashboards ask (the second dashboard asks only queries
of the first)."""

import copy
import datetime
import os
import shutil

from interface import pages
from interface.deadline import Failure, await_value
from interface.program import Program
from interface.usage_logs import ClaudeLog

EVERY_WIDGET_ID = "bench-every-widget"


def write_logs(home):
    claude = ClaudeLog(home)
    earlier = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=9)
    claude.add([(900, 400, 3000, 0), (700, 200, 1000, 50)], when=earlier)
    claude.add([(1200, 800, 2000, 300), (500, 250, 1000, 0)])


def onboard(binary, session, every_widget):
    """Onboards in `session`'s data folder and ends the program; the folder is then ready."""
    write_logs(session.home)
    program = Program(binary, session)
    try:
        pages.onboard(program, "claude", "builtin-ai")
        await_value("the claude source to be read", 60, lambda: _source_read(program))
        if every_widget:
            state = program.call("getState", {})
            program.call("saveDashboard", every_widget_dashboard(_first_dashboard(state)))
            program.call("setSettings", {"defaultDashboard": EVERY_WIDGET_ID})
    except BaseException:
        print(program.output()[-4000:])
        raise
    status = program.stop()
    if status != 0:
        raise Failure(f"the program ended with status {status} after preparing the data folder")


def copy_home(session, saved):
    """Keeps the session's data, config and log folders (or puts a kept copy back) so that every round
    starts from the same files."""
    places = [session.data, session.env["XDG_CONFIG_HOME"], session.env["XDG_STATE_HOME"]]
    for index, place in enumerate(places):
        kept = os.path.join(saved, str(index))
        source, target = (place, kept) if not os.path.exists(saved + ".done") else (kept, place)
        shutil.rmtree(target, ignore_errors=True)
        if os.path.exists(source):
            shutil.copytree(source, target, symlinks=True)
    open(saved + ".done", "w").close()


def every_widget_dashboard(template_dashboard):
    """One widget of each type on the 24 x 14 grid, bound to the onboarded dashboard's queries."""
    by_type = {w["type"]: w for w in template_dashboard["widgets"]}
    project = by_type["stat"]["queries"][0]["projectId"]
    total = copy.deepcopy(by_type["stat"]["queries"])
    series = copy.deepcopy(by_type["trend"]["queries"])
    listed = copy.deepcopy(by_type["list"]["queries"])
    tokens = copy.deepcopy(by_type["tokens"]["queries"])

    def widget(kind, x, y, w, h, **members):
        return {"id": f"w-{kind}", "type": kind, "x": x, "y": y, "w": w, "h": h, "projectId": project, **members}

    widgets = [
        widget("stat", 0, 0, 6, 3, queries=total),
        widget("trend", 6, 0, 12, 5, queries=series),
        widget("live", 18, 0, 6, 3, queries=total),
        widget("tokens", 0, 3, 6, 6, queries=tokens),
        widget("goal", 18, 3, 6, 3, queries=total, target=1000),
        widget("list", 6, 5, 12, 5, queries=listed, limit=5),
        widget("table", 18, 6, 6, 4, queries=total + series),
        widget("clock", 0, 9, 6, 3, label="Office"),
        widget("note", 6, 10, 12, 4, text="Quarterly goals: ship the new onboarding."),
        widget("art", 18, 10, 6, 4, decoration="glow"),
    ]
    return {"id": EVERY_WIDGET_ID, "name": "Every widget", "widgets": widgets}


def _first_dashboard(state):
    dashboards = state.get("dashboards", [])
    listed = list(dashboards.values()) if isinstance(dashboards, dict) else list(dashboards)
    if not listed:
        raise Failure("onboarding left no dashboard")
    return listed[0]


def _source_read(program):
    status = pages.source_status(program, "claude")
    return status if status and status.state not in ("pending", "") else None

