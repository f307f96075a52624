#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/support/secret_store.h"

namespace morvi {

// A keyring held in memory, for tests of the parts that keep credentials. It can play a keyring
// that cannot be opened.
class MemorySecretStore : public SecretStore {
 public:
  SecretLookup get(const std::string& service, const std::string& account) override;
  void set(const std::string& service, const std::string& account, const std::string& secret) override;
  void remove(const std::string& service, const std::string& account) override;
  void removeAll(const std::string& service) override;

  // While a code is set, reads report the keyring unavailable with it, writes fail with it, and
  // removals change nothing. None makes the keyring reachable again.
  void setUnavailable(std::optional<int> code);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<int> unavailable_;
};

}  // namespace morvi
