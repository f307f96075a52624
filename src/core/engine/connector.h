#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/model/records.h"
#include "core/model/settings.h"
#include "core/storage/cache.h"
#include "core/support/json_codec.h"

namespace morvi {

// Everything one connector call receives. Built by the engine for one call and handed over by
// value, so a connector may keep or change its copy freely.
struct FetchContext {
  SourceRecord source;
  StringMap secrets;             // the source's keyring item; for Google sources the sign-in's token set
  std::shared_ptr<Cache> cache;  // shared; serialises itself
  double now = 0;                // seconds since 1970, taken once when the context is built
  Settings settings;             // a copy taken when the context was built
  // Takes the source's complete new secrets after a connector renewed a token; callable from any
  // thread. The engine stores them and ignores a failure to store.
  std::function<void(const StringMap&)> saveSecrets;
  std::stop_token stop;  // cancellation; the HTTP client turns it into a network error
  // Takes the note of a project listing that a cap cut short while the service has more, so the
  // user choosing projects learns that the list is not whole. Set only where a listing is shown;
  // called on the listing's own thread.
  std::function<void(std::string)> listingCut;
};

// What connecting a source yields.
struct Connected {
  std::string account;  // names the connected account; stored as the source's account
  StringMap secrets;    // kept in the keyring for the new source
  StringMap meta;       // stored as the source record's metadata
  std::string note;     // shown to the user after connecting; may be empty
};

// A source's projects as the user chooses from them.
struct ProjectListing {
  std::vector<RemoteProject> projects;  // in the connector's order
  std::string note;                     // the listing was cut short; empty when it is whole
};

// One outside service's reader. Implementations hold no shared mutable state: the engine calls
// them concurrently for different sources. Errors meant for the user are MorviError; anything
// else is an unexpected failure to the caller. A query a connector cannot serve is answered
// with a failed result rather than a throw.
class Connector {
 public:
  virtual ~Connector() = default;

  virtual const ProviderInfo& info() const = 0;
  // Checks the connect form's fields and returns what to keep. Sources connected by Google
  // sign-in or from local logs take no key and keep this default, which always refuses.
  virtual Connected connect(const StringMap& fields) const;
  virtual std::vector<RemoteProject> listProjects(const FetchContext& ctx) const = 0;
  // Results keyed by Query::key(), for the queries of one project.
  virtual std::map<std::string, QueryResult> fetch(const ProjectRecord& project,
                                                   const std::vector<Query>& queries,
                                                   const FetchContext& ctx) const = 0;
  // The provider's own page for the project; none by default.
  virtual std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                                  const SourceRecord& source) const;

  // The first metric of info() with exactly this id, or null.
  const MetricDef* metric(std::string_view id) const;
};

}  // namespace morvi
