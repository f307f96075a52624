#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "core/engine/engine.h"
#include "core/support/ids.h"
#include "core/support/keychain.h"
#include "core/support/white_space.h"

namespace morvi {
namespace {

constexpr std::string_view kAlreadyConnected = "Already connected; pick the projects to track.";

std::string accountRef(const std::string& account) {
  return "google." + account;
}

std::string signedInNote(const std::string& account) {
  return "Signed in as " + account + ", read-only.";
}

SourceRecord googleRecord(Provider provider, std::string account, std::string secretRef, double createdAt) {
  SourceRecord record;
  record.id = newId("src");
  record.provider = provider;
  record.account = std::move(account);
  record.secretRef = secretRef.empty() ? "src." + record.id : std::move(secretRef);
  record.createdAt = createdAt;
  return record;
}

bool grants(const StringMap& secrets, const std::vector<std::string>& scopes) {
  FetchContext granted;
  granted.secrets = secrets;
  return std::ranges::all_of(scopes,
                             [&](const std::string& scope) { return GoogleOAuth::hasScope(granted, scope); });
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

std::optional<SourceRecord> sourceOf(const std::vector<SourceRecord>& sources, Provider provider,
                                     const std::string& account) {
  for (const auto& source : sources) {
    if (source.provider == provider && source.account == account) return source;
  }
  return std::nullopt;
}

MorviError notGranted(const std::vector<std::string>& missing, const std::vector<std::string>& broken) {
  std::string message = "Google did not grant access to " + listed(missing) + ".";
  if (!broken.empty()) {
    message += " The earlier sign-in stays, so that this account's " + listed(broken) +
               (broken.size() == 1 ? " source keeps" : " sources keep") + " working.";
  }
  message += std::string(" Sign in again and allow ") + (missing.size() == 1 ? "it" : "them") +
             " on Google's screen.";
  return MorviError(MorviError::Kind::auth, std::move(message));
}

// Said beside a connection whose grant leaves out what other sources of the account read with.
std::string withoutAccessNote(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  return " Google did not grant access to " + listed(names) + ", so this account's " + listed(names) +
         (names.size() == 1 ? " source stays" : " sources stay") +
         " without access until you sign in again and allow it.";
}

MorviError anotherAccount(const std::string& wanted, const std::string& signedIn) {
  return MorviError(MorviError::Kind::auth, "You signed in as " + signedIn + " instead of " + wanted +
                                                ". Both accounts stay as they were; sign in again and pick " +
                                                wanted + " on Google's screen.");
}

}  // namespace

std::optional<MorviError> Engine::missingGrant(const Connector& connector, const StringMap& secrets) {
  // Only a grant that lists its scopes can be judged.
  const auto& scopes = connector.info().signInScopes;
  if (scopes.empty() || !secrets.contains("scopes") || grants(secrets, scopes)) return std::nullopt;
  return notGranted({connector.info().name}, {});
}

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

GoogleOAuth::Tokens Engine::signIn(const std::vector<std::string>& scopes, const OpenURL& open,
                                   const SignInFlight& flight, const GoogleOAuth::Acceptance& accept,
                                   const std::string& loginHint) {
  // The acceptance stores what it connects only while the sign-in is not stopped, and a stop that
  // comes later finds the connection made.
  return parts_.googleSignIn(parts_.store->settings(), scopes, open, flight.stop(), accept, loginHint);
}

std::vector<std::string> Engine::accountScopes(const Connector& connector, const std::string& ref) const {
  std::vector<std::string> scopes = GoogleOAuth::scopes();
  for (const auto& scope : connector.info().signInScopes) addOnce(scopes, scope);
  for (const auto& source : parts_.store->sources()) {
    if (source.secretRef != ref) continue;
    if (const Connector* reader = parts_.connectors->get(source.provider)) {
      for (const auto& scope : reader->info().signInScopes) addOnce(scopes, scope);
    }
  }
  return scopes;
}

std::vector<std::string> Engine::requireGrant(const Connector& connector, const GoogleOAuth::Tokens& tokens,
                                              bool shared) const {
  std::vector<std::string> missing;
  std::vector<std::string> broken;
  std::vector<std::string> lostAlready;
  if (!grants(tokens.secrets, connector.info().signInScopes)) missing.push_back(connector.info().name);
  // Google lets the user leave boxes unticked; tokens that cannot read a source of the account must
  // not replace ones that serve it. Tokens Google refused, none, or a grant that left the source's
  // box unticked too serve it not: keeping them would protect nothing and leave the sources the new
  // grant covers failing too.
  if (shared) {
    const auto stored = Keychain::read(accountRef(tokens.email));
    const auto storedServes = [&](const Connector& reader) {
      if (stored.status == SecretStatus::unavailable) return true;
      // Only a grant that lists its scopes can be judged.
      return stored.status == SecretStatus::found && !GoogleOAuth::refused(stored.secrets) &&
             (!stored.secrets.contains("scopes") || grants(stored.secrets, reader.info().signInScopes));
    };
    for (const auto& source : parts_.store->sources()) {
      if (source.secretRef != accountRef(tokens.email)) continue;
      const Connector* reader = parts_.connectors->get(source.provider);
      if (!reader || grants(tokens.secrets, reader->info().signInScopes)) continue;
      if (storedServes(*reader)) {
        addOnce(missing, reader->info().name);
        addOnce(broken, reader->info().name);
      } else {
        addOnce(lostAlready, reader->info().name);
      }
    }
  }
  if (!missing.empty()) throw notGranted(missing, broken);
  return lostAlready;
}

Engine::Pending Engine::connectGoogle(Provider provider, const std::optional<std::string>& reuseAccount,
                                      const OpenURL& open) {
  const Connector& connector = connectorFor(provider);
  const SignInFlight flight(*this);
  const auto stored = reuseAccount ? Keychain::read(accountRef(*reuseAccount)) : Keychain::ReadResult{};
  if (stored.status == SecretStatus::unavailable) {
    throw MorviError(MorviError::Kind::auth, std::string(Keychain::unavailableMessage));
  }
  // An account whose renewal Google refused, or that never granted what this provider reads,
  // goes through Google's consent page again.
  if (stored.status == SecretStatus::found && !GoogleOAuth::refused(stored.secrets) &&
      grants(stored.secrets, connector.info().signInScopes)) {
    return connectStoredAccount(provider, connector, *reuseAccount, flight);
  }
  const bool signingInAgain = stored.status == SecretStatus::found;

  std::optional<Pending> pending;
  signIn(
      accountScopes(connector, reuseAccount ? accountRef(*reuseAccount) : std::string()), open, flight,
      [&](const GoogleOAuth::Tokens& signedIn) {
        // Another account's tokens would reconnect that one and leave this one failing.
        if (signingInAgain && signedIn.email != *reuseAccount) throw anotherAccount(*reuseAccount, signedIn.email);
        requireGrant(connector, signedIn, true);
        pending = connectSignedIn(provider, connector, signedIn, flight);
      },
      reuseAccount.value_or(std::string()));
  return std::move(*pending);
}

Engine::Pending Engine::connectSignedIn(Provider provider, const Connector& connector,
                                        const GoogleOAuth::Tokens& tokens, const SignInFlight& flight) {
  const std::string& account = tokens.email;
  const SourceRecord record = sourceOf(parts_.store->sources(), provider, account)
                                  .value_or(googleRecord(provider, account, accountRef(account), parts_.clock()));
  ProjectListing listing;
  try {
    listing = listBeforeStoring(connector, record, tokens.secrets, flight);
  } catch (...) {
    if (flight.stop().stopped()) throw;
    // The fresh tokens still serve the sources the account has.
    const bool accountHasSources =
        std::ranges::any_of(parts_.store->sources(),
                            [&](const SourceRecord& source) { return source.secretRef == record.secretRef; });
    if (accountHasSources) keepSignIn(connector, tokens, flight, nullptr);
    throw;
  }
  const KeptSignIn kept = keepSignIn(connector, tokens, flight, &record);
  const std::string note = kept.existing ? std::string(kAlreadyConnected) : signedInNote(account);
  return Pending{kept.source, std::move(listing.projects), note + withoutAccessNote(kept.withoutAccess),
                 std::move(listing.note)};
}

Engine::Pending Engine::connectStoredAccount(Provider provider, const Connector& connector,
                                             const std::string& account, const SignInFlight& flight) {
  const std::string ref = accountRef(account);
  const SourceRecord record = sourceOf(parts_.store->sources(), provider, account)
                                  .value_or(googleRecord(provider, account, ref, parts_.clock()));
  // Listed before a new source is added: the Sources page shows it only once it is connected.
  ProjectListing listing;
  try {
    FetchContext ctx = context(record);
    ctx.stop = flight.stop().token();
    listing = listedProjects(connector, std::move(ctx));
  } catch (...) {
    flight.stop().check();
    throw;
  }
  std::lock_guard keyring(keyringMutex_);
  flight.stop().check();
  // The account's item goes with its last source, which may have been removed during the listing.
  if (Keychain::read(ref).status != SecretStatus::found) {
    throw MorviError(MorviError::Kind::auth, "Google needs you to sign in again.");
  }
  auto [source, existing] = addUnlessThere(record);
  std::string note = existing ? std::string(kAlreadyConnected) : signedInNote(account);
  return Pending{std::move(source), std::move(listing.projects), std::move(note), std::move(listing.note)};
}

std::pair<SourceRecord, bool> Engine::addUnlessThere(const SourceRecord& record) {
  std::lock_guard lock(mutex_);
  if (auto existing = sourceOf(parts_.store->sources(), record.provider, record.account)) {
    return {std::move(*existing), true};
  }
  parts_.store->addSource(record);
  return {record, false};
}

Engine::KeptSignIn Engine::keepSignIn(const Connector& connector, const GoogleOAuth::Tokens& tokens,
                                      const SignInFlight& flight, const SourceRecord* adding) {
  const std::string ref = accountRef(tokens.email);
  KeptSignIn kept;
  {
    std::lock_guard keyring(keyringMutex_);
    flight.stop().check();
    // A source added during the listing has its say too.
    kept.withoutAccess = requireGrant(connector, tokens, true);
    Keychain::set(ref, tokens.secrets);
    if (adding) std::tie(kept.source, kept.existing) = addUnlessThere(*adding);
  }
  // A source just added was listed with these tokens a moment ago.
  rereadSources(ref, adding && !kept.existing ? kept.source.id : std::string());
  return kept;
}

void Engine::rereadSources(const std::string& ref, const std::string& except) {
  std::vector<SourceRecord> sources;
  for (const auto& source : parts_.store->sources()) {
    if (source.secretRef == ref && source.id != except) sources.push_back(source);
  }
  if (sources.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (const auto& source : sources) {
      if (const auto flight = inFlight_.find(source.id); flight != inFlight_.end()) {
        flight->second->tokensReplaced = true;
      }
    }
  }
  post([sources = std::move(sources)](Engine& engine) { engine.refresh(sources, "manual", {}); });
}

ProjectListing Engine::listBeforeStoring(const Connector& connector, const SourceRecord& record,
                                         const StringMap& secrets, const SignInFlight& flight) {
  FetchContext ctx = context(record, secrets);
  ctx.stop = flight.stop().token();
  ProjectListing listing;
  try {
    listing = listedProjects(connector, std::move(ctx));
  } catch (...) {
    // A listing the stop cut short says that it was stopped.
    flight.stop().check();
    throw;
  }
  flight.stop().check();
  return listing;
}

void Engine::storeSignedInSource(const SourceRecord& record, const StringMap& secrets,
                                 const SignInFlight& flight) {
  std::lock_guard keyring(keyringMutex_);
  flight.stop().check();
  Keychain::set(record.secretRef, secrets);
  std::lock_guard lock(mutex_);
  parts_.store->addSource(record);
}

Engine::Pending Engine::connectGoogleChannel(Provider provider, const OpenURL& open) {
  const Connector& connector = connectorFor(provider);
  const SignInFlight flight(*this);
  std::optional<Pending> pending;
  signIn(connector.info().signInScopes, open, flight, [&](const GoogleOAuth::Tokens& signedIn) {
    requireGrant(connector, signedIn, false);
    SourceRecord record = googleRecord(provider, signedIn.email, "", parts_.clock());
    ProjectListing channels = listBeforeStoring(connector, record, signedIn.secrets, flight);
    if (channels.projects.empty()) {
      throw MorviError(MorviError::Kind::provider,
                       "That Google identity has no " + connector.info().name +
                           " channel. Sign in again and pick the channel on Google's "
                           "screen.");
    }
    if (channels.projects.size() == 1) record.account = channels.projects.front().name;
    storeSignedInSource(record, signedIn.secrets, flight);
    pending = Pending{std::move(record), std::move(channels.projects), "Connected read-only.",
                      std::move(channels.note)};
  });
  return std::move(*pending);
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
  std::optional<Pending> pending;
  signIn(scopes, open, flight, [&](const GoogleOAuth::Tokens& signedIn) {
    requireGrant(connector, signedIn, false);
    SourceRecord record = googleRecord(provider, signedIn.email, "", parts_.clock());
    StringMap secrets = signedIn.secrets;
    for (auto& [id, value] : values) secrets.try_emplace(id, std::move(value));
    ProjectListing listing = listBeforeStoring(connector, record, secrets, flight);
    storeSignedInSource(record, secrets, flight);
    pending = Pending{std::move(record), std::move(listing.projects), signedInNote(signedIn.email),
                      std::move(listing.note)};
  });
  return std::move(*pending);
}

}  // namespace morvi
