#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi {

// Every outside service (or local tool) the program can read. The id text of a case is its name;
// stored source records, the connector registry, the usage report and the interface all use it.
// The declaration order is fixed: it is the order of allProviders().
enum class Provider {
  ga4,
  firebase,
  gsc,
  youtube,
  clarity,
  bing,
  vercel,
  stripe,
  dodo,
  polar,
  plausible,
  claude,
  codex,
  lemonsqueezy,
  paddle,
  gumroad,
  revenuecat,
  appstore,
  googleplay,
  posthog,
  umami,
  fathom,
  simpleanalytics,
  mixpanel,
  amplitude,
  openrouter,
  anthropic,
  openai,
  cursor,
  github,
  npm,
  producthunt,
  x,
  instagram,
  tiktok,
  linkedin,
  substack,
  beehiiv,
  convertkit,
  brevo,
  resend,
  sentry,
  betterstack,
  uptimerobot,
  cloudflare,
  supabase,
  googleads,
  metaads,
  adsense,
};

inline constexpr size_t kProviderCount = 49;

std::string_view providerId(Provider provider);
// The case whose id equals the text exactly (case-sensitive, no trimming); none otherwise.
std::optional<Provider> providerFromId(std::string_view id);
// The cases in declaration order.
const std::array<Provider, kProviderCount>& allProviders();

// In JSON a provider is its id string. Reading throws DecodeError for a non-string or a string
// that names no provider (the message names the bad value).
OrderedJson providerToJson(Provider provider);
Provider providerFromJson(const Json& json);

}  // namespace morvi
