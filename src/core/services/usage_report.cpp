/*
 * Assembles a usage report and posts it. report() combines the caller's values with the running
 * kernel and a few words from the dashboard document, and send() encodes the result with toJson().
 * member() and id() both accept null, so a missing dashboard, a missing key or a value of the
 * wrong type passes through them and comes out as empty text. The install identifier and the app
 * version are taken as given.
 */
#include "core/services/usage_report.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/services/known_providers.h"
#include "core/services/system_info.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::Usage {
namespace {

constexpr int64_t kMaxDashboards = 999;
constexpr int64_t kMaxDisplays = 16;
constexpr size_t kMaxIdLength = 40;

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isId(std::string_view text) {
  // The empty test must come before front(), which is undefined on empty text.
  if (text.empty() || text.size() > kMaxIdLength || !isLowerAlnum(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return isLowerAlnum(c) || c == '-'; });
}

// The result points into `object`, so it is valid only while that document lives unchanged.
const Json* member(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

// The kernel's major and minor number. A distribution's own version says little across
// distributions (each numbers its releases its own way, rolling ones not at all), while every
// Linux system has a kernel version and the same one means the same thing everywhere.
std::string osText() {
  const auto kernel = SystemInfo::kernel();
  if (!kernel) return {};
  return std::to_string(kernel->major) + "." + std::to_string(kernel->minor);
}

// A widget whose type is refused is left out, but a refused style costs only the style: type
// "chart" with style "Big One" counts as "chart". Since id() allows no ":", the separator stays
// unambiguous. The set merges widgets of the same kind, so the list tells which kinds are in use,
// not how many of each.
std::vector<std::string> widgetKinds(const Json* current) {
  std::set<std::string> kinds;
  if (current == nullptr) return {};
  for (const Json& widget : JsonAccess::array(*current, "widgets")) {
    const std::string type = id(member(&widget, "type"));
    if (type.empty()) continue;
    const std::string style = id(member(&widget, "style"));
    kinds.insert(style.empty() ? type : type + ":" + style);
  }
  return {kinds.begin(), kinds.end()};
}

}  // namespace

Json Report::toJson() const {
  return Json{{"install", install},   {"appVersion", appVersion}, {"os", os},
              {"arch", arch},         {"sources", sources},       {"dashboards", dashboards},
              {"displays", displays}, {"theme", theme},           {"layout", layout},
              {"widgets", widgets}};
}

std::string url() {
  return "https://" MORVI_MAKER_HOST "/api/usage";
}

Report report(const std::string& install, const std::string& appVersion,
              const std::vector<std::string>& providers, int64_t dashboards, const Json* current,
              int64_t displays) {
  Report report;
  report.install = install;
  report.appVersion = appVersion;
  report.os = osText();
  report.arch = SystemInfo::arch;
  report.sources = knownProviderIds(providers);
  // Counts are pulled to the nearest limit instead of being refused: 1200 dashboards are reported
  // as 999 and -1 as 0.
  report.dashboards = std::clamp<int64_t>(dashboards, 0, kMaxDashboards);
  report.displays = std::clamp<int64_t>(displays, 0, kMaxDisplays);
  report.theme = id(member(current, "theme"));
  // The dashboard document calls this "template", while the report sends it as "layout".
  report.layout = id(member(current, "template"));
  report.widgets = widgetKinds(current);
  return report;
}

// Text that breaks the rule is dropped whole, never shortened or cleaned, so no part of a
// free-form name gets into the report: "My theme" gives empty text.
std::string id(const Json* value) {
  if (value == nullptr || !value->is_string()) return {};
  const auto& text = value->get_ref<const std::string&>();
  return isId(text) ? text : std::string();
}

bool send(const Report& report) {
  // The encoding in toJson() happens inside the block too, so a failure there also counts as not
  // sent.
  try {
    const HTTPResponse response =
        HTTP::send({.method = "POST", .url = url(), .json = report.toJson(), .timeout = 15});
    return response.status >= 200 && response.status <= 299;
  } catch (const std::exception&) {
    // Whether and when to try again is the caller's decision; a failure is only "not sent".
    return false;
  }
}

}  // namespace morvi::Usage
