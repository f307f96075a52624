#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/support/json_codec.h"

// The anonymous daily usage report, sent only while the user allows usage sharing: an install
// identifier, versions, which kinds of source are connected, a few counts and the kinds of the
// current dashboard's theme, layout and widgets. No account names, figures, addresses or free text:
// every word taken from a dashboard must pass id() or is dropped.
namespace morvi::Usage {

struct Report {
  std::string install;
  std::string appVersion;
  std::string os;                    // "major.minor" of the running kernel, or empty
  std::string arch;                  // the build's architecture ("x86_64", "arm64")
  std::vector<std::string> sources;  // known provider ids, distinct, ascending
  int64_t dashboards = 0;            // 0 to 999
  int64_t displays = 0;              // 0 to 16
  std::string theme;
  std::string layout;
  std::vector<std::string> widgets;  // "type" or "type:style", distinct, ascending

  // One member per field, under the field's name.
  Json toJson() const;

  bool operator==(const Report&) const = default;
};

// "https://<maker's host>/api/usage".
std::string url();

// Builds the report. `providers` holds one provider id per connected source (repeats and unknown
// ids allowed); `current` is the current dashboard document, or null when there is none. Counts
// out of range are clamped; anything unexpected in the dashboard reduces to empty text or is left
// out. Never throws.
Report report(const std::string& install, const std::string& appVersion,
              const std::vector<std::string>& providers, int64_t dashboards, const Json* current,
              int64_t displays);

// The value when it is text of 1 to 40 characters, the first a lower-case ASCII letter or digit
// and the rest lower-case ASCII letters, digits or "-"; otherwise (null, another type, any other
// text) empty text.
std::string id(const Json* value);

// Posts the report to url() (15 s limit, no retry): true when the endpoint answered 200 to 299,
// false for any other status and any failure. Never throws and logs nothing.
bool send(const Report& report);

}  // namespace morvi::Usage
