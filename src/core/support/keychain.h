#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"
#include "core/support/secret_store.h"

namespace morvi {

// The credentials of the connected sources, one keyring item per reference ("src.<id>",
// "google.<account>", "google.client"), each holding a JSON object of texts.
//
// Every operation is synchronous and may block while the keyring asks the user to unlock it: run
// them on a worker thread, never on the main thread. They may be called from any thread. Secrets
// are never logged.
namespace Keychain {

// The service of the program's own items.
inline constexpr std::string_view applicationService = "org.morvilane.Morvilane";
// What to tell the user when the keyring could not be opened.
inline constexpr std::string_view unavailableMessage =
    "The keyring could not be opened. Unlock it and try again.";

// $MORVI_KEYCHAIN_SERVICE whenever it is present, even empty; otherwise applicationService.
// Read at every call.
std::string service();

struct ReadResult {
  // notFound also covers an item whose content is not a JSON object of texts: it cannot serve as
  // a credential, and connecting the source again replaces it.
  SecretStatus status = SecretStatus::notFound;
  StringMap secrets;  // when found
};

// The secrets under ref, telling a missing item from a keyring that could not be opened. Never
// throws.
ReadResult read(const std::string& ref);
// The secrets under ref; none for every problem (missing, unavailable, unreadable). Never throws.
std::optional<StringMap> get(const std::string& ref);
// Stores the secrets under ref, replacing the item's content in place: when the keyring refuses,
// the previous secrets stay. Throws MorviError (invalid) "The keyring refused to save this
// credential (<code>)." with the keyring's error code, and logs the keyring's reason.
void set(const std::string& ref, const StringMap& secrets);
// Removes the item of ref, if any. Never fails.
void remove(const std::string& ref);
// Removes every item of service(). Never fails.
void deleteAll();

// The store every operation goes through: the desktop keyring (Secret Service) unless another was
// put in place. useStore(nullptr) puts the desktop keyring back. Returns the store it replaced.
std::shared_ptr<SecretStore> useStore(std::shared_ptr<SecretStore> store);
std::shared_ptr<SecretStore> currentStore();

}  // namespace Keychain
}  // namespace morvi
