"""What the services answer, copied from the examples of their published API references (trimmed,
dates moved into the last weeks), by host and path: the routes of FakeServices."""

import datetime
import json

from interface.fake_services import Reply

GITHUB = "api.github.com"
NPM = "api.npmjs.org"
SUBSTACK = "acmenotes.substack.com"
STRIPE = "api.stripe.com"
PLAUSIBLE = "plausible.io"
UPTIMEROBOT = "api.uptimerobot.com"
SENTRY = "sentry.io"
KIT = "api.kit.com"

REPOSITORY = "octocat/Hello-World"
PACKAGE = "jquery"
SITE = "dummy.site"
SENTRY_ORG = "the-interstellar-jurisdiction"

# GitHub's top referrers (https://docs.github.com/en/rest/metrics/traffic#get-top-referral-sources).
REFERRERS = [
    {"referrer": "Google", "count": 4, "uniques": 3},
    {"referrer": "stackoverflow.com", "count": 2, "uniques": 2},
    {"referrer": "eggsonbread.com", "count": 1, "uniques": 1},
    {"referrer": "yandex.ru", "count": 1, "uniques": 1},
]

# Plausible's breakdown by country (https://plausible.io/docs/stats-api, "Breakdown by country").
COUNTRIES = [("United States", 3241), ("Germany", 1208), ("Estonia", 511)]
# Bounce rates of the last days, oldest first, as Plausible's time series gives them
# (https://plausible.io/docs/stats-api, "Time series by day"): percents, never to be added up.
BOUNCE_RATES = [41, 52, 47, 49, 55, 44, 46]


def _day(offset):
    return datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=offset)


def _stamp(offset):
    return int(datetime.datetime.combine(_day(offset), datetime.time(9), datetime.timezone.utc).timestamp())


def _repository():
    # https://docs.github.com/en/rest/repos/repos#get-a-repository (trimmed)
    return {"id": 1296269, "name": "Hello-World", "full_name": REPOSITORY, "private": False,
            "owner": {"login": "octocat", "id": 1, "avatar_url": "https://github.com/images/error/octocat_happy.gif"},
            "description": "This your first repo!", "stargazers_count": 80, "watchers_count": 80,
            "forks_count": 9, "open_issues_count": 0, "subscribers_count": 42}


def _github():
    repo = "/repos/" + REPOSITORY
    # https://docs.github.com/en/rest/metrics/traffic#get-page-views: 14 days, the newest today.
    views = [{"timestamp": f"{_day(i - 13)}T00:00:00Z", "count": c, "uniques": u}
             for i, (c, u) in enumerate([(440, 143), (1308, 414), (1356, 411), (984, 398), (976, 370), (1024, 401),
                                         (940, 388), (500, 190), (600, 220), (1112, 406), (1209, 389), (1032, 398),
                                         (1085, 414), (1090, 394)])]
    # https://docs.github.com/en/rest/metrics/traffic#get-repository-clones
    clones = [{"timestamp": f"{_day(-1)}T00:00:00Z", "count": 2, "uniques": 1},
              {"timestamp": f"{_day(0)}T00:00:00Z", "count": 8, "uniques": 3}]
    return [
        # https://docs.github.com/en/rest/users/users#get-the-authenticated-user (trimmed)
        (GITHUB, "/user", lambda _: Reply({"login": "octocat", "id": 1, "type": "User", "name": "monalisa octocat"})),
        # https://docs.github.com/en/rest/repos/repos#list-repositories-for-the-authenticated-user
        (GITHUB, "/user/repos", lambda _: Reply([_repository()])),
        (GITHUB, repo, lambda _: Reply(_repository())),
        # https://docs.github.com/en/rest/pulls/pulls#list-pull-requests (trimmed)
        (GITHUB, repo + "/pulls", lambda _: Reply([{"id": 1, "number": 1347, "state": "open",
                                                    "title": "Amazing new feature"}])),
        (GITHUB, repo + "/traffic/views", lambda _: Reply({"count": 14850, "uniques": 3782, "views": views})),
        (GITHUB, repo + "/traffic/clones", lambda _: Reply({"count": 10, "uniques": 4, "clones": clones})),
        (GITHUB, repo + "/traffic/popular/referrers", lambda _: Reply(REFERRERS)),
        # https://docs.github.com/en/rest/metrics/traffic#get-top-referral-paths (trimmed)
        (GITHUB, repo + "/traffic/popular/paths", lambda _: Reply([
            {"path": "/github/hubot", "title": "github/hubot: A customizable life embetterment robot.",
             "count": 3542, "uniques": 2225},
            {"path": "/github/hubot/blob/master/docs/scripting.md",
             "title": "hubot/scripting.md at master · github/hubot · GitHub", "count": 1707, "uniques": 804}])),
        # https://docs.github.com/en/rest/activity/starring#list-stargazers (the star+json form)
        (GITHUB, repo + "/stargazers", lambda _: Reply([{"starred_at": f"{_day(-2)}T19:06:43Z",
                                                          "user": {"login": "octocat", "id": 1}}])),
    ]


def _npm():
    # https://github.com/npm/registry/blob/main/docs/download-counts.md (point and range examples)
    def range_reply(request):
        start, _, end = request.path.split("/")[3].partition(":")
        first = datetime.date.fromisoformat(start)
        days = (datetime.date.fromisoformat(end) - first).days + 1
        return Reply({"downloads": [{"downloads": 1904088, "day": str(first + datetime.timedelta(days=i))}
                                    for i in range(days)], "start": start, "end": end, "package": PACKAGE})
    return [
        (NPM, "/downloads/point/last-week/" + PACKAGE, lambda _: Reply(
            {"downloads": 31623, "start": str(_day(-7)), "end": str(_day(-1)), "package": PACKAGE})),
        (NPM, r"/downloads/range/[0-9-]+:[0-9-]+/" + PACKAGE, range_reply),
    ]


