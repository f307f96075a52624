#include "connectors/connectors.h"

#include "connectors/ai/anthropic/anthropic_connector.h"
#include "connectors/ai/cursor/cursor_connector.h"
#include "connectors/ai/local/token_usage_connector.h"
#include "connectors/ai/openai/openai_connector.h"
#include "connectors/ai/openrouter/openrouter_connector.h"
#include "connectors/analytics/amplitude/amplitude_connector.h"
#include "connectors/analytics/mixpanel/mixpanel_connector.h"
#include "connectors/analytics/simpleanalytics/simple_analytics_connector.h"
#include "connectors/launch/github/github_connector.h"
#include "connectors/launch/npm/npm_connector.h"
#include "connectors/launch/producthunt/producthunt_connector.h"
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
  registry->add(Provider::plausible, std::make_shared<PlausibleConnector>());
  registry->add(Provider::vercel, std::make_shared<VercelConnector>());
  registry->add(Provider::clarity, std::make_shared<ClarityConnector>());
  registry->add(Provider::bing, std::make_shared<BingConnector>());
  return registry;
}

}  // namespace

std::shared_ptr<const ConnectorRegistry> registry() {
  static const std::shared_ptr<const ConnectorRegistry> built = build();
  return built;
}

}  // namespace morvi::Connectors
