#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/support/secret_store.h"

namespace morvi {

// The desktop keyring through the Secret Service (gnome-keyring, KWallet's bridge, KeePassXC...),
// using libsecret. Items carry the attributes "service" and "account" under a schema of this
// program's own, so lookups never match another program's items. Writes go to the default
// collection; a locked collection is unlocked through the keyring's own prompt. The service is the
// standard "org.freedesktop.secrets", or the D-Bus name in $SECRET_SERVICE_BUS_NAME (libsecret's
// own variable) when it is set as the store first connects.
class LibsecretStore : public SecretStore {
 public:
  LibsecretStore();
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  SecretLookup get(const std::string& service, const std::string& account) override;
  void set(const std::string& service, const std::string& account, const std::string& secret) override;
  void remove(const std::string& service, const std::string& account) override;
  void removeAll(const std::string& service) override;

 private:
  class Connection;

  // The kept connection, opened when missing; throws SecretStoreError when the Secret Service
  // cannot be reached.
  Connection& connection();

  // One call at a time over one kept connection: every connection opens a session in the keyring
  // daemon that lasts as long as the process, so connecting per call would pile them up. A call
  // that fails drops the connection, so a restarted keyring daemon is reached again by the next.
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace morvi
