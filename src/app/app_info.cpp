/*
 * Reads the build's facts from a JSON file into a struct that starts with usable defaults, and
 * works out from the running program's path which folder holds that file.
 */
#include "app/app_info.h"

#include <unistd.h>

#include <climits>

#include "core/support/files.h"
#include "core/support/json_codec.h"

namespace morvi {

namespace {

// Leaves the target untouched when the key is absent or not a string: a bare number 12 keeps the
// default, "12" replaces it.
void readText(const Json& info, const char* key, std::string& into) {
  const auto found = info.find(key);
  if (found != info.end() && found->is_string()) into = found->get<std::string>();
}

}  // namespace

AppInfo AppInfo::load(const std::filesystem::path& shareFolder) {
  AppInfo app;
  // Set before the early returns, so it holds even when info.json can't be read.
  app.webRoot = shareFolder / "web";
  const auto text = Files::read(shareFolder / "info.json", 1024 * 1024);
  if (!text) return app;
  const auto parsed = JsonCodec::parse(*text);
  if (!parsed || !parsed->is_object()) return app;
  const Json& info = *parsed;
  readText(info, "CFBundleShortVersionString", app.version);
  readText(info, "CFBundleVersion", app.build);
  readText(info, "MorviGoogleClientID", app.googleClientId);
  readText(info, "MorviGoogleClientSecret", app.googleClientSecret);
  readText(info, "MorviUpdateFeedURL", app.updateFeed);
  readText(info, "MorviUpdatePublicKey", app.updatePublicKey);
  if (const auto enabled = info.find("MorviUpdatesEnabled"); enabled != info.end() && enabled->is_boolean()) {
    app.updatesEnabled = enabled->get<bool>();
  }
  return app;
}

std::filesystem::path AppInfo::installedShareFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the path is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "share/morvilane";
  const std::filesystem::path program(std::string(buffer, static_cast<size_t>(length)));
  // /opt/x/bin/app becomes /opt/x/share/morvilane.
  return program.parent_path().parent_path() / "share" / "morvilane";
}

}  // namespace morvi
