#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/app_model.h"
#include "connectors/connectors.h"
#include "core/engine/connector_registry.h"
#include "core/model/morvi_error.h"
#include "core/support/ids.h"
#include "core/support/keychain.h"
#include "support/fake_provider.h"
#include "support/stub_connector.h"

namespace morvi::test {

// A connector whose connect step, listing and project page a test scripts. Connecting with the
// key "bad" is refused as a provider refuses a wrong key.
class ScriptedSource : public StubConnector {
 public:
  explicit ScriptedSource(Provider provider, ConnectKind connect)
      : StubConnector(describe(provider, connect)) {}

  Connected connect(const StringMap& fields) const override {
    std::lock_guard lock(mutex_);
    connectFields_.push_back(fields);
    const auto key = fields.find("key");
    if (key != fields.end() && key->second == "bad") {
      throw MorviError(MorviError::Kind::auth, "The key was not accepted.");
    }
    return Connected{
        "acct@example.com", {{"key", key != fields.end() ? key->second : ""}}, {{"team", "t1"}}, ""};
  }
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override {
    std::lock_guard lock(mutex_);
    if (!listingCut_.empty() && ctx.listingCut) ctx.listingCut(listingCut_);
    return listing_;
  }
  // Every query answered "ok" with 1; the keys asked for are kept.
  std::map<std::string, QueryResult> fetch(const ProjectRecord&, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override {
    std::lock_guard lock(mutex_);
    std::map<std::string, QueryResult> results;
    for (const auto& query : queries) {
      fetched_.push_back(query.key());
      QueryResult result;
      result.status = "ok";
      result.value = 1;
      result.asOf = ctx.now;
      results.emplace(query.key(), result);
    }
    return results;
  }
  std::optional<std::string> dashboardURL(const ProjectRecord&, const SourceRecord&) const override {
    std::lock_guard lock(mutex_);
    return page_;
  }

  void setListing(std::vector<RemoteProject> listing) {
    std::lock_guard lock(mutex_);
    listing_ = std::move(listing);
  }
  // The note of a listing cut short; none when empty.
  void setListingCut(std::string note) {
    std::lock_guard lock(mutex_);
    listingCut_ = std::move(note);
  }
  void setPage(std::optional<std::string> page) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
  }
  std::vector<StringMap> connectFields() const {
    std::lock_guard lock(mutex_);
    return connectFields_;
  }
  std::vector<std::string> fetchedKeys() const {
    std::lock_guard lock(mutex_);
    return fetched_;
  }

 private:
  static ProviderInfo describe(Provider provider, ConnectKind connect) {
    ProviderInfo info;
    info.id = std::string(providerId(provider));
    info.name = info.id;
    info.connect = connect;
    if (provider == Provider::claude) info.localTool = "Claude Code";
    if (provider == Provider::codex) info.localTool = "Codex";
    info.metrics.push_back(MetricDef{.id = "revenue", .name = "Revenue", .kinds = {"total"}});
    return info;
  }

  mutable std::mutex mutex_;
  mutable std::vector<StringMap> connectFields_;
  mutable std::vector<std::string> fetched_;
  std::vector<RemoteProject> listing_;
  std::string listingCut_;
  std::optional<std::string> page_;
};

// The application model of AppTest with scripted connectors, started as at launch: the
// application window is open (nothing is set up yet) and its page is ready. Requests go in as
// that page sends them.
class RequestTest : public AppTest {
 protected:
  RequestTest() {
    FakeProvider::shared().reset();
    for (const auto& [provider, connect] :
         std::vector<std::pair<Provider, ConnectKind>>{{Provider::stripe, ConnectKind::key},
                                                       {Provider::github, ConnectKind::key},
                                                       {Provider::claude, ConnectKind::localLogs},
                                                       {Provider::codex, ConnectKind::localLogs},
                                                       {Provider::ga4, ConnectKind::googleAccount},
                                                       {Provider::youtube, ConnectKind::googleChannel},
                                                       {Provider::googleads, ConnectKind::googleSignIn}}) {
      auto connector = std::make_shared<ScriptedSource>(provider, connect);
      connectors[provider] = connector;
      registry_->add(provider, connector);
    }
    app = std::make_unique<AppModel>(AppModel::Parts{
        .platform = fake.platform(),
        .info = AppInfo{},
        .connectors = registry_,
        .localLogsAvailable = [this](Provider provider) { return logsFound.contains(provider); },
        .logRoots = Connectors::logRoots,
        .workerThreads = 4,
        .clock = [this] { return now; }});
    app->start();
    settle();
    appView().send(R"({"op":"ready"})");
    settle();
  }

  platform::FakeWebView& appView() {
    auto* window = fake.windows.appWindow();
    if (window == nullptr) throw std::logic_error("the application window is closed");
    return window->view();
  }

  // Sends the request as the application window's page; the whole reply once it came.
  Json send(const std::string& op, const Json& args = Json::object()) {
    const auto reply = request(appView(), op, args);
    EXPECT_TRUE(reply.has_value()) << op << ": no reply";
    return reply.value_or(Json::object());
  }
  // The request's answer; records a failure when it failed.
  Json ok(const std::string& op, const Json& args = Json::object()) {
    const Json reply = send(op, args);
    EXPECT_EQ(reply.value("ok", false), true) << op << ": " << reply.dump();
    return reply.value("result", Json());
  }
  // The request's failure message; records a failure when it succeeded.
  std::string failure(const std::string& op, const Json& args = Json::object()) {
    const Json reply = send(op, args);
    EXPECT_EQ(reply.value("ok", true), false) << op << ": " << reply.dump();
    return reply.value("error", std::string());
  }

  // The "state" events the application window's page received since the last call.
  size_t statePushes() {
    const size_t count = pushed(appView(), "state").size();
    appView().clearScripts();
    return count;
  }

  ScriptedSource& connector(Provider provider) { return *connectors.at(provider); }

  // A stored source of the provider, with its key in the keyring, tracking one project; the
  // project's id.
  std::string trackProject(Provider provider = Provider::stripe) {
    SourceRecord source;
    source.id = newId("src");
    source.provider = provider;
    source.account = "acct";
    source.secretRef = "src." + source.id;
    Keychain::set(source.secretRef, {{"key", "sk_test"}});
    app->store().addSource(source);
    app->store().setProjects(source.id, {RemoteProject{"ext_1", "Shop", "", {}}}, {});
    for (const auto& project : app->store().projects()) {
      if (project.sourceId == source.id) return project.id;
    }
    throw std::logic_error("no project was tracked");
  }

  // A dashboard the schema accepts.
  static Json dashboard(const std::string& id, const std::string& name = "Main") {
    return Json{{"id", id}, {"name", name}, {"widgets", Json::array()}};
  }

  std::map<Provider, std::shared_ptr<ScriptedSource>> connectors;
  std::set<Provider> logsFound;

 private:
  std::shared_ptr<ConnectorRegistry> registry_ = std::make_shared<ConnectorRegistry>();
};

}  // namespace morvi::test
