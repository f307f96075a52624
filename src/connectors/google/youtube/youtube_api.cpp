#include "connectors/google/youtube/youtube_api.h"

#include <cctype>

namespace morvi::youtube {

const StringMap& sourceNames() {
  static const StringMap names{{"YT_SEARCH", "YouTube search"},
                               {"RELATED_VIDEO", "Suggested videos"},
                               {"SUBSCRIBER", "Browse features"},
                               {"EXT_URL", "External sites"},
                               {"SHORTS", "Shorts feed"},
                               {"NO_LINK_OTHER", "Direct or unknown"},
                               {"PLAYLIST", "Playlists"},
                               {"YT_CHANNEL", "Channel pages"},
                               {"NOTIFICATION", "Notifications"},
                               {"END_SCREEN", "End screens"},
                               {"HASHTAGS", "Hashtag pages"},
                               {"ADVERTISING", "YouTube advertising"},
                               {"YT_OTHER_PAGE", "Other YouTube features"},
                               {"SOUND_PAGE", "Sound pages"},
                               {"YT_PLAYLIST_PAGE", "Playlist pages"},
                               {"LIVE_REDIRECT", "Live redirects"}};
  return names;
}

std::string sourceName(const std::string& code) {
  if (const auto known = sourceNames().find(code); known != sourceNames().end()) return known->second;
  std::string words;
  bool wordStart = true;
  for (const char c : code) {
    const char letter = c == '_' ? ' ' : c;
    const auto byte = static_cast<unsigned char>(letter);
    words += static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
    wordStart = letter == ' ';
  }
  return words;
}

}  // namespace morvi::youtube
