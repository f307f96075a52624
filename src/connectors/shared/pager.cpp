#include "connectors/shared/pager.h"

#include <utility>

#include "core/support/http_address.h"
#include "core/support/http_ascii.h"

namespace morvi {

namespace Paging {

// The address and query of the request after a page that announced `step`; none when the
// listing must end there.
std::optional<std::pair<std::string, QueryItems>> following(const PagerPlan& plan, const PageStep& step,
                                                            int pagesRead) {
  if (!step.more) return std::nullopt;
  QueryItems query = plan.query;
  switch (plan.by) {
    case PageBy::cursor:
      query.emplace_back(plan.param, step.next);
      return std::pair{plan.url, std::move(query)};
    case PageBy::number:
      query.emplace_back(plan.param, std::to_string(plan.firstPage + pagesRead));
      return std::pair{plan.url, std::move(query)};
    case PageBy::link:
      // The link carries its own query, and the credentials go nowhere but the service's host.
      if (!isOnServiceHost(step.next, plan.host)) return std::nullopt;
      return std::pair{step.next, QueryItems{}};
  }
  return std::nullopt;
}

}  // namespace Paging

Pages readPages(const PagerPlan& plan, const PageFetch& fetch, const PageStepReader& step) {
  Pages read;
  if (plan.maxPages < 1) {
    read.cut = true;
    return read;
  }
  std::string url = plan.url;
  QueryItems query = plan.query;
  if (plan.by == PageBy::number) query.emplace_back(plan.param, std::to_string(plan.firstPage));
  for (;;) {
    read.pages.push_back(fetch(url, query));
    auto next = Paging::following(plan, step(read.pages.back()), static_cast<int>(read.pages.size()));
    if (!next) return read;
    if (static_cast<int>(read.pages.size()) >= plan.maxPages) {
      read.cut = true;
      return read;
    }
    url = std::move(next->first);
    query = std::move(next->second);
  }
}

bool isOnServiceHost(std::string_view address, std::string_view host) {
  if (!address.starts_with("https://")) return false;
  const auto parsed = HTTPAddress::parse(address);
  return parsed && HTTPAscii::equalIgnoringCase(parsed->hostName(), host) && parsed->effectivePort() == 443 &&
         !parsed->userInfo;
}

}  // namespace morvi
