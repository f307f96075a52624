// The program's connectors for a test build of the program, with Claude Code's replaced by one that
// gets stuck in its own code: its reading after the one that connects it (the refresh that follows
// at once) creates the file $MORVI_TEST_STALL_MARK, then stays busy for a minute, deaf to the
// engine's stop.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "connectors/connectors.h"
#include "program_connectors.h"

namespace {

using namespace morvi;

constexpr std::chrono::seconds kBusy{60};

void stayBusy() {
  if (const char* mark = std::getenv("MORVI_TEST_STALL_MARK")) std::ofstream(mark) << "busy\n";
  const auto end = std::chrono::steady_clock::now() + kBusy;
  while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class StallingConnector : public Connector {
 public:
  explicit StallingConnector(const Connector& real) : real_(real) {}

  const ProviderInfo& info() const override { return real_.info(); }

  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override {
    if (calls_++ == 0) return real_.listProjects(ctx);
    stayBusy();
    return {};
  }

  std::map<std::string, QueryResult> fetch(const ProjectRecord&, const std::vector<Query>&,
                                           const FetchContext&) const override {
    stayBusy();
    return {};
  }

 private:
  const Connector& real_;
  mutable std::atomic<int> calls_{0};
};

}  // namespace

std::shared_ptr<const ConnectorRegistry> programConnectors() {
  const std::shared_ptr<const ConnectorRegistry> shipped = Connectors::registry();
  auto registry = std::make_shared<ConnectorRegistry>(*shipped);
  registry->add(Provider::claude, std::make_shared<StallingConnector>(*shipped->get(Provider::claude)));
  return registry;
}
