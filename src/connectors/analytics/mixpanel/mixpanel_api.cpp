#include "connectors/analytics/mixpanel/mixpanel_api.h"

#include <algorithm>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/basic_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/refused_request.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::mixpanel {

std::string baseFor(const StringMap& meta) {
  return host(FormFields::entry(meta, "region")).value_or(kUS);
}

std::optional<std::string> host(std::optional<std::string_view> region) {
  const std::string name = AnalyticsKit::region(region.value_or(std::string_view()));
  if (name.empty() || name == "us" || name == "usa") return kUS;
  if (name == "eu" || name == "europe") return kEU;
  if (name == "in" || name == "india") return kIndia;
  return std::nullopt;
}

HTTPResponse get(const StringMap& meta, const StringMap& secrets, const std::string& path,
                 const QueryItems& items, const std::stop_token& stop) {
  StringMap headers = basicAuth(FormFields::entry(secrets, "username"), FormFields::entry(secrets, "secret"));
  headers.emplace("Accept", "application/json");
  QueryItems query{{"project_id", std::string(FormFields::entry(meta, "project"))}};
  query.insert(query.end(), items.begin(), items.end());
  return callRefusable(
      "Mixpanel",
      {.url = baseFor(meta) + "/api/query" + path, .headers = headers, .query = query, .stop = stop});
}

std::vector<std::string> names(const StringMap& meta, const StringMap& secrets, const std::stop_token& stop) {
  const Json reply =
      get(meta, secrets, "/events/names", {{"type", "general"}, {"limit", std::to_string(kNameLimit)}}, stop)
          .json();
  if (!reply.is_array() || !std::ranges::all_of(reply, [](const Json& item) { return item.is_string(); }))
    return {};
  std::vector<std::string> list;
  for (const Json& item : reply) {
    if (list.size() == static_cast<size_t>(kNameLimit)) break;
    list.push_back(item.get<std::string>());
  }
  return list;
}

EventDays daily(const StringMap& meta, const StringMap& secrets, const std::vector<std::string>& events,
                std::string_view type, double from, double to, const std::stop_token& stop) {
  if (events.empty()) return {};
  const QueryItems items{{"event", JsonCodec::dumpCompact(Json(events))},
                         {"type", std::string(type)},
                         {"unit", "day"},
                         {"from_date", AnalyticsKit::dayKey(from)},
                         {"to_date", AnalyticsKit::dayKey(to)}};
  const Json reply = get(meta, secrets, "/events", items, stop).object();
  const Json* data = JsonAccess::checkedDict(reply, "data");
  const Json* values = data == nullptr ? nullptr : JsonAccess::checkedDict(*data, "values");
  EventDays result;
  if (values == nullptr) return result;
  for (const auto& [event, days] : values->items()) {
    if (!days.is_object()) continue;
    DayMap& counts = result[event];
    for (const auto& [day, count] : days.items()) {
      if (const auto value = AnalyticsKit::num(&count)) counts[day] = *value;
    }
  }
  return result;
}

}  // namespace morvi::mixpanel