def _substack():
    # A publication's feed as Substack serves it (https://on.substack.com/feed, trimmed).
    feed = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title><![CDATA[Acme Notes]]>"
            "</title><link>https://acmenotes.substack.com</link><generator>Substack</generator></channel></rss>")
    return [(SUBSTACK, "/feed", lambda _: Reply(feed, content_type="application/rss+xml; charset=utf-8")),
            (SUBSTACK, "/api/v1/archive", lambda _: Reply([]))]


def _stripe_list(url, data):
    return Reply({"object": "list", "url": url, "has_more": False, "data": data})


def _stripe():
    return [
        # https://docs.stripe.com/api/accounts/object (trimmed)
        (STRIPE, "/v1/account", lambda _: Reply({"id": "acct_1032D82eZvKYlo2C", "object": "account",
                                                  "business_profile": {"name": "Acme Inc."}, "default_currency": "usd",
                                                  "settings": {"dashboard": {"display_name": "Acme Inc."}}})),
        # https://docs.stripe.com/api/balance_transactions/object (a charge, trimmed)
        (STRIPE, "/v1/balance_transactions", lambda _: _stripe_list("/v1/balance_transactions", [
            {"id": "txn_1MiN3gLkdIwHu7ixxapQrznl", "object": "balance_transaction", "amount": 2000, "created": _stamp(-1),
             "currency": "usd", "fee": 88, "net": 1912, "reporting_category": "charge", "status": "available",
             "type": "charge"}])),
        # https://docs.stripe.com/api/customers/object (trimmed)
        (STRIPE, "/v1/customers", lambda _: _stripe_list("/v1/customers", [
            {"id": "cus_NffrFeUfNV2Hib", "object": "customer", "created": _stamp(-1), "currency": "usd",
             "email": "jennyrosen@example.com", "name": "Jenny Rosen"}])),
        (STRIPE, "/v1/subscriptions", lambda _: _stripe_list("/v1/subscriptions", [])),
    ]


# https://docs.stripe.com/api/errors: an api_error, Stripe's own failure.
STRIPE_OUTAGE = Reply({"error": {"message": "An unknown error occurred", "type": "api_error"}}, 500)


def _plausible():
    # The reply of https://plausible.io/docs/stats-api: "results" of metrics by dimensions.
    def query(request):
        asked = json.loads(request.body or b"{}")
        metrics, dimensions = asked.get("metrics", []), asked.get("dimensions", [])
        if dimensions == ["time:day"]:
            first, last = (datetime.date.fromisoformat(d) for d in asked["date_range"])
            days = [first + datetime.timedelta(days=i) for i in range((last - first).days + 1)][-len(BOUNCE_RATES):]
            results = [{"metrics": [BOUNCE_RATES[i] if m == "bounce_rate" else 300 + 10 * i for m in metrics],
                        "dimensions": [str(day)]} for i, day in enumerate(days)]
        elif dimensions == ["visit:country_name"]:
            results = [{"metrics": [visitors], "dimensions": [country]} for country, visitors in COUNTRIES]
        elif dimensions:
            results = [{"metrics": [120], "dimensions": ["/"]}]
        else:
            results = [{"metrics": [{"bounce_rate": 48, "visit_duration": 132}.get(m, 4960) for m in metrics],
                        "dimensions": []}]
        return Reply({"results": results, "meta": {}, "query": asked})
    return [(PLAUSIBLE, "/api/v2/query", query),
            # https://plausible.io/docs/stats-api-v1#get-apiv1statsrealtimevisitors: a bare number.
            (PLAUSIBLE, "/api/v1/stats/realtime/visitors", lambda _: Reply("21"))]


def _uptimerobot():
    # https://uptimerobot.com/api/v3/ ("Get user details" and "List monitors", trimmed)
    monitor = {"id": 800000001, "friendlyName": "Acme website", "url": "https://acme.example", "type": "HTTP",
               "status": "UP", "interval": 300}
    return [(UPTIMEROBOT, "/v3/user/me", lambda _: Reply({"email": "ann@acme.example", "fullName": "Ann",
                                                          "monitorsCount": 1, "monitorLimit": 50})),
            (UPTIMEROBOT, "/v3/monitors", lambda _: Reply({"nextLink": None, "data": [monitor]}))]


def _sentry():
    # https://docs.sentry.io/api/organizations/list-an-organizations-projects/ (trimmed)
    project = {"id": "4505321021243392", "slug": "the-spoiled-yoghurt", "name": "The Spoiled Yoghurt",
               "platform": "javascript", "dateCreated": "2023-05-24T18:31:46.000102Z", "status": "active"}
    return [(SENTRY, f"/api/0/organizations/{SENTRY_ORG}/projects/", lambda _: Reply([project]))]


def _kit():
    # https://developers.kit.com/api-reference/accounts/get-current-account (trimmed)
    return [(KIT, "/v4/account", lambda _: Reply({"user": {"email": "test@kit.dev"},
                                                  "account": {"id": 1, "name": "Kit Greetings", "plan_type": "creator",
                                                              "primary_email_address": "test@kit.dev"}}))]


def routes():
    return _github() + _npm() + _substack() + _stripe() + _plausible() + _uptimerobot() + _sentry() + _kit()
