#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/engine/connector.h"

namespace morvi {

// The secrets of the latest token renewal of each source in this run. Contexts are built from the
// keyring when a refresh starts, so a call that began before a renewal still carries the spent
// secrets: the box hands it the renewed ones instead, as long as its own token is the one the
// renewal started from (a source connected again with new credentials keeps its own).
class TokenBox {
 public:
  static TokenBox& shared();

  // The secrets to use now for the context's source.
  StringMap live(const FetchContext& ctx);
  // Keeps renewed secrets for the source, then hands them to the context's saveSecrets.
  void store(const FetchContext& ctx, const StringMap& secrets);
  // Keeps renewed secrets for the source without saving them; the caller saves them once it has
  // let go of the renewal gate, so the keyring is never written while others wait.
  void keep(const FetchContext& ctx, const StringMap& secrets);

  // Held by a call that renews a source's token, for as long as the renewal takes: a second call
  // of the same source waits, then finds the renewed secrets in the box instead of spending the
  // refresh token again (a service that rotates refresh tokens would refuse the second use and
  // the source would need connecting again).
  std::unique_lock<std::mutex> renewalGate(const std::string& sourceId);

 private:
  struct Entry {
    std::string from;  // the context token the renewal started from
    StringMap secrets;
  };

  std::mutex lock_;  // guards newer_ and gates_; never held across a request or the keyring
  std::map<std::string, Entry> newer_;
  std::map<std::string, std::unique_ptr<std::mutex>> gates_;
};

}  // namespace morvi
