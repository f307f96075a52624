#include "connectors/social/substack/substack_connector.h"

#include <algorithm>

#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/social_words.h"
#include "connectors/social/substack/substack_api.h"
#include "connectors/social/substack/substack_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"

namespace morvi::substack {

std::string_view channelPart(std::string_view feed) {
  return feed.substr(0, feed.find("<item>"));
}

}  // namespace morvi::substack

namespace morvi {

const ProviderInfo& SubstackConnector::info() const {
  return catalogueOf<catalogue_text::substack>();
}

Connected SubstackConnector::connect(const StringMap& fields) const {
  const auto field = fields.find("publications");
  const std::vector<std::string> publications =
      substack::hosts(field == fields.end() ? std::nullopt : std::optional<std::string>(field->second));
  StringMap meta{{"publications", FormFields::joinedList(publications)}};
  std::vector<std::string> titles;
  for (const std::string& host : publications) {
    const std::string text = substack::feed(host);
    const std::string_view channel = substack::channelPart(text);
    const std::string title = substack::tag("title", channel).value_or(host);
    meta["title." + host] = title;
    titles.push_back(title);
    if (const size_t image = channel.find("<image>"); image != std::string_view::npos) {
      const std::optional<std::string> url = substack::tag("url", channel.substr(image + 7));
      if (url && url->starts_with("https://")) meta["icon." + host] = *url;
    }
  }
  return {.account = titles.size() == 1 ? titles.front()
                                        : "Substack (" + std::to_string(titles.size()) + " publications)",
          .secrets = {},
          .meta = std::move(meta),
          .note = "Public posts only. Substack does not share subscriber counts or revenue."};
}

std::vector<RemoteProject> SubstackConnector::listProjects(const FetchContext& ctx) const {
  std::vector<RemoteProject> projects;
  for (const std::string& host : FormFields::storedList(FormFields::entry(ctx.source.meta, "publications"))) {
    const auto title = ctx.source.meta.find("title." + host);
    RemoteProject project{.externalId = host,
                          .name = title == ctx.source.meta.end() ? host : title->second,
                          .detail = host,
                          .meta = {{"domain", host}}};
    if (const auto icon = ctx.source.meta.find("icon." + host); icon != ctx.source.meta.end())
      project.meta["iconUrl"] = icon->second;
    projects.push_back(std::move(project));
  }
  return projects;
}

std::optional<std::string> SubstackConnector::dashboardURL(const ProjectRecord& project,
                                                           const SourceRecord&) const {
  return "https://" + project.externalId + "/archive";
}

}  // namespace morvi
