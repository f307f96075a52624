#include "app/scheme_handler.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "core/services/favicons.h"
#include "core/support/files.h"
#include "core/support/paths.h"
#include "platform/png_image.h"

namespace morvi::SchemeHandler {

namespace {

using platform::SchemeResponse;

constexpr std::string_view kUserImage = "/user-image/";
constexpr std::string_view kFavicon = "/favicon/";
constexpr std::string_view kDesktopPicture = "/desktop-picture/";

SchemeResponse failure(SchemeResponse::Failure kind) {
  SchemeResponse response;
  response.failure = kind;
  response.status = 0;
  return response;
}

SchemeResponse notFound() {
  SchemeResponse response;
  response.status = 404;
  return response;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The address's path, percent-decoded; none when the address does not parse.
std::optional<std::string> decodedPath(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view rest = address.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hexValue(rest[i + 1]);
    const int low = hexValue(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

// The strength asked for by the address's "blur" query item: 0 when there is none, none when it is
// not a finite number of pixels from 0 up.
std::optional<double> blurAsked(std::string_view address) {
  const size_t question = address.find('?');
  if (question == std::string_view::npos) return 0.0;
  std::string_view query = address.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (!item.starts_with("blur=")) continue;
    const std::string_view text = item.substr(5);
    double value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || rest != text.data() + text.size() || !std::isfinite(value) || value < 0)
      return std::nullopt;
    return value;
  }
  return 0.0;
}

SchemeResponse servePicture(const std::string& displayKey, std::string_view address,
                            const PictureSource& pictures) {
  const auto blur = blurAsked(address);
  if (!blur || displayKey.empty() || !pictures) return notFound();
  const platform::Image image = pictures(displayKey, *blur);
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return notFound();
  }
  SchemeResponse response;
  response.body = platform::PngImage::encode(image);
  if (response.body.empty()) return notFound();
  response.status = 200;
  response.headers = {{"Content-Type", "image/png"},
                      {"Content-Length", std::to_string(response.body.size())},
                      {"Cache-Control", "no-cache"}};
  return response;
}

std::string lastComponent(std::string_view path) {
  return std::string(path.substr(path.rfind('/') + 1));
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const std::string root = folder.string();
  const std::string candidate = file.string();
  if (candidate == root) return true;
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return candidate.starts_with(prefix);
}

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::filesystem::path real(resolved);
  free(resolved);
  return real;
}

// A folder's path without "." and ".." and without a trailing separator.
std::filesystem::path normalFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) absolute = folder;
  std::filesystem::path normal = absolute.lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

SchemeResponse serve(const std::filesystem::path& folder, const std::filesystem::path& file) {
  // The folder itself may be reached through a link (an installed tree often is); what it holds
  // may not lead out of it.
  const auto realFolder = realPath(folder);
  const auto realFile = realPath(file);
  if (!realFolder || !realFile) return notFound();
  if (!inside(*realFile, *realFolder)) return failure(SchemeResponse::Failure::noPermission);
  auto body = Files::read(*realFile);
  if (!body) return notFound();
  SchemeResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", contentType(file)},
                      {"Content-Length", std::to_string(body->size())},
                      {"Cache-Control", "no-cache"}};
  response.body = std::move(*body);
  return response;
}

}  // namespace

std::filesystem::path webRoot(const std::filesystem::path& bundled) {
  const char* folder = getenv("MORVI_UI_DIR");
  if (folder && *folder) return std::filesystem::path(folder);
  return bundled;
}

std::string contentType(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"gif", "image/gif"},
      {"heic", "image/heic"},
      {"woff2", "font/woff2"},
  };
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto found = types.find(extension);
  return found == types.end() ? "application/octet-stream" : found->second;
}

SchemeResponse respond(const std::string& address, const std::filesystem::path& bundledWebRoot,
                       const PictureSource& pictures) {
  auto path = decodedPath(address);
  if (!path) return failure(SchemeResponse::Failure::badAddress);
  if (path->empty() || *path == "/") *path = "/index.html";
  const std::string last = lastComponent(*path);
  if (path->find('\0') != std::string::npos || last == "." || last == "..") {
    return failure(SchemeResponse::Failure::noPermission);
  }

  if (path->starts_with(kDesktopPicture)) {
    const std::string key = path->substr(kDesktopPicture.size());
    if (key.find('/') != std::string::npos) return notFound();
    return servePicture(key, address, pictures);
  }
  if (path->starts_with(kUserImage) || path->starts_with(kFavicon)) {
    const auto folder = normalFolder(path->starts_with(kUserImage) ? Paths::images() : Favicons::folder());
    if (last.empty()) return notFound();
    return serve(folder, folder / last);
  }

  const auto root = normalFolder(webRoot(bundledWebRoot));
  const auto file = (root / std::filesystem::path(*path).relative_path()).lexically_normal();
  if (!inside(file, root)) return failure(SchemeResponse::Failure::noPermission);
  return serve(root, file);
}

}  // namespace morvi::SchemeHandler
