#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/app_model.h"
#include "app/args_reader.h"
#include "app/requests/request_support.h"
#include "core/google/google_oauth.h"
#include "core/support/keychain.h"
#include "core/support/text.h"
#include "desktop/app_window_controller.h"
#include "desktop/login_item.h"

namespace morvi {
namespace {

// What the state document sends in place of a stored client secret; receiving it back means
// "keep the secret as it is".
constexpr std::string_view maskedSecret = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// What applying the members leaves for the steps after the settings are written.
struct Accepted {
  std::optional<std::string> clientSecret;  // a new secret to store (empty: remove it)
  bool hotKeys = false;
};

bool has(const Json& args, std::string_view key) {
  return args.is_object() && args.contains(key);
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

bool atMost(const std::string& text, size_t characters) {
  return Text::characterCount(text) <= characters;
}

void readInteger(const Json& args, const char* key, std::initializer_list<int64_t> accepted, int64_t& into) {
  const auto value = Args::optionalInteger(args, key);
  if (value && std::find(accepted.begin(), accepted.end(), *value) != accepted.end()) into = *value;
}

void readBool(const Json& args, const char* key, bool& into) {
  into = Args::boolean(args, key, into);
}

void readText(const Json& args, const char* key, const std::function<bool(const std::string&)>& accepts,
              std::string& into) {
  const auto value = Args::optionalText(args, key);
  if (value && accepts(*value)) into = *value;
}

// The headline only changes when the member is present; anything but a headline whose query
// names a tracked project clears it.
std::optional<HeadlineSetting> headlineFrom(const Json& value, const std::set<std::string>& projectIds) {
  if (!value.is_object()) return std::nullopt;
  try {
    HeadlineSetting headline = HeadlineSetting::fromJson(value);
    if (projectIds.count(headline.query.projectId) > 0) return headline;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Applies every accepted member, each on its own: a member of the wrong type or with a value
// outside its list leaves its setting as it was.
Accepted applyMembers(Settings& settings, const Json& args, const std::set<std::string>& dashboardIds,
                      const std::set<std::string>& projectIds) {
  Accepted accepted;
  readInteger(args, "refreshMinutes", {0, 1, 5, 15, 30, 60}, settings.refreshMinutes);
  readInteger(args, "batteryMultiplier", {1, 2, 4}, settings.batteryMultiplier);
  readBool(args, "refreshInLowPower", settings.refreshInLowPower);
  readBool(args, "animate", settings.animate);
  readText(
      args, "privacy",
      [](const std::string& v) {
        return oneOf(v, {"off", "sensitive", "numbers", "hidden"});
      },
      settings.privacy);
  readText(
      args, "privacyLevel",
      [](const std::string& v) {
        return oneOf(v, {"sensitive", "numbers", "hidden"});
      },
      settings.privacyLevel);
  readBool(args, "autoPrivacyDisplays", settings.autoPrivacyDisplays);
  readBool(args, "autoPrivacySharing", settings.autoPrivacySharing);
  readBool(args, "paused", settings.paused);
  readBool(args, "showDockIcon", settings.showDockIcon);
  readBool(args, "shareUsage", settings.shareUsage);
  readText(
      args, "appearance",
      [](const std::string& v) {
        return std::find(Settings::appearances.begin(), Settings::appearances.end(), v) !=
               Settings::appearances.end();
      },
      settings.appearance);
  readBool(args, "launchAtLogin", settings.launchAtLogin);
  readBool(args, "onboarded", settings.onboarded);
  readText(
      args, "defaultDashboard", [&](const std::string& v) { return dashboardIds.count(v) > 0; },
      settings.defaultDashboard);
  readText(
      args, "currency", [](const std::string& v) { return atMost(v, 3); }, settings.currency);
  readText(
      args, "weekStart",
      [](const std::string& v) {
        return oneOf(v, {"", "monday", "sunday", "saturday"});
      },
      settings.weekStart);
  readText(
      args, "numberLocale", [](const std::string& v) { return atMost(v, 20); }, settings.numberLocale);
  readText(
      args, "googleClientId", [](const std::string& v) { return atMost(v, 199); }, settings.googleClientId);
  if (const auto secret = Args::optionalText(args, "googleClientSecret");
      secret && *secret != maskedSecret && atMost(*secret, 199)) {
    accepted.clientSecret = *secret;
  }
  if (has(args, "headline")) settings.headline = headlineFrom(args.at("headline"), projectIds);
  if (const auto reveal = Args::optionalText(args, "hotkeyReveal")) {
    settings.hotkeyReveal = *reveal;
    accepted.hotKeys = true;
  }
  if (const auto privacy = Args::optionalText(args, "hotkeyPrivacy")) {
    settings.hotkeyPrivacy = *privacy;
    accepted.hotKeys = true;
  }
  return accepted;
}

// Brings the rest of the program in line with the stored settings after a change.
void bringInLine(AppModel& app, const Json& args, bool hotKeys) {
  // A level the page sends is the user's choice, never to be switched off automatically.
  if (has(args, "privacy")) app.clearAutoPrivacy();
  const Settings settings = app.store().settings();
  if (has(args, "launchAtLogin")) LoginItem::set(settings.launchAtLogin);
  if (has(args, "showDockIcon")) app.window().applyTaskbarPresence();
  if (has(args, "appearance")) app.window().applyAppearance();
  if (hotKeys) app.registerHotKeys();
  app.settingsChanged(true);
}

void setSettings(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  std::set<std::string> dashboardIds;
  for (const auto& [id, dashboard] : app.store().dashboards()) dashboardIds.insert(id);
  std::set<std::string> projectIds;
  for (const auto& project : app.store().projects()) projectIds.insert(project.id);

  Accepted accepted;
  app.store().update(
      [&](Settings& settings) { accepted = applyMembers(settings, args, dashboardIds, projectIds); });

  if (!accepted.clientSecret) {
    bringInLine(app, args, accepted.hotKeys);
    return reply(BridgeAnswer::value());
  }

  // The keyring may block (an unlock prompt), so it is asked from a worker. When it refuses, the
  // other settings are saved already: the program still follows them and the pages learn of
  // them before the request fails.
  const std::string secret = *accepted.clientSecret;
  app.offMain(
      [secret] {
        const std::string ref(GoogleOAuth::ownClientRef);
        if (secret.empty()) {
          Keychain::remove(ref);
        } else {
          Keychain::set(ref, {{"secret", secret}});
        }
      },
      [&app, args, stored = !secret.empty(), hotKeys = accepted.hotKeys,
       reply = std::move(reply)](std::exception_ptr error) {
        if (!error) app.setOwnClientSecretStored(stored);
        bringInLine(app, args, hotKeys);
        reply(error ? Requests::failureOf(error) : BridgeAnswer::value());
      });
}

}  // namespace

void addSettingsRequests(BridgeRequests& table) {
  table["setSettings"] = setSettings;
}

}  // namespace morvi
