#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::test {

// A connector that keeps every default and answers nothing: tests give it the description they need.
class StubConnector : public Connector {
 public:
  explicit StubConnector(ProviderInfo info) : info_(std::move(info)) {}

  const ProviderInfo& info() const override { return info_; }
  std::vector<RemoteProject> listProjects(const FetchContext&) const override { return {}; }
  std::map<std::string, QueryResult> fetch(const ProjectRecord&, const std::vector<Query>&,
                                           const FetchContext&) const override {
    return {};
  }

 private:
  ProviderInfo info_;
};

}  // namespace morvi::test
