/*
 * Adds sources to the store, either with credentials from a form or from session logs on this
 * computer, and builds the FetchContext that connectors read with. A form source has its secrets
 * in the keyring and its record in the store before its projects are listed, and a failed listing
 * removes it again. A local source has no secret, is added once per provider and gets its first
 * refresh queued.
 */
#include <utility>

#include "core/engine/answer_check.h"
#include "core/engine/engine.h"
#include "core/model/secret_redaction.h"
#include "core/support/ids.h"
#include "core/support/keychain.h"
#include "core/support/white_space.h"

namespace morvi {

// An empty secretRef, as local sources have, skips the keyring and gives empty secrets. Only an
// unavailable keyring throws here.
FetchContext Engine::context(const SourceRecord& source) const {
  StringMap secrets;
  if (!source.secretRef.empty()) {
    auto stored = Keychain::read(source.secretRef);
    if (stored.status == SecretStatus::unavailable) {
      throw MorviError(MorviError::Kind::auth, std::string(Keychain::unavailableMessage));
    }
    secrets = std::move(stored.secrets);
  }
  return context(source, std::move(secrets));
}

FetchContext Engine::context(const SourceRecord& source, StringMap secrets) const {
  // Secrets not stored (yet) are never renewed into the item: the saver finds it holding others.
  auto saveSecrets = secretSaver(source.secretRef, nullptr, secrets);
  // The saver above was given its own copy of the secrets to compare with the keyring, so it has
  // to be made before they are moved from here.
  return FetchContext{.source = source,
                      .secrets = std::move(secrets),
                      .cache = currentCache(),
                      .now = parts_.clock(),
                      .settings = parts_.store->settings(),
                      .saveSecrets = std::move(saveSecrets),
                      .stop = {}};
}

namespace {

// The values typed into the form's secret fields, trimmed as connectors take them.
StringMap secretFields(const Connector& connector, const StringMap& fields) {
  StringMap secrets;
  for (const ConnectField& field : connector.info().fields) {
    const auto value = fields.find(field.id);
    if (field.secret && value != fields.end()) secrets.emplace(field.id, WhiteSpace::trim(value->second));
  }
  return secrets;
}

}  // namespace

Engine::Pending Engine::connect(Provider provider, const StringMap& fields) {
  const Connector& connector = connectorFor(provider);
  Connected connected = [&] {
    try {
      return connector.connect(fields);
    } catch (const MorviError& error) {
      // A refusal may quote the pasted key back; the page shows this message.
      throw SecretRedaction::redacted(error, secretFields(connector, fields));
    }
  }();

  SourceRecord record;
  record.id = newId("src");
  record.provider = provider;
  record.account = std::move(connected.account);
  record.secretRef = "src." + record.id;
  record.createdAt = parts_.clock();
  record.meta = std::move(connected.meta);

  // Stored before the record is added, so a refresh that picks up the new source finds its
  // credential, and a throw here leaves no source behind.
  Keychain::set(record.secretRef, connected.secrets);
  {
    std::lock_guard lock(mutex_);
    parts_.store->addSource(record);
  }
  // Listing reads the secret back through secretRef, so it must follow the keyring write. The
  // projects are handed to the caller, not stored here.
  auto listing = listNewSourceProjects(connector, record);
  return Pending{std::move(record), std::move(listing.projects), std::move(connected.note),
                 std::move(listing.note)};
}

SourceRecord Engine::connectLocal(Provider provider) {
  if (!readsLocalLogs(provider)) throw MorviError(MorviError::Kind::invalid, "Not a local source.");
  const Connector& connector = connectorFor(provider);
  if (!parts_.localLogsAvailable(provider)) {
    throw MorviError(MorviError::Kind::provider, connector.info().localTool + " has not written any session logs on this computer yet.");
  }
  parts_.store->update([](Settings& settings) { settings.tokenAccess = true; });

  SourceRecord record;
  {
    // The look for an existing source and the adding of a new one are one step, so two requests
    // cannot both add one.
    std::lock_guard lock(mutex_);
    for (const auto& source : parts_.store->sources()) {
      // An existing source is returned as it is, without a new listing or refresh.
      if (source.provider == provider) return source;
    }
    record.id = newId("src");
    record.provider = provider;
    record.account = "This computer";
    record.createdAt = parts_.clock();
    parts_.store->addSource(record);
  }

  const auto listed = connector.listProjects(context(record));
  {
    std::lock_guard lock(mutex_);
    parts_.store->setProjects(record.id, listed, {});
  }
  // Captures a copy of the id, as record is gone from this scope when the task runs.
  post([id = record.id](Engine& engine) { engine.refreshNow("manual", id); });
  return record;
}

ProjectListing Engine::listNewSourceProjects(const Connector& connector, const SourceRecord& record) {
  try {
    return listedProjects(connector, context(record));
  } catch (...) {
    // Any failure, not just a MorviError, undoes the adding before the caller sees it.
    removeSource(record.id);
    throw;
  }
}

ProjectListing Engine::listedProjects(const Connector& connector, FetchContext ctx) {
  ProjectListing listing;
  // Holds a reference to the local listing, so it is valid only during the listProjects call.
  // Several notes are joined by a space: "A" then "B" gives "A B".
  ctx.listingCut = [&listing](std::string note) {
    listing.note = listing.note.empty() ? std::move(note) : listing.note + " " + note;
  };
  try {
    listing.projects = AnswerCheck::checked(connector.listProjects(ctx));
    return listing;
  } catch (const MorviError& error) {
    // Secrets are masked before the check, so that a shortened message cannot keep part of one
    // that no longer matches.
    throw AnswerCheck::checked(SecretRedaction::redacted(error, ctx.secrets));
  }
}

}  // namespace morvi
