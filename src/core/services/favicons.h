#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Site icons for the projects on the dashboards: finds a site's icon from the link tags of its
// home page, or downloads an icon address a provider reports, checks that the body really is an
// image, and keeps it in the icon folder under a name derived from a key. The dashboard pages load
// the file by that name. Nothing here throws or logs: every failure gives none and the caller
// keeps what it had.
namespace morvi::Favicons {

// Icons are refused below this size (no real icon is that small) and at or above the upper one.
inline constexpr size_t kMinBytes = 61;
inline constexpr size_t kMaxBytes = 599'999;

// The folder "favicons" in the data folder.
std::filesystem::path folder();

// The host name to fetch an icon for, from whatever a provider calls a site: an address, a bare
// domain (a port is dropped), a search-property name "sc-domain:example.com". Lower-cased; none
// unless it holds a "." and only a-z, 0-9, "." and "-".
std::optional<std::string> host(std::optional<std::string_view> site);

// The stored file name for a key: 16 lower-case hexadecimal digits of the key's SHA-256 digest, a
// "." and the extension. Whatever the key holds ("/", "..", NUL), the name stays inside the folder.
std::string fileName(std::string_view key, std::string_view extension);

// The extension of a supported image ("png", "ico", "jpg", "webp", "gif", "svg") judged by the
// body's first bytes, or for SVG by a Content-Type containing "svg" or "<svg" near the start of
// the body; none for anything else.
std::optional<std::string> looksLikeImage(std::string_view data, std::string_view type);

// The icon addresses a page's link tags announce, best first: apple-touch icons before others,
// larger declared sizes and SVG before smaller ones and ICO. Only https addresses (relative ones
// are resolved against `base`); data: links are skipped. Scans the first 200,000 UTF-16 code units
// of the page.
std::vector<std::string> candidates(std::string_view html, std::string_view base);

// Finds and stores the icon of https://<host>/: the page's best four link candidates, else
// /favicon.ico. Returns the file name (keyed by the host), or none.
std::optional<std::string> fetch(const std::string& host);

// Downloads an https icon address and stores it under `key`; returns the file name, or none.
std::optional<std::string> download(const std::string& url, const std::string& key);

}  // namespace morvi::Favicons
