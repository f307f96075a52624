#include "connectors/analytics/posthog/posthog_api.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/self_hosted_address.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/white_space.h"
#include "connectors/shared/refused_request.h"

namespace morvi::posthog {

std::string base(const StringMap& meta) {
  return SelfHostedAddress::base(WhiteSpace::trim(FormFields::entry(meta, "base")), kUS);
}

MorviError unknownProject(const std::string& project) {
  return {MorviError::Kind::invalid, "PostHog does not know project " + project + " at this host."};
}

std::vector<Json> hogql(const std::string& base, const std::string& key, const std::string& project,
                        const std::string& statement, const std::stop_token& stop) {
  const HTTPResponse response = HTTP::send(
      {.method = "POST",
       .url = base + "/api/projects/" + HTTP::encode(project) + "/query/",
       .headers = bearerAuth(key),
       .json = Json{{"query", {{"kind", "HogQLQuery"}, {"query", statement}}}, {"name", "morvilane"}},
       .stop = stop});
  // The address names the project, so a 404 says the project is gone, whatever statement was sent.
  if (response.status == 404) throw unknownProject(project);
  if (response.status < 200 || response.status > 299) throwFailure(kName, response);
  Json reply = response.object();
  const auto results = reply.find("results");
  if (results == reply.end() || !results->is_array() ||
      !std::ranges::all_of(*results, [](const Json& row) { return row.is_array(); })) {
    return {};
  }
  return std::vector<Json>(std::make_move_iterator(results->begin()),
                           std::make_move_iterator(results->end()));
}

std::string stamp(double instant) {
  return "toDateTime('" + Days::string(instant, Days::currentZone()) + " 00:00:00', " + zone() + ")";
}

std::string zone() {
  const std::string name = Days::currentZoneName();
  const bool plain = std::ranges::all_of(name, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '+' || c == '-';
  });
  return "'" + (plain && !name.empty() ? name : std::string("UTC")) + "'";
}

Json row(std::string_view label, const std::vector<Json>& rows) {
  for (const Json& candidate : rows) {
    if (!candidate.empty() && candidate.front().is_string() &&
        candidate.front().get_ref<const std::string&>() == label) {
      return candidate;
    }
  }
  return Json::array();
}

}  // namespace morvi::posthog
