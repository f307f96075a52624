#include "core/support/keychain.h"

#include <stdlib.h>

#include <mutex>

#include "core/model/morvi_error.h"
#include "core/support/log.h"
#include "core/support/secret_store_libsecret.h"

namespace morvi::Keychain {
namespace {

std::mutex storeMutex;

std::shared_ptr<SecretStore>& installedStore() {
  static std::shared_ptr<SecretStore> store;
  return store;
}

std::shared_ptr<SecretStore> desktopKeyring() {
  static const auto keyring = std::make_shared<LibsecretStore>();
  return keyring;
}

}  // namespace

std::string service() {
  if (const char* value = getenv("MORVI_KEYCHAIN_SERVICE")) return value;
  return std::string(applicationService);
}

std::shared_ptr<SecretStore> useStore(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(storeMutex);
  auto previous = installedStore() ? installedStore() : desktopKeyring();
  installedStore() = std::move(store);
  return previous;
}

std::shared_ptr<SecretStore> currentStore() {
  std::lock_guard lock(storeMutex);
  return installedStore() ? installedStore() : desktopKeyring();
}

ReadResult read(const std::string& ref) {
  SecretLookup lookup;
  try {
    lookup = currentStore()->get(service(), ref);
  } catch (const std::exception&) {
    return {SecretStatus::unavailable, {}};
  }
  if (lookup.status != SecretStatus::found) return {lookup.status, {}};
  const auto json = JsonCodec::parse(lookup.secret);
  if (!json) return {SecretStatus::notFound, {}};
  auto secrets = JsonCodec::asStringMap(*json);
  if (!secrets) return {SecretStatus::notFound, {}};
  return {SecretStatus::found, std::move(*secrets)};
}

std::optional<StringMap> get(const std::string& ref) {
  auto result = read(ref);
  if (result.status != SecretStatus::found) return std::nullopt;
  return std::move(result.secrets);
}

void set(const std::string& ref, const StringMap& secrets) {
  const std::string data = JsonCodec::dumpCompact(Json(secrets));
  try {
    currentStore()->set(service(), ref, data);
  } catch (const SecretStoreError& error) {
    Log::info("keyring: saving " + ref + " failed (" + std::to_string(error.code()) + "): " + error.what());
    throw MorviError(MorviError::Kind::invalid,
                     "The keyring refused to save this credential (" + std::to_string(error.code()) + ").");
  }
}

void remove(const std::string& ref) {
  try {
    currentStore()->remove(service(), ref);
  } catch (const std::exception&) {
    // Removing never fails: whatever a store reports, there is nothing the caller could do.
  }
}

void deleteAll() {
  try {
    currentStore()->removeAll(service());
  } catch (const std::exception&) {
    // As remove.
  }
}

}  // namespace morvi::Keychain
