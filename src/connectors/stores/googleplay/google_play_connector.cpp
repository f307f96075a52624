#include "connectors/stores/googleplay/google_play_connector.h"

#include <algorithm>

#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/stores/googleplay/google_play_api.h"
#include "connectors/stores/googleplay/google_play_catalogue.h"

namespace morvi::googleplay {

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isNameCharacter(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '_';
}

// A letter, then letters, digits or underscores, then one or more parts of a dot and at least one
// such character.
bool isPackageName(std::string_view name) {
  if (name.empty() || !isNameStart(name.front())) return false;
  size_t parts = 0;
  size_t partLength = 1;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '.') {
      if (partLength == 0) return false;
      ++parts;
      partLength = 0;
    } else if (isNameCharacter(name[i])) {
      ++partLength;
    } else {
      return false;
    }
  }
  return parts > 0 && partLength > 0;
}

std::string joined(const std::vector<std::string>& names, const std::string& separator) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : separator) + name;
  return out;
}

}  // namespace morvi::googleplay

namespace morvi {

const ProviderInfo& GooglePlayConnector::info() const {
  return catalogueOf<catalogue_text::google_play>();
}

Connected GooglePlayConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  const googleplay::ServiceAccount account = googleplay::serviceAccount(key);
  googleplay::rsaKey(account.privateKey);
  const auto listed = googleplay::packages(FormFields::entry(fields, "packages"));
  for (const auto& name : listed) {
    if (!googleplay::isPackageName(name)) {
      throw MorviError(MorviError::Kind::invalid,
                       name + " is not a package name. It looks like com.example.app.");
    }
  }
  const std::string bucket = googleplay::bucketName(FormFields::entry(fields, "bucket"));
  if (!bucket.empty() && !bucket.starts_with("pubsite_prod")) {
    throw MorviError(
        MorviError::Kind::invalid,
        "The reports bucket starts with pubsite_prod. Copy it from Download reports in Play Console.");
  }
  googleplay::GoogleServiceTokens::shared().forget(account);
  const auto visible = googleplay::apps(account).named;
  const std::string invite = " in Play Console under Users and permissions.";
  if (visible.empty()) {
    throw MorviError(MorviError::Kind::auth,
                     "This service account cannot see any app. Invite " + account.clientEmail + invite);
  }
  std::vector<std::string> seen;
  std::vector<std::string> missing;
  for (const auto& name : listed) {
    const bool isVisible =
        std::any_of(visible.begin(), visible.end(), [&](const auto& app) { return app.first == name; });
    (isVisible ? seen : missing).push_back(name);
  }
  if (!listed.empty() && seen.empty()) {
    throw MorviError(MorviError::Kind::auth, "This service account cannot see " +
                                                 googleplay::joined(missing, ", ") + ". Invite " +
                                                 account.clientEmail + invite);
  }
  const size_t count = listed.empty() ? visible.size() : seen.size();
  std::string note = "Key works for " + std::to_string(count) + " app" + (count == 1 ? "" : "s") + ".";
  if (!missing.empty()) note += " Not visible to this account: " + googleplay::joined(missing, ", ") + ".";
  note += bucket.empty() ? " No reports bucket given, so installs are not shown."
                         : " Installs come from report files and run a few days late.";
  return {.account = account.clientEmail,
          .secrets = {{"key", key}},
          .meta = {{"packages", googleplay::joined(seen, ",")}, {"bucket", bucket}},
          .note = note};
}

std::vector<RemoteProject> GooglePlayConnector::listProjects(const FetchContext& ctx) const {
  const googleplay::ServiceAccount account = googleplay::sourceAccount(ctx);
  const auto listed = googleplay::packages(FormFields::entry(ctx.source.meta, "packages"));
  std::vector<RemoteProject> projects;
  const googleplay::Apps visible = googleplay::apps(account, ctx.stop);
  for (const auto& [package, name] : visible.named) {
    if (!listed.empty() && std::find(listed.begin(), listed.end(), package) == listed.end()) continue;
    projects.push_back({.externalId = package, .name = name, .detail = package, .meta = {}});
  }
  CutNote::listing(ctx, visible.cut, projects.size(), std::nullopt, "apps");
  return projects;
}

std::optional<std::string> GooglePlayConnector::dashboardURL(const ProjectRecord&,
                                                             const SourceRecord&) const {
  return std::string(googleplay::kConsole);
}

}  // namespace morvi
