#pragma once

#include <stdexcept>
#include <string>

namespace morvi {

// What looking for one item found. `unavailable` is not `notFound`: the keyring exists or may
// exist, but it could not be reached or opened (locked and not unlocked, no Secret Service).
enum class SecretStatus { found, notFound, unavailable };

struct SecretLookup {
  SecretStatus status = SecretStatus::notFound;
  std::string secret;  // the item's data, when found
  int code = 0;        // the keyring's error code, when unavailable
};

// The keyring refused a write or could not be reached; `code` is its error code.
class SecretStoreError : public std::runtime_error {
 public:
  SecretStoreError(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Items of secret text, each found by a service name and an account name.
//
// Every call is synchronous and may block for as long as the user takes to answer an unlock prompt
// of the keyring: call these from a worker thread, never from the main thread. Implementations
// are safe to call from several threads.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  virtual SecretLookup get(const std::string& service, const std::string& account) = 0;
  // Creates the item or replaces its secret in place, so a failed write leaves the previous secret
  // as it was. Throws SecretStoreError.
  virtual void set(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Removes the item, if any. Never fails.
  virtual void remove(const std::string& service, const std::string& account) = 0;
  // Removes every item of the service. Never fails.
  virtual void removeAll(const std::string& service) = 0;
};

}  // namespace morvi
