#include "app/project_icons.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

namespace morvi {

namespace {

// "-" marks a project whose icon was looked for and not found.
constexpr std::string_view kNoIcon = "-";

const std::string* ownIcon(const ProjectRecord& project) {
  const auto icon = project.meta.find("icon");
  if (icon == project.meta.end() || icon->second == kNoIcon) return nullptr;
  return &icon->second;
}

std::string siteLabel(std::string domain) {
  for (size_t at = domain.find("www."); at != std::string::npos; at = domain.find("www.", at))
    domain.erase(at, 4);
  return domain.substr(0, domain.find('.'));
}

}  // namespace

std::string normalisedWord(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) continue;
    c = u_tolower(c);
    if (!u_isalpha(c) && !u_isdigit(c)) continue;
    uint8_t encoded[U8_MAX_LENGTH];
    int32_t size = 0;
    U8_APPEND_UNSAFE(encoded, size, c);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
  }
  return out;
}

std::map<std::string, std::string> projectIcons(const std::vector<ProjectRecord>& projects) {
  std::map<std::string, std::string> byWord;
  for (const auto& project : projects) {
    const std::string* icon = ownIcon(project);
    if (!icon) continue;
    // A name without letters or digits looks like nothing in particular: it lends nothing, so
    // nothing can borrow under it either.
    if (auto word = normalisedWord(project.name); !word.empty()) byWord.emplace(std::move(word), *icon);
    if (const auto domain = project.meta.find("domain"); domain != project.meta.end()) {
      if (auto word = normalisedWord(siteLabel(domain->second)); !word.empty()) {
        byWord.insert_or_assign(std::move(word), *icon);
      }
    }
  }
  std::map<std::string, std::string> icons;
  for (const auto& project : projects) {
    if (const std::string* icon = ownIcon(project)) {
      icons.emplace(project.id, *icon);
    } else if (const auto borrowed = byWord.find(normalisedWord(project.name)); borrowed != byWord.end()) {
      icons.emplace(project.id, borrowed->second);
    }
  }
  return icons;
}

}  // namespace morvi
