#pragma once

// What the steps of one GitHub fetch share: built once by the fetch, filled step by step.

#include <map>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/json_codec.h"

namespace morvi::github {

struct GitHubFetchState {
  const ProjectRecord& project;
  const FetchContext& ctx;
  std::string token;
  std::string repository;  // the full name, owner/name
  std::string path;        // "/repos/" and the encoded full name
  std::string todayKey;    // the UTC day of ctx.now
  std::vector<Query> supported;
  Json repositoryObject = Json::object();
  std::map<std::string, QueryResult> results;

  // The key-value key "github:<source>:<owner/name>:<ending>".
  std::string storeKey(const std::string& ending) const {
    return "github:" + ctx.source.id + ":" + repository + ":" + ending;
  }
};

// Views and clones with their day books, then the popular referrers and paths.
void traffic(GitHubFetchState& state);
void popular(GitHubFetchState& state);
// New stars from the stargazer list, else from the daily star-count snapshots.
void newStars(GitHubFetchState& state);

}  // namespace morvi::github
