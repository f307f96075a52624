#include "connectors/analytics/amplitude/amplitude_api.h"

#include <algorithm>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/basic_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::amplitude {

bool isEU(std::string_view region) {
  return region == "eu" || region == "europe";
}

std::optional<std::string> host(std::optional<std::string_view> region) {
  const std::string name = AnalyticsKit::region(region.value_or(std::string_view()));
  if (name.empty() || name == "us" || name == "usa") return kUS;
  if (isEU(name)) return kEU;
  return std::nullopt;
}

Json get(const StringMap& meta, const StringMap& secrets, const std::string& path, const QueryItems& items,
         const std::stop_token& stop) {
  const std::string base = host(FormFields::entry(meta, "region")).value_or(kUS);
  return getJsonObject(
      {.service = "Amplitude",
       .url = base + "/api/2" + path,
       .headers = basicAuth(FormFields::entry(secrets, "key"), FormFields::entry(secrets, "secret")),
       .query = items,
       .stop = stop});
}

// A member that must be a list when it is there: absent gives null, any other type fails the
// reply like the other shape-checking readers.
const Json* listMember(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  if (!found->is_array())
    throw MorviError(MorviError::Kind::provider, "The provider sent an unexpected reply.");
  return &*found;
}

bool isTrue(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_boolean() && found->get<bool>();
}

std::string compactDay(double instant) {
  std::string key = AnalyticsKit::dayKey(instant);
  std::erase(key, '-');
  return key;
}

DayMap daily(const Account& account, const std::string& path, const std::vector<Query>& queries,
             const QueryItems& extra) {
  QueryItems items{{"start", compactDay(earliestStart(queries, account.now, Days::currentZone(),
                                                      AnalyticsKit::kFirstDayRule))},
                   {"end", compactDay(account.today)}};
  items.insert(items.end(), extra.begin(), extra.end());
  const Json reply = get(account.meta, account.secrets, path, items, account.stop);
  DayMap byDay;
  const Json* data = JsonAccess::checkedDict(reply, "data");
  if (data == nullptr) return byDay;
  const Json* days = listMember(*data, "xValues");
  const Json* series = listMember(*data, "series");
  if (days == nullptr || series == nullptr || series->empty()) return byDay;
  const Json& first = series->front();
  if (!first.is_array())
    throw MorviError(MorviError::Kind::provider, "The provider sent an unexpected reply.");
  const size_t pairs = std::min(days->size(), first.size());
  for (size_t i = 0; i < pairs; ++i) {
    if (!(*days)[i].is_string()) continue;
    const auto day = AnalyticsKit::day((*days)[i].get_ref<const std::string&>());
    if (day) byDay[*day] = AnalyticsKit::num(&first[i]).value_or(0);
  }
  return byDay;
}

std::optional<double> uniques(const Account& account, const std::string& selector, double start, double end) {
  const QueryItems items{{"e", selector},
                         {"m", "uniques"},
                         {"i", "1"},
                         {"start", compactDay(start)},
                         {"end", compactDay(Days::add(-1, end, Days::currentZone()))}};
  const Json reply = get(account.meta, account.secrets, "/events/segmentation", items, account.stop);
  const Json* data = JsonAccess::checkedDict(reply, "data");
  const Json* collapsed = data == nullptr ? nullptr : listMember(*data, "seriesCollapsed");
  if (collapsed == nullptr || collapsed->empty() || !collapsed->front().is_array()) return std::nullopt;
  const Json& first = collapsed->front();
  if (first.empty() || !first.front().is_object()) return std::nullopt;
  return JsonAccess::checkedNumber(first.front(), "value");
}

std::optional<Row> eventRow(const Json& entry) {
  if (isTrue(entry, "deleted") || isTrue(entry, "hidden")) return std::nullopt;
  const auto totals = JsonAccess::number(entry, "totals");
  if (!totals) return std::nullopt;
  std::string label =
      JsonAccess::string(entry, "display").value_or(JsonAccess::string(entry, "value").value_or(""));
  return Row{.label = std::move(label), .value = *totals};
}

}  // namespace morvi::amplitude
