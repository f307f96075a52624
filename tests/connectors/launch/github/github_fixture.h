/*
 * Gives the GitHub tests one source, one repository and a fixed clock: reply() and repo() script
 * the fake server, fetch() runs the connector, and targets() lists what was sent, in order.
 */
#pragma once

#include <string>
#include <vector>

#include "connectors/launch/github/github_connector.h"
#include "core/support/white_space.h"
#include "support/connector_test.h"

namespace morvi::github_test {

using namespace morvi::test;

inline constexpr const char* kGitHubHost = "api.github.com";
inline constexpr const char* kGitHubToken = "github_pat_secret";

// A GitHub source tracking octo/hello-world, fetched at noon UTC of day T.
class GitHubTest : public ConnectorTest {
 protected:
  // Both ids turn up in cache lookups: src_gh in key-value names, prj_gh in the daily star counts.
  GitHubTest() : ConnectorTest("src_gh", Provider::github, {{"token", kGitHubToken}}, "prj_gh") {}

  static void reply(const std::string& path, FakeReply reply) {
    fake().reply("GET", kGitHubHost, path, std::move(reply));
  }
  // A target begins with the host and keeps the query string, as in
  // "/api.github.com/repos/octo/hello-world/pulls?state=open&per_page=1".
  static std::vector<std::string> targets() {
    std::vector<std::string> sent;
    for (const auto& request : fake().requests()) sent.push_back(request.target);
    return sent;
  }
  // Pass a later now to fetch again on another day against the same cache.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = utcCalendar().at(0, 12)) {
    return connector.fetch(project("octo/hello-world"), queries, context(now));
  }
  static std::string repo(const std::string& rest = "") { return "/repos/octo/hello-world" + rest; }

  GitHubConnector connector;
};

}  // namespace morvi::github_test
