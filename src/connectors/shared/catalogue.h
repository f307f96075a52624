#pragma once

// A connector's description of its provider is data, kept as `<name>_catalogue.json` beside its
// code and compiled in as text (the build generates `<name>_catalogue.h` holding it as
// `catalogue_text::<name>`), so a catalogue reads as what the provider is rather than as code.
//
// The form is the provider description's own, with defaults for what most entries leave out:
//   id, name, listing, connect ("key", "googleAccount", "googleSignIn", "googleChannel",
//   "localLogs", "none"), blurb, metrics, limits and help are required; signInScopes, localTool,
//   listsHosts, dimensions and fields may be left out.
//   A metric: id, name, kinds; unit ("count"), sensitive and lowerIsBetter (false) optional. A
//   percent metric also says "percent": "share" (a part of its whole, never above 100 %) or
//   "ratio" (one count over another, which may pass 100 %), and no other metric does; "net": true
//   marks a figure that nets one thing against another and may fall below zero, "bytes": true a
//   count of bytes.
//   A dimension: id, name, metrics. A field: id, label; placeholder, secret, optional optional.
//   Limits: minIntervalMinutes; dailyQuota and daily (false) optional.
// `realtime` is not written: it follows from the metrics' kinds. Any key the form does not know
// is refused, so a misspelt one cannot silently fall back to its default.

#include <string_view>

#include "core/model/provider_info.h"

namespace morvi {

// Throws DecodeError naming the key at fault when the text is not a catalogue.
ProviderInfo readCatalogue(std::string_view text);

// The catalogue compiled in as `text`, read once: what a connector's `info()` returns.
template <const std::string_view& text>
const ProviderInfo& catalogueOf() {
  static const ProviderInfo info = readCatalogue(text);
  return info;
}

}  // namespace morvi
