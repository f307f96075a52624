#include "core/support/keychain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/morvi_error.h"
#include "core/support/ids.h"
#include "core/support/log.h"
#include "core/support/secret_store_libsecret.h"
#include "core/support/secret_store_memory.h"
#include "support/test_environment.h"

// These tests use the real desktop keyring: scripts/test runs them in a private D-Bus session with
// an unlocked gnome-keyring. Test processes run side by side on one keyring, so every test works
// on references and services of its own.

namespace morvi {
namespace {

constexpr const char* kNoKeyring =
    "No Secret Service is reachable: run the tests through scripts/test, which starts a private D-Bus "
    "session with an unlocked gnome-keyring.";

class StoreGuard {
 public:
  explicit StoreGuard(std::shared_ptr<SecretStore> store) : previous_(Keychain::useStore(std::move(store))) {}
  ~StoreGuard() { Keychain::useStore(previous_); }
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

 private:
  std::shared_ptr<SecretStore> previous_;
};

std::string freshRef() {
  return "src." + newId("test");
}
std::string freshService() {
  return "org.morvilane.tests." + newId("svc");
}

const SecretSchema* programSchema() {
  static const SecretSchema schema = {"org.morvilane.Morvilane.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

const SecretSchema* otherProgramSchema() {
  static const SecretSchema schema = {"org.example.OtherProgram",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

// The D-Bus object paths of the program's items with this service and account, read past the
// Keychain straight from the Secret Service.
std::vector<std::string> itemPaths(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_EQ(error, nullptr) << kNoKeyring;
  if (secrets == nullptr) return {};
  GHashTable* attributes = secret_attributes_build(programSchema(), "service", service.c_str(), "account",
                                                   account.c_str(), nullptr);
  GList* items =
      secret_service_search_sync(secrets, programSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  std::vector<std::string> paths;
  for (GList* item = items; item != nullptr; item = item->next) {
    paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item->data)));
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(secrets);
  return paths;
}

void expectRefusal(const std::function<void()>& write, const std::string& message) {
  try {
    write();
    ADD_FAILURE() << "the write did not fail";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), message);
  }
}

TEST(Keychain, SecretsRoundTripThroughTheKeyring) {
  const auto ref = freshRef();
  ASSERT_NE(Keychain::read(ref).status, SecretStatus::unavailable) << kNoKeyring;
  EXPECT_EQ(Keychain::read(ref).status, SecretStatus::notFound);
  EXPECT_EQ(Keychain::get(ref), std::nullopt);

  const StringMap first{{"apiKey", "sk-live-1"}, {"note", "ünïcödé \"quoted\" \\ and\nnew line"}};
  Keychain::set(ref, first);
  EXPECT_EQ(Keychain::get(ref), first);
  const auto read = Keychain::read(ref);
  EXPECT_EQ(read.status, SecretStatus::found);
  EXPECT_EQ(read.secrets, first);
  const auto paths = itemPaths(Keychain::service(), ref);
  ASSERT_EQ(paths.size(), 1u);

  // A second set replaces the content of the same item: never a moment without one, never two.
  const StringMap second{{"token", "t2"}};
  Keychain::set(ref, second);
  EXPECT_EQ(Keychain::get(ref), second);
  EXPECT_EQ(itemPaths(Keychain::service(), ref), paths);

  Keychain::remove(ref);
  EXPECT_EQ(Keychain::get(ref), std::nullopt);
  EXPECT_TRUE(itemPaths(Keychain::service(), ref).empty());
  Keychain::remove(ref);
  EXPECT_EQ(Keychain::read(ref).status, SecretStatus::notFound);
}

TEST(Keychain, EmptyMapIsStoredAsAnEmptyObject) {
  const auto ref = freshRef();
  Keychain::set(ref, {});
  EXPECT_EQ(Keychain::currentStore()->get(Keychain::service(), ref).secret, "{}");
  EXPECT_EQ(Keychain::get(ref), StringMap{});
  Keychain::remove(ref);
}

TEST(Keychain, ItemsThatAreNotObjectsOfTextsReadAsNothing) {
  struct Case {
    const char* data;
    std::optional<StringMap> expected;
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", std::nullopt},
      {R"({"a":"b","c":null})", std::nullopt},
      {R"({"a":{"b":"c"}})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"("text")", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"a":"b"})", StringMap{{"a", "b"}}},
  };
  const auto ref = freshRef();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    Keychain::currentStore()->set(Keychain::service(), ref, c.data);
    EXPECT_EQ(Keychain::get(ref), c.expected);
    EXPECT_EQ(Keychain::read(ref).status, c.expected ? SecretStatus::found : SecretStatus::notFound);
  }
  Keychain::remove(ref);
}

TEST(Keychain, ServiceIsReadFromTheEnvironmentAtEveryCall) {
  test::EnvGuard guard("MORVI_KEYCHAIN_SERVICE");
  guard.unset();
  EXPECT_EQ(Keychain::service(), "org.morvilane.Morvilane");
  guard.set("");
  EXPECT_EQ(Keychain::service(), "");

  // An empty service is a service of its own, apart from the program's.
  const auto ref = freshRef();
  const StringMap secrets{{"key", "under the empty service"}};
  Keychain::set(ref, secrets);
  EXPECT_EQ(itemPaths("", ref).size(), 1u);
  guard.unset();
  EXPECT_EQ(Keychain::get(ref), std::nullopt);
  guard.set("");
  EXPECT_EQ(Keychain::get(ref), secrets);
  Keychain::remove(ref);
  EXPECT_TRUE(itemPaths("", ref).empty());
}

TEST(Keychain, DeleteAllRemovesOnlyItsServicesItems) {
  test::EnvGuard guard("MORVI_KEYCHAIN_SERVICE");
  const auto mine = freshService();
  const auto other = freshService();
  const auto ref = freshRef();
  const auto second = freshRef();
  const StringMap secrets{{"key", "k"}};

  guard.set(other);
  Keychain::set(ref, secrets);
  guard.set(mine);
  Keychain::set(ref, secrets);
  Keychain::set(second, secrets);
  // Another program's item with the same attributes is not ours to delete.
  ASSERT_TRUE(secret_password_store_sync(otherProgramSchema(), SECRET_COLLECTION_DEFAULT, "other program",
                                         "theirs", nullptr, nullptr, "service", mine.c_str(), "account",
                                         ref.c_str(), nullptr));

  Keychain::deleteAll();
  EXPECT_EQ(Keychain::get(ref), std::nullopt);
  EXPECT_EQ(Keychain::get(second), std::nullopt);
  gchar* theirs = secret_password_lookup_sync(otherProgramSchema(), nullptr, nullptr, "service", mine.c_str(),
                                              "account", ref.c_str(), nullptr);
  EXPECT_STREQ(theirs, "theirs");
  secret_password_free(theirs);
  guard.set(other);
  EXPECT_EQ(Keychain::get(ref), secrets);

  Keychain::deleteAll();
  EXPECT_EQ(Keychain::get(ref), std::nullopt);
  secret_password_clear_sync(otherProgramSchema(), nullptr, nullptr, "service", mine.c_str(), nullptr);
}

TEST(Keychain, KeyringThatCannotBeReachedIsUnavailableNotMissing) {
  // A Secret Service under a D-Bus name that nobody owns: as when no keyring daemon runs.
  test::EnvGuard busName("SECRET_SERVICE_BUS_NAME");
  busName.set("org.morvilane.tests.NoSecretService");
  StoreGuard store(std::make_shared<LibsecretStore>());
  const auto ref = freshRef();
  EXPECT_EQ(Keychain::read(ref).status, SecretStatus::unavailable);
  EXPECT_EQ(Keychain::get(ref), std::nullopt);
  try {
    Keychain::set(ref, {{"key", "k"}});
    ADD_FAILURE() << "the write did not fail";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_THAT(error.message(),
                testing::MatchesRegex(R"(The keyring refused to save this credential \(-?[0-9]+\)\.)"));
  }
  EXPECT_NO_THROW(Keychain::remove(ref));
  EXPECT_NO_THROW(Keychain::deleteAll());
}

TEST(Keychain, RefusedWriteKeepsThePreviousCredential) {
  test::TempHome home;
  const auto memory = std::make_shared<MemorySecretStore>();
  StoreGuard store(memory);
  for (const int code : {5, -25308}) {
    SCOPED_TRACE(code);
    const auto ref = freshRef();
    const StringMap old{{"refresh_token", "old-token-1"}};
    Keychain::set(ref, old);
    memory->setUnavailable(code);
    EXPECT_EQ(Keychain::read(ref).status, SecretStatus::unavailable);
    EXPECT_EQ(Keychain::get(ref), std::nullopt);
    expectRefusal(
        [&] {
          Keychain::set(ref, {{"refresh_token", "new-token-2"}});
        },
        "The keyring refused to save this credential (" + std::to_string(code) + ").");
    memory->setUnavailable(std::nullopt);
    EXPECT_EQ(Keychain::get(ref), old);

    Log::flush();
    const auto log = test::readText(Log::url());
    EXPECT_NE(log.find("keyring: saving " + ref + " failed (" + std::to_string(code) + ")"),
              std::string::npos);
    EXPECT_EQ(log.find("token-"), std::string::npos);
  }
}

// The in-memory store stands in for the keyring in other parts' tests: both keep the same contract.
class SecretStoreContract : public testing::TestWithParam<const char*> {
 protected:
  std::shared_ptr<SecretStore> makeStore() const {
    if (std::string(GetParam()) == "memory") return std::make_shared<MemorySecretStore>();
    return std::make_shared<LibsecretStore>();
  }
};

TEST_P(SecretStoreContract, ItemsAreFoundByServiceAndAccount) {
  const auto store = makeStore();
  const auto service = freshService();
  const auto elsewhere = freshService();
  const auto account = freshRef();
  const auto neighbour = freshRef();

  EXPECT_EQ(store->get(service, account).status, SecretStatus::notFound);
  store->set(service, account, "first");
  store->set(service, account, "second");
  store->set(service, neighbour, "neighbour");
  store->set(elsewhere, account, "elsewhere");
  const auto found = store->get(service, account);
  EXPECT_EQ(found.status, SecretStatus::found);
  EXPECT_EQ(found.secret, "second");

  store->remove(service, account);
  store->remove(service, account);
  EXPECT_EQ(store->get(service, account).status, SecretStatus::notFound);
  EXPECT_EQ(store->get(service, neighbour).secret, "neighbour");

  store->removeAll(service);
  EXPECT_EQ(store->get(service, neighbour).status, SecretStatus::notFound);
  EXPECT_EQ(store->get(elsewhere, account).secret, "elsewhere");
  store->removeAll(elsewhere);
  EXPECT_EQ(store->get(elsewhere, account).status, SecretStatus::notFound);
}

INSTANTIATE_TEST_SUITE_P(Stores, SecretStoreContract, testing::Values("keyring", "memory"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace morvi
