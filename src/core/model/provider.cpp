#include "core/model/provider.h"

#include <string>

namespace morvi {
namespace {

constexpr std::array<std::string_view, kProviderCount> kIds{
    "ga4",         "firebase",     "gsc",        "youtube",   "clarity",         "bing",
    "vercel",      "stripe",       "dodo",       "polar",     "plausible",       "claude",
    "codex",       "lemonsqueezy", "paddle",     "gumroad",   "revenuecat",      "appstore",
    "googleplay",  "posthog",      "umami",      "fathom",    "simpleanalytics", "mixpanel",
    "amplitude",   "openrouter",   "anthropic",  "openai",    "cursor",          "github",
    "npm",         "producthunt",  "x",          "instagram", "tiktok",          "linkedin",
    "substack",    "beehiiv",      "convertkit", "brevo",     "resend",          "sentry",
    "betterstack", "uptimerobot",  "cloudflare", "supabase",  "googleads",       "metaads",
    "adsense"};

static_assert(static_cast<size_t>(Provider::adsense) + 1 == kProviderCount);

constexpr std::array<Provider, kProviderCount> makeAll() {
  std::array<Provider, kProviderCount> all{};
  for (size_t i = 0; i < kProviderCount; ++i) all[i] = static_cast<Provider>(i);
  return all;
}

constexpr std::array<Provider, kProviderCount> kAll = makeAll();

}  // namespace

std::string_view providerId(Provider provider) {
  return kIds[static_cast<size_t>(provider)];
}

std::optional<Provider> providerFromId(std::string_view id) {
  for (size_t i = 0; i < kIds.size(); ++i) {
    if (kIds[i] == id) return static_cast<Provider>(i);
  }
  return std::nullopt;
}

const std::array<Provider, kProviderCount>& allProviders() {
  return kAll;
}

OrderedJson providerToJson(Provider provider) {
  return OrderedJson(providerId(provider));
}

Provider providerFromJson(const Json& json) {
  if (!json.is_string()) throw DecodeError("provider is not a string");
  const auto& text = json.get_ref<const std::string&>();
  const auto provider = providerFromId(text);
  if (!provider) throw DecodeError("unknown provider \"" + text + "\"");
  return *provider;
}

}  // namespace morvi
