#include "connectors/connectors.h"

#include "connectors/ads/adsense/adsense_connector.h"
#include "connectors/ads/googleads/googleads_connector.h"
#include "connectors/ads/metaads/metaads_connector.h"
#include "connectors/ai/anthropic/anthropic_connector.h"
#include "connectors/ai/cursor/cursor_connector.h"
#include "connectors/ai/local/token_usage_connector.h"
#include "connectors/ai/openai/openai_connector.h"
#include "connectors/ai/openrouter/openrouter_connector.h"
#include "connectors/analytics/amplitude/amplitude_connector.h"
#include "connectors/analytics/fathom/fathom_connector.h"
#include "connectors/analytics/mixpanel/mixpanel_connector.h"
#include "connectors/analytics/posthog/posthog_connector.h"
#include "connectors/analytics/simpleanalytics/simpleanalytics_connector.h"
#include "connectors/analytics/umami/umami_connector.h"
#include "connectors/email/beehiiv/beehiiv_connector.h"
#include "connectors/email/brevo/brevo_connector.h"
#include "connectors/email/kit/kit_connector.h"
#include "connectors/email/resend/resend_connector.h"
#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/searchconsole/search_console_connector.h"
#include "connectors/google/youtube/youtube_connector.h"
#include "connectors/launch/github/github_connector.h"
#include "connectors/launch/npm/npm_connector.h"
#include "connectors/launch/producthunt/producthunt_connector.h"
#include "connectors/ops/cloudflare/cloudflare_connector.h"
#include "connectors/ops/sentry/sentry_connector.h"
#include "connectors/ops/supabase/supabase_connector.h"
#include "connectors/payments/dodo/dodo_connector.h"
#include "connectors/payments/polar/polar_connector.h"
#include "connectors/payments/stripe/stripe_connector.h"
#include "connectors/revenue/gumroad/gumroad_connector.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_connector.h"
#include "connectors/revenue/paddle/paddle_connector.h"
#include "connectors/revenue/revenuecat/revenuecat_connector.h"
#include "connectors/social/instagram/instagram_connector.h"
#include "connectors/social/linkedin/linkedin_connector.h"
#include "connectors/social/substack/substack_connector.h"
#include "connectors/social/tiktok/tiktok_connector.h"
#include "connectors/social/x/x_connector.h"
#include "connectors/stores/appstore/app_store_connector.h"
#include "connectors/stores/googleplay/google_play_connector.h"
#include "connectors/uptime/betterstack/betterstack_connector.h"
#include "connectors/uptime/uptimerobot/uptimerobot_connector.h"
#include "connectors/web_analytics/bing/bing_connector.h"
#include "connectors/web_analytics/clarity/clarity_connector.h"
#include "connectors/web_analytics/plausible/plausible_connector.h"
#include "connectors/web_analytics/vercel/vercel_connector.h"

namespace morvi::Connectors {

namespace {

std::shared_ptr<const ConnectorRegistry> build() {
  auto registry = std::make_shared<ConnectorRegistry>();
  registry->add(Provider::claude, std::make_shared<TokenUsageConnector>(TokenUsageConnector::Tool::claude));
  registry->add(Provider::codex, std::make_shared<TokenUsageConnector>(TokenUsageConnector::Tool::codex));
  registry->add(Provider::openrouter, std::make_shared<OpenRouterConnector>());
  registry->add(Provider::anthropic, std::make_shared<AnthropicConnector>());
  registry->add(Provider::openai, std::make_shared<OpenAIConnector>());
  registry->add(Provider::cursor, std::make_shared<CursorConnector>());
  registry->add(Provider::github, std::make_shared<GitHubConnector>());
  registry->add(Provider::npm, std::make_shared<NpmConnector>());
  registry->add(Provider::producthunt, std::make_shared<ProductHuntConnector>());
  registry->add(Provider::simpleanalytics, std::make_shared<SimpleAnalyticsConnector>());
  registry->add(Provider::mixpanel, std::make_shared<MixpanelConnector>());
  registry->add(Provider::amplitude, std::make_shared<AmplitudeConnector>());
  registry->add(Provider::instagram, std::make_shared<InstagramConnector>());
  registry->add(Provider::x, std::make_shared<XConnector>());
  registry->add(Provider::tiktok, std::make_shared<TikTokConnector>());
  registry->add(Provider::linkedin, std::make_shared<LinkedInConnector>());
  registry->add(Provider::substack, std::make_shared<SubstackConnector>());
  registry->add(Provider::betterstack, std::make_shared<BetterStackConnector>());
  registry->add(Provider::uptimerobot, std::make_shared<UptimeRobotConnector>());
  registry->add(Provider::googleads, std::make_shared<GoogleAdsConnector>());
  registry->add(Provider::metaads, std::make_shared<MetaAdsConnector>());
  registry->add(Provider::adsense, std::make_shared<AdSenseConnector>());
  registry->add(Provider::ga4, std::make_shared<GA4Connector>(false));
  registry->add(Provider::firebase, std::make_shared<GA4Connector>(true));
  registry->add(Provider::gsc, std::make_shared<SearchConsoleConnector>());
  registry->add(Provider::youtube, std::make_shared<YouTubeConnector>());
  registry->add(Provider::umami, std::make_shared<UmamiConnector>());
  registry->add(Provider::fathom, std::make_shared<FathomConnector>());
  registry->add(Provider::posthog, std::make_shared<PostHogConnector>());
  registry->add(Provider::appstore, std::make_shared<AppStoreConnector>());
  registry->add(Provider::googleplay, std::make_shared<GooglePlayConnector>());
  registry->add(Provider::stripe, std::make_shared<StripeConnector>());
  registry->add(Provider::dodo, std::make_shared<DodoConnector>());
  registry->add(Provider::polar, std::make_shared<PolarConnector>());
  registry->add(Provider::paddle, std::make_shared<PaddleConnector>());
  registry->add(Provider::lemonsqueezy, std::make_shared<LemonSqueezyConnector>());
  registry->add(Provider::gumroad, std::make_shared<GumroadConnector>());
  registry->add(Provider::revenuecat, std::make_shared<RevenueCatConnector>());
  registry->add(Provider::sentry, std::make_shared<SentryConnector>());
  registry->add(Provider::cloudflare, std::make_shared<CloudflareConnector>());
  registry->add(Provider::supabase, std::make_shared<SupabaseConnector>());
  registry->add(Provider::plausible, std::make_shared<PlausibleConnector>());
  registry->add(Provider::vercel, std::make_shared<VercelConnector>());
  registry->add(Provider::clarity, std::make_shared<ClarityConnector>());
  registry->add(Provider::bing, std::make_shared<BingConnector>());
  registry->add(Provider::convertkit, std::make_shared<KitConnector>());
  registry->add(Provider::brevo, std::make_shared<BrevoConnector>());
  registry->add(Provider::beehiiv, std::make_shared<BeehiivConnector>());
  registry->add(Provider::resend, std::make_shared<ResendConnector>());
  return registry;
}

}  // namespace

std::shared_ptr<const ConnectorRegistry> registry() {
  static const std::shared_ptr<const ConnectorRegistry> built = build();
  return built;
}

std::vector<std::filesystem::path> logRoots(Provider provider) {
  const auto tool = usageToolFromId(providerId(provider));
  return tool ? TokenUsageConnector::roots(*tool) : std::vector<std::filesystem::path>{};
}

bool localLogsAvailable(Provider provider) {
  const auto tool = usageToolFromId(providerId(provider));
  return tool && TokenUsageConnector::available(*tool);
}

}  // namespace morvi::Connectors
