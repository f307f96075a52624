#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/query.h"
#include "core/support/json_codec.h"

namespace morvi {

// The figure shown in the status bar: its result is looked up by the query's key.
struct HeadlineSetting {
  Query query;
  std::string label;  // caption of the headline

  OrderedJson toJson() const;
  static HeadlineSetting fromJson(const Json& json);  // strict: both keys; throws DecodeError

  bool operator==(const HeadlineSetting&) const = default;
};

// The user's whole configuration. A new value holds the defaults. Reading is lenient so an old,
// hand-edited or partly damaged file never stops the program: each field that is missing, null
// or of another type keeps its default.
struct Settings {
  int64_t refreshMinutes = 5;     // below 1 switches scheduled refreshing off
  int64_t batteryMultiplier = 2;  // used on battery only when at least 2
  bool refreshInLowPower = false;
  bool animate = true;
  std::string privacy = "off";             // "off", "sensitive", "numbers" or "hidden"
  std::string privacyLevel = "sensitive";  // the level the filter takes when switched on
  bool autoPrivacyDisplays = true;
  bool autoPrivacySharing = true;
  bool paused = false;
  bool showDockIcon = false;  // the application shows itself in the taskbar
  bool launchAtLogin = false;
  bool onboarded = false;
  StringMap displays;  // display key → dashboard id, or "off"
  std::string defaultDashboard;
  std::optional<HeadlineSetting> headline;
  std::string currency;
  std::string weekStart;
  std::string numberLocale;
  std::string hotkeyReveal = "ctrl+alt+cmd+d";
  std::string hotkeyPrivacy = "ctrl+alt+cmd+p";
  bool tokenAccess = false;  // the user allowed reading the AI coding tools' session logs
  std::string googleClientId;
  // Only a field of the settings form: the secret itself lives in the keyring.
  std::string googleClientSecret;
  std::string appearance = "light";  // one of `appearances`
  bool shareUsage = true;

  static constexpr std::array<std::string_view, 3> appearances{"light", "dark", "system"};

  // Whether the application's own windows use the dark scheme.
  bool chromeIsDark(bool systemDark) const;

  // All keys in field order; "headline" only when present.
  OrderedJson toJson() const;
  // Throws DecodeError only when the document is not an object. A headline that does not read
  // whole stays absent; an appearance outside `appearances` becomes "light".
  static Settings fromJson(const Json& json);

  bool operator==(const Settings&) const = default;
};

}  // namespace morvi
