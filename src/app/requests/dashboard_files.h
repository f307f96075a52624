#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

// The file work behind the dashboard requests: templates in the data folder's "templates", the
// portable dashboard files that move between computers, and the background pictures in "images".
// Everything here may block on the disk, so the requests call it from a worker.
namespace morvi::DashboardFiles {

// A dashboard file larger than this is not read.
inline constexpr std::uintmax_t maxImportBytes = 399'999;
// A saved template larger than this is not read back, so none that large is saved.
inline constexpr std::uintmax_t maxTemplateBytes = 199'999;
// A background picture larger than this is refused: the pages load it whole on every screen.
inline constexpr std::uintmax_t maxPictureBytes = 50 * 1024 * 1024;
// The picture kinds the pages can show, by lower-case extension.
inline constexpr std::array<std::string_view, 5> pictureExtensions{"png", "jpg", "jpeg", "heic", "webp"};

// "tpl_" and 6 to 20 characters a-z or 0-9: a template id names its file, so nothing else may.
bool isTemplateId(std::string_view id);
std::filesystem::path templatesFolder();

// Checks the template (id, name, widgets, the dashboard rules, no data bindings) and writes it,
// replacing an earlier one of that id. Throws MorviError for a refused template; any other
// exception when it cannot be written.
void saveTemplate(const Json& templateObject);
// Removes the template's file; an id of another form, or a missing file, does nothing.
void deleteTemplate(std::string_view id);

// The name the save panel proposes: the dashboard's name (else, or when empty, "dashboard") with
// every "/" made "-", then ".morvilane.json".
std::string exportFileName(const Json& dashboard);
// Writes the portable form, pretty-printed with sorted keys, atomically; false when it failed.
bool writeExport(const std::filesystem::path& file, const Json& portable);

// Reads a dashboard file as a new, unsaved dashboard: a new id, new widget ids, no data bindings,
// no background picture. Throws MorviError for a file that is not a dashboard or breaks a rule.
Json importDashboard(const std::filesystem::path& file);

// Copies a picked picture into the images folder as "bg-<seconds>.<extension>" and returns that
// name. Only regular files of the allowed kinds and size are taken; an existing picture of the
// same name is never replaced. Throws MorviError for a refused picture; any other exception when
// the copy fails.
std::string storePicture(const std::filesystem::path& picked, int64_t secondsSince1970);

}  // namespace morvi::DashboardFiles
