#include "core/model/settings.h"

#include <algorithm>

#include "core/support/numbers.h"

namespace morvi {
namespace {

// The lenient readers: each leaves the field alone unless the key holds a value of its type.

const Json* present(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void take(const Json& object, const char* key, int64_t& field) {
  const Json* value = present(object, key);
  if (value == nullptr) return;
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number <= static_cast<uint64_t>(INT64_MAX)) field = static_cast<int64_t>(number);
  } else if (value->is_number_integer()) {
    field = value->get<int64_t>();
  } else if (value->is_number_float()) {
    if (const auto whole = Numbers::wholeToInt64(value->get<double>())) field = *whole;
  }
}

void take(const Json& object, const char* key, bool& field) {
  const Json* value = present(object, key);
  if (value != nullptr && value->is_boolean()) field = value->get<bool>();
}

void take(const Json& object, const char* key, std::string& field) {
  const Json* value = present(object, key);
  if (value != nullptr && value->is_string()) field = value->get<std::string>();
}

void take(const Json& object, const char* key, StringMap& field) {
  const Json* value = present(object, key);
  if (value == nullptr) return;
  if (auto map = JsonCodec::asStringMap(*value)) field = std::move(*map);
}

void take(const Json& object, const char* key, std::optional<HeadlineSetting>& field) {
  const Json* value = present(object, key);
  if (value == nullptr) return;
  try {
    field = HeadlineSetting::fromJson(*value);
  } catch (const DecodeError&) {
    // A headline that does not read whole is no headline.
  }
}

}  // namespace

OrderedJson HeadlineSetting::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["query"] = query.toJson();
  json["label"] = label;
  return json;
}

HeadlineSetting HeadlineSetting::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "headline");
  HeadlineSetting headline;
  const auto query = json.find("query");
  if (query == json.end()) throw DecodeError("key \"query\": missing");
  headline.query = Query::fromJson(*query);
  headline.label = JsonCodec::requireString(json, "label");
  return headline;
}

bool Settings::chromeIsDark(bool systemDark) const {
  if (appearance == "dark") return true;
  if (appearance == "system") return systemDark;
  return false;
}

OrderedJson Settings::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["refreshMinutes"] = refreshMinutes;
  json["batteryMultiplier"] = batteryMultiplier;
  json["refreshInLowPower"] = refreshInLowPower;
  json["animate"] = animate;
  json["privacy"] = privacy;
  json["privacyLevel"] = privacyLevel;
  json["autoPrivacyDisplays"] = autoPrivacyDisplays;
  json["autoPrivacySharing"] = autoPrivacySharing;
  json["paused"] = paused;
  json["showDockIcon"] = showDockIcon;
  json["launchAtLogin"] = launchAtLogin;
  json["onboarded"] = onboarded;
  OrderedJson displayMap = OrderedJson::object();
  for (const auto& [display, dashboard] : displays) displayMap[display] = dashboard;
  json["displays"] = std::move(displayMap);
  json["defaultDashboard"] = defaultDashboard;
  if (headline) json["headline"] = headline->toJson();
  json["currency"] = currency;
  json["weekStart"] = weekStart;
  json["numberLocale"] = numberLocale;
  json["hotkeyReveal"] = hotkeyReveal;
  json["hotkeyPrivacy"] = hotkeyPrivacy;
  json["tokenAccess"] = tokenAccess;
  json["googleClientId"] = googleClientId;
  json["googleClientSecret"] = googleClientSecret;
  json["appearance"] = appearance;
  json["shareUsage"] = shareUsage;
  return json;
}

Settings Settings::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "settings");
  Settings settings;
  take(json, "refreshMinutes", settings.refreshMinutes);
  take(json, "batteryMultiplier", settings.batteryMultiplier);
  take(json, "refreshInLowPower", settings.refreshInLowPower);
  take(json, "animate", settings.animate);
  take(json, "privacy", settings.privacy);
  take(json, "privacyLevel", settings.privacyLevel);
  take(json, "autoPrivacyDisplays", settings.autoPrivacyDisplays);
  take(json, "autoPrivacySharing", settings.autoPrivacySharing);
  take(json, "paused", settings.paused);
  take(json, "showDockIcon", settings.showDockIcon);
  take(json, "launchAtLogin", settings.launchAtLogin);
  take(json, "onboarded", settings.onboarded);
  take(json, "displays", settings.displays);
  take(json, "defaultDashboard", settings.defaultDashboard);
  take(json, "headline", settings.headline);
  take(json, "currency", settings.currency);
  take(json, "weekStart", settings.weekStart);
  take(json, "numberLocale", settings.numberLocale);
  take(json, "hotkeyReveal", settings.hotkeyReveal);
  take(json, "hotkeyPrivacy", settings.hotkeyPrivacy);
  take(json, "tokenAccess", settings.tokenAccess);
  take(json, "googleClientId", settings.googleClientId);
  take(json, "googleClientSecret", settings.googleClientSecret);
  take(json, "appearance", settings.appearance);
  take(json, "shareUsage", settings.shareUsage);
  if (std::find(appearances.begin(), appearances.end(), settings.appearance) == appearances.end()) {
    settings.appearance = "light";
  }
  return settings;
}

}  // namespace morvi
