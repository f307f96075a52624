#include "connectors/google/youtube/youtube_connector.h"

#include <cctype>

#include "connectors/google/youtube/youtube_api.h"
#include "connectors/google/youtube/youtube_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/google_request.h"
#include "core/support/json_access.h"

namespace morvi::youtube {

namespace J = JsonAccess;

// The Data API's largest page; a person with more channels picks among the first ones.
constexpr const char* kMaxChannels = "50";
constexpr size_t kChannelsOffered = 50;

// The channel picture: the default thumbnail, else the medium one.
std::optional<std::string> pictureOf(const Json& snippet) {
  const Json* thumbnails = J::dict(snippet, "thumbnails");
  if (!thumbnails) return std::nullopt;
  for (const char* size : {"default", "medium"}) {
    if (const Json* picture = J::dict(*thumbnails, size)) {
      if (auto url = J::string(*picture, "url")) return url;
    }
  }
  return std::nullopt;
}

RemoteProject channelProject(std::string id, const Json& item) {
  static const Json kNone = Json::object();
  const Json* snippet = J::dict(item, "snippet");
  const Json* statistics = J::dict(item, "statistics");
  const auto count = statistics ? J::string(*statistics, "subscriberCount") : std::nullopt;
  RemoteProject project{.externalId = std::move(id),
                        .name = J::string(snippet ? *snippet : kNone, "title").value_or("Channel"),
                        .detail = count ? *count + " subscribers" : "",
                        .meta = {}};
  if (auto picture = pictureOf(snippet ? *snippet : kNone)) project.meta["iconUrl"] = std::move(*picture);
  return project;
}

}  // namespace morvi::youtube

namespace morvi {

const ProviderInfo& YouTubeConnector::info() const {
  return catalogueOf<catalogue_text::youtube>();
}

std::vector<RemoteProject> YouTubeConnector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, youtube::kName);
  const Json reply = google.object(
      {.url = youtube::kChannels,
       .query = {{"part", "snippet,statistics"}, {"mine", "true"}, {"maxResults", youtube::kMaxChannels}}});
  std::vector<RemoteProject> projects;
  bool cut = !JsonAccess::string(reply, "nextPageToken").value_or("").empty();
  for (const Json& item : JsonAccess::array(reply, "items")) {
    if (projects.size() == youtube::kChannelsOffered) {
      cut = true;
      break;
    }
    if (auto id = JsonAccess::string(item, "id"))
      projects.push_back(youtube::channelProject(std::move(*id), item));
  }
  const Json* pageInfo = JsonAccess::dict(reply, "pageInfo");
  CutNote::listing(ctx, cut, projects.size(),
                   pageInfo ? JsonAccess::number(*pageInfo, "totalResults") : std::nullopt, "channels");
  return projects;
}

std::optional<std::string> YouTubeConnector::dashboardURL(const ProjectRecord& project,
                                                          const SourceRecord&) const {
  return std::string(youtube::kStudio) + "/channel/" + HTTP::encode(project.externalId) + "/analytics";
}

}  // namespace morvi
