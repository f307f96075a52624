#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/image.h"
#include "platform/web_view.h"

// The private "morvi" scheme: a tiny read-only file server for the pages. It serves the
// interface's files from the web root, the user's background pictures ("/user-image/<name>", from
// the data folder's "images") and the projects' site icons ("/favicon/<name>", from its
// "favicons"). Only regular files inside those folders are served, whatever the address holds.
// A wallpaper page that paints the desktop picture itself gets it, and its blurred copy, from
// "/desktop-picture/<display key>" ("?blur=<pixels>" for the blurred one; any other query item,
// such as the picture's version, only makes the address new).
namespace morvi::SchemeHandler {

// The desktop picture under the wallpaper window of a display, blurred by about `blur` pixels
// when that is above zero; an empty image when that display has no picture to give.
using PictureSource = std::function<platform::Image(const std::string& displayKey, double blur)>;

// $MORVI_UI_DIR when set and not empty, else the installed interface.
std::filesystem::path webRoot(const std::filesystem::path& bundled);

// The Content-Type by the file's extension in any case; "application/octet-stream" for others.
std::string contentType(const std::filesystem::path& file);

// Answers one address completely: 200 with the file and exactly the headers "Content-Type",
// "Content-Length" and "Cache-Control" ("no-cache"); 404 without headers or body when there is no
// regular file to read; a badAddress failure for an address that does not parse; a noPermission
// failure for a path that leaves its folder or names "." or "..".
// A desktop picture is a PNG file ("image/png") with the same three headers; 404 when `pictures`
// gives none.
platform::SchemeResponse respond(const std::string& address, const std::filesystem::path& bundledWebRoot,
                                 const PictureSource& pictures = {});

}  // namespace morvi::SchemeHandler
