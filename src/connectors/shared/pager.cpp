#include "connectors/shared/pager.h"

#include <cstddef>
#include <functional>
#include <utility>

#include "core/support/http_address.h"
#include "core/support/http_ascii.h"

namespace morvi {

bool readPages(const PagerPlan& plan, const PageFetch& fetch, const PageVisit& visit) {
  if (plan.maxPages < 1) return true;
  std::string url = plan.url;
  QueryItems query = plan.query;
  if (plan.by == PageBy::number) query.emplace_back(plan.param, std::to_string(plan.firstPage));
  // A number names each page whatever it holds: a service that repeats itself there shows it only
  // in the items, which the visit judges.
  const bool watched = plan.by != PageBy::number;
  PageTrail trail;
  for (int read = 1;; ++read) {
    const Json page = fetch(url, query);
    if (watched && !trail.freshPage(page)) return true;
    const PageStep step = visit(page);
    if (!step.more) return step.cut;
    if (read >= plan.maxPages) return true;
    if (watched && !trail.freshNext(step.next)) return true;
    query = plan.query;
    switch (plan.by) {
      case PageBy::cursor:
        query.emplace_back(plan.param, step.next);
        break;
      case PageBy::number:
        query.emplace_back(plan.param, std::to_string(plan.firstPage + read));
        break;
      case PageBy::link:
        // The link carries its own query, and the credentials go nowhere but the service's host.
        if (!isOnServiceHost(step.next, plan.host)) return true;
        url = step.next;
        query.clear();
        break;
    }
  }
}

bool keepAsked(std::vector<std::reference_wrapper<const Json>>& items, size_t asked) {
  if (items.size() <= asked) return false;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(asked), items.end());
  return true;
}

bool PageTrail::freshPage(const Json& page) {
  // A text the reply's parser let through whole still digests, whatever bytes it holds.
  const std::string text = page.dump(-1, ' ', false, Json::error_handler_t::replace);
  return pages_.insert(std::hash<std::string>{}(text)).second;
}

bool PageTrail::freshNext(const std::string& next) {
  return nexts_.insert(next).second;
}

bool SeenIds::fresh(const Json& item, std::string_view key) {
  if (!item.is_object()) return true;
  const auto found = item.find(std::string(key));
  if (found == item.end()) return true;
  if (found->is_string()) return ids_.insert(found->get<std::string>()).second;
  if (found->is_number_integer() || found->is_number_unsigned()) return ids_.insert(found->dump()).second;
  return true;
}

bool isOnServiceHost(std::string_view address, std::string_view host) {
  if (!address.starts_with("https://")) return false;
  const auto parsed = HTTPAddress::parse(address);
  return parsed && HTTPAscii::equalIgnoringCase(parsed->hostName(), host) && parsed->effectivePort() == 443 &&
         !parsed->userInfo;
}

}  // namespace morvi
