#include "connectors/shared/pager.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "core/support/http_address.h"
#include "core/support/http_ascii.h"

namespace morvi {
namespace {

void mix(size_t& digest, size_t value) {
  digest ^= value + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
}

// A digest of the value's type and content, walked in place. Parsed values nest at most
// JsonCodec::kMaxDepth deep, so the walk stays shallow.
void digestOf(const Json& value, size_t& digest) {
  mix(digest, static_cast<size_t>(value.type()));
  switch (value.type()) {
    case Json::value_t::object:
      mix(digest, value.size());
      for (const auto& [key, member] : value.items()) {
        mix(digest, std::hash<std::string_view>{}(key));
        digestOf(member, digest);
      }
      break;
    case Json::value_t::array:
      mix(digest, value.size());
      for (const Json& element : value) digestOf(element, digest);
      break;
    case Json::value_t::string:
      mix(digest, std::hash<std::string_view>{}(value.get_ref<const std::string&>()));
      break;
    case Json::value_t::boolean:
      mix(digest, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      mix(digest, std::hash<int64_t>{}(value.get<int64_t>()));
      break;
    case Json::value_t::number_unsigned:
      mix(digest, std::hash<uint64_t>{}(value.get<uint64_t>()));
      break;
    case Json::value_t::number_float:
      mix(digest, std::hash<double>{}(value.get<double>()));
      break;
    default:
      break;
  }
}

}  // namespace

bool readPages(const PagerPlan& plan, const PageFetch& fetch, const PageVisit& visit) {
  return readListing(plan, fetch, visit) != ListingStop::whole;
}

ListingStop readListing(const PagerPlan& plan, const PageFetch& fetch, const PageVisit& visit) {
  if (plan.maxPages < 1) return ListingStop::cap;
  std::string url = plan.url;
  QueryItems query = plan.query;
  if (plan.by == PageBy::number) query.emplace_back(plan.param, std::to_string(plan.firstPage));
  // A number names each page whatever it holds: a service that repeats itself there shows it only
  // in the items, which the visit judges.
  const bool watched = plan.by != PageBy::number;
  PageTrail trail;
  for (int read = 1;; ++read) {
    const Json page = fetch(url, query);
    if (watched && !trail.freshPage(page)) return ListingStop::repeated;
    const PageStep step = visit(page);
    if (!step.more) return step.stop;
    if (read >= plan.maxPages) return ListingStop::cap;
    if (watched && !trail.freshNext(step.next)) return ListingStop::repeated;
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
        if (!isOnServiceHost(step.next, plan.host)) return ListingStop::lost;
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
  size_t digest = 0;
  digestOf(page, digest);
  return pages_.insert(digest).second;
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
