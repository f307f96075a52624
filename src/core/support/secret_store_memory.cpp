#include "core/support/secret_store_memory.h"

namespace morvi {

SecretLookup MemorySecretStore::get(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return {SecretStatus::unavailable, {}, *unavailable_};
  const auto item = items_.find({service, account});
  if (item == items_.end()) return {SecretStatus::notFound, {}, 0};
  return {SecretStatus::found, item->second, 0};
}

void MemorySecretStore::set(const std::string& service, const std::string& account,
                            const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (unavailable_) throw SecretStoreError(*unavailable_, "The keyring is unavailable.");
  items_[{service, account}] = secret;
}

void MemorySecretStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (!unavailable_) items_.erase({service, account});
}

void MemorySecretStore::removeAll(const std::string& service) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return;
  std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
}

void MemorySecretStore::setUnavailable(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  unavailable_ = code;
}

}  // namespace morvi
