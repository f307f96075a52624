#include "core/support/secret_store_libsecret.h"

#include <libsecret/secret.h>

namespace morvi {
namespace {

// The class of our items, in the role the generic-password class plays on other systems.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "org.morvilane.Morvilane.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &value;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

Attributes attributesOf(const std::string& service) {
  return Attributes(secret_attributes_build(schema(), "service", service.c_str(), nullptr));
}

Attributes attributesOf(const std::string& service, const std::string& account) {
  return Attributes(
      secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

SecretStoreError failure(const Error& error) {
  if (!error) return SecretStoreError(0, "the Secret Service gave no reason");
  return SecretStoreError(error->code, error->message != nullptr ? error->message : "");
}

}  // namespace

class LibsecretStore::Connection {
 public:
  explicit Connection(SecretService* service) : service_(service) {}
  ~Connection() { g_object_unref(service_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SecretService* service() const { return service_; }

 private:
  SecretService* service_;
};

LibsecretStore::LibsecretStore() = default;

LibsecretStore::~LibsecretStore() = default;

LibsecretStore::Connection& LibsecretStore::connection() {
  if (!connection_) {
    GError* raw = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    const Error error(raw);
    if (service == nullptr) throw failure(error);
    connection_ = std::make_unique<Connection>(service);
  }
  return *connection_;
}

SecretLookup LibsecretStore::get(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  try {
    const auto attributes = attributesOf(service, account);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GError* raw = nullptr;
    const ItemList items(
        secret_service_search_sync(connection().service(), schema(), attributes.get(), flags, nullptr, &raw));
    const Error error(raw);
    if (error) throw failure(error);
    if (!items) return {SecretStatus::notFound, {}, 0};
    // An item whose collection stayed locked (its unlock prompt was dismissed) has no secret loaded.
    const Value value(secret_item_get_secret(SECRET_ITEM(items->data)));
    if (!value) return {SecretStatus::unavailable, {}, 0};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return {SecretStatus::found, std::string(data, length), 0};
  } catch (const SecretStoreError& error) {
    connection_.reset();
    return {SecretStatus::unavailable, {}, error.code()};
  }
}

void LibsecretStore::set(const std::string& service, const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  try {
    const auto attributes = attributesOf(service, account);
    const Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = "Morvilane credential " + account;
    // Attributes that match an item of the collection make this replace that item's secret in
    // place: there is no moment without a credential.
    GError* raw = nullptr;
    const bool stored =
        secret_service_store_sync(connection().service(), schema(), attributes.get(),
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
    const Error error(raw);
    if (!stored || error) throw failure(error);
  } catch (const SecretStoreError&) {
    connection_.reset();
    throw;
  }
}

void LibsecretStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  try {
    const auto attributes = attributesOf(service, account);
    GError* raw = nullptr;
    secret_service_clear_sync(connection().service(), schema(), attributes.get(), nullptr, &raw);
    if (const Error error(raw); error) connection_.reset();
  } catch (const SecretStoreError&) {
    connection_.reset();
  }
}

void LibsecretStore::removeAll(const std::string& service) {
  std::lock_guard lock(mutex_);
  try {
    const auto attributes = attributesOf(service);
    GError* raw = nullptr;
    secret_service_clear_sync(connection().service(), schema(), attributes.get(), nullptr, &raw);
    if (const Error error(raw); error) connection_.reset();
  } catch (const SecretStoreError&) {
    connection_.reset();
  }
}

}  // namespace morvi
