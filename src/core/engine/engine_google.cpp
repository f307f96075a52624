#include <algorithm>
#include <optional>
#include <utility>

#include "core/engine/engine.h"
#include "core/support/ids.h"
#include "core/support/keychain.h"
#include "core/support/white_space.h"

namespace morvi {
namespace {

std::string accountRef(const std::string& account) {
  return "google." + account;
}

std::string signedInNote(const std::string& account) {
  return "Signed in as " + account + ", read-only.";
}

SourceRecord googleRecord(Provider provider, std::string account, double createdAt) {
  SourceRecord record;
  record.id = newId("src");
  record.provider = provider;
  record.account = std::move(account);
  record.secretRef = "src." + record.id;
  record.createdAt = createdAt;
  return record;
}

}  // namespace

Engine::SignInFlight::SignInFlight(Engine& engine) : engine_(engine) {
  std::lock_guard lock(engine_.signInsMutex_);
  engine_.signIns_.push_back(stop_);
}

Engine::SignInFlight::~SignInFlight() {
  std::lock_guard lock(engine_.signInsMutex_);
  std::erase(engine_.signIns_, stop_);
}

void Engine::stopGoogleSignIns() {
  std::lock_guard lock(signInsMutex_);
  for (const auto& stop : signIns_) stop->stop();
}

Engine::Pending Engine::connectGoogle(Provider provider, const std::optional<std::string>& reuseAccount,
                                      const OpenURL& open) {
  const Connector& connector = connectorFor(provider);

  // From the look at the account's item to the adding of the source, no removal may delete it.
  std::unique_lock keyring(keyringMutex_);
  std::optional<SignInFlight> flight;
  std::string account;
  const auto stored = reuseAccount ? Keychain::read(accountRef(*reuseAccount)) : Keychain::ReadResult{};
  if (stored.status == SecretStatus::unavailable) {
    throw MorviError(MorviError::Kind::auth, std::string(Keychain::unavailableMessage));
  }
  // An account whose renewal Google refused signs in again; its sources then use the new tokens.
  if (stored.status == SecretStatus::found && !GoogleOAuth::refused(stored.secrets)) {
    account = *reuseAccount;
  } else {
    keyring.unlock();
    flight.emplace(*this);
    const auto tokens = parts_.googleSignIn(parts_.store->settings(), GoogleOAuth::scopes(), open, flight->stop());
    account = tokens.email;
    keyring.lock();
    // Stopped while Google was finishing: the account's stored tokens stay as they were.
    flight->stop().check();
    // Google lets the user leave boxes unticked; tokens that cannot read this source must not
    // replace ones that serve the account's other sources.
    FetchContext granted;
    granted.secrets = tokens.secrets;
    const auto& needed = connector.info().signInScopes;
    if (!std::ranges::all_of(needed, [&](const std::string& scope) { return GoogleOAuth::hasScope(granted, scope); })) {
      throw MorviError(MorviError::Kind::auth, "Google did not grant access to " + connector.info().name +
                                                   ". Sign in again and allow it on Google's screen.");
    }
    Keychain::set(accountRef(account), tokens.secrets);
  }

  SourceRecord record;
  bool existing = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& source : parts_.store->sources()) {
      if (source.provider == provider && source.account == account) {
        record = source;
        existing = true;
        break;
      }
    }
    if (!existing) {
      record.id = newId("src");
      record.provider = provider;
      record.account = account;
      record.secretRef = accountRef(account);
      record.createdAt = parts_.clock();
      parts_.store->addSource(record);
    }
  }
  keyring.unlock();

  if (existing) {
    auto listing = listedProjects(connector, context(record));
    return Pending{std::move(record), std::move(listing.projects),
                   "Already connected; pick the projects to track.", std::move(listing.note)};
  }
  auto listing = listNewSourceProjects(connector, record);
  if (flight && flight->stop().stopped()) {
    removeSource(record.id);
    flight->stop().check();
  }
  return Pending{std::move(record), std::move(listing.projects), signedInNote(account),
                 std::move(listing.note)};
}

Engine::Pending Engine::connectGoogleChannel(Provider provider, const OpenURL& open) {
  const Connector& connector = connectorFor(provider);
  const SignInFlight flight(*this);
  const auto tokens =
      parts_.googleSignIn(parts_.store->settings(), connector.info().signInScopes, open, flight.stop());
  flight.stop().check();
  SourceRecord record = googleRecord(provider, tokens.email, parts_.clock());

  Keychain::set(record.secretRef, tokens.secrets);
  ProjectListing channels;
  try {
    channels = listedProjects(connector, context(record));
  } catch (...) {
    Keychain::remove(record.secretRef);
    throw;
  }
  if (channels.projects.empty()) {
    Keychain::remove(record.secretRef);
    throw MorviError(MorviError::Kind::provider,
                     "That Google identity has no " + connector.info().name +
                         " channel. Sign in again and pick the channel on Google's "
                         "screen.");
  }
  if (channels.projects.size() == 1) record.account = channels.projects.front().name;
  if (flight.stop().stopped()) {
    Keychain::remove(record.secretRef);
    flight.stop().check();
  }
  {
    std::lock_guard lock(mutex_);
    parts_.store->addSource(record);
  }
  return Pending{std::move(record), std::move(channels.projects), "Connected read-only.",
                 std::move(channels.note)};
}

Engine::Pending Engine::connectGoogleScoped(Provider provider, const std::vector<std::string>& scopes,
                                            const StringMap& fields, const OpenURL& open) {
  const Connector& connector = connectorFor(provider);
  StringMap values;
  for (const auto& field : connector.info().fields) {
    const auto given = fields.find(field.id);
    std::string value(given != fields.end() ? WhiteSpace::trim(given->second) : std::string_view());
    if (!value.empty()) {
      values.emplace(field.id, std::move(value));
    } else if (!field.optional) {
      throw MorviError(MorviError::Kind::invalid, field.label + " is needed.");
    }
  }

  const SignInFlight flight(*this);
  const auto tokens = parts_.googleSignIn(parts_.store->settings(), scopes, open, flight.stop());
  flight.stop().check();
  SourceRecord record = googleRecord(provider, tokens.email, parts_.clock());
  StringMap secrets = tokens.secrets;
  for (auto& [id, value] : values) secrets.try_emplace(id, std::move(value));

  Keychain::set(record.secretRef, secrets);
  ProjectListing listing;
  try {
    listing = listedProjects(connector, context(record));
    flight.stop().check();
  } catch (...) {
    Keychain::remove(record.secretRef);
    throw;
  }
  {
    std::lock_guard lock(mutex_);
    parts_.store->addSource(record);
  }
  return Pending{std::move(record), std::move(listing.projects), signedInNote(tokens.email),
                 std::move(listing.note)};
}

}  // namespace morvi
