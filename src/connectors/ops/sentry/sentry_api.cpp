#include "connectors/ops/sentry/sentry_api.h"

#include "connectors/ops/ops_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/pager.h"
#include "core/support/http.h"

namespace morvi::sentry {

std::string base(const SourceRecord& source) {
  const auto typed = source.meta.find("base");
  return OpsKit::httpsBase(
      typed == source.meta.end() ? std::nullopt : std::optional<std::string_view>(typed->second), kCloud);
}

std::optional<std::string> nextCursor(const std::string& link) {
  size_t from = 0;
  while (from <= link.size()) {
    size_t comma = link.find(',', from);
    if (comma == std::string::npos) comma = link.size();
    const std::string_view part = std::string_view(link).substr(from, comma - from);
    from = comma + 1;
    if (part.find("rel=\"next\"") == std::string_view::npos) continue;
    if (part.find("results=\"true\"") == std::string_view::npos) continue;
    const size_t open = part.find("cursor=\"");
    if (open == std::string_view::npos) continue;
    const size_t start = open + 8;
    const size_t close = part.find('"', start);
    if (close == std::string_view::npos) continue;
    return std::string(part.substr(start, close - start));
  }
  return std::nullopt;
}

ProjectPages projects(const std::string& base, const std::string& org, const std::string& token, int maxPages,
                      const std::stop_token& stop) {
  ProjectPages list;
  // The next cursor comes in the reply's header, read as the page arrives.
  std::optional<std::string> next;
  list.cut = readPages(
      {.by = PageBy::cursor,
       .url = base + "/api/0/organizations/" + HTTP::encode(org) + "/projects/",
       .query = {{"per_page", "100"}},
       .param = "cursor",
       .maxPages = maxPages},
      [&](const std::string& url, const QueryItems& query) {
        const HTTPResponse reply =
            HTTP::call(kName, {.url = url, .headers = bearerAuth(token), .query = query, .stop = stop});
        const auto link = reply.headers.find("link");
        next = nextCursor(link == reply.headers.end() ? std::string() : link->second);
        return reply.json();
      },
      [&](const Json& page) {
        for (const Json& project : OpsKit::objects(page)) list.projects.push_back(project);
        return PageStep::to(next);
      });
  return list;
}

}  // namespace morvi::sentry
