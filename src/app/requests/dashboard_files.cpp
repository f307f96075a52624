#include "app/requests/dashboard_files.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

#include "core/model/dashboard_schema.h"
#include "core/model/morvi_error.h"
#include "core/support/files.h"
#include "core/support/ids.h"
#include "core/support/paths.h"
#include "core/support/text.h"

namespace morvi::DashboardFiles {
namespace {

constexpr std::string_view templatePrefix = "tpl_";
constexpr size_t kMaxTemplateNameCharacters = 80;
constexpr std::string_view notADashboard = "That file is not a Morvilane dashboard.";

[[noreturn]] void refuse(std::string_view message) {
  throw MorviError(MorviError::Kind::invalid, std::string(message));
}

bool isLowerAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool hasBinding(const Json& widget) {
  return widget.contains("projectId") || widget.contains("projects") || widget.contains("queries");
}

std::string lowerCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool isTemplateId(std::string_view id) {
  if (id.substr(0, templatePrefix.size()) != templatePrefix) return false;
  const std::string_view rest = id.substr(templatePrefix.size());
  return rest.size() >= 6 && rest.size() <= 20 && std::all_of(rest.begin(), rest.end(), isLowerAlphanumeric);
}

std::filesystem::path templatesFolder() {
  return Paths::templates();
}

void saveTemplate(const Json& templateObject) {
  constexpr std::string_view refused = "That template could not be saved.";
  const auto id = templateObject.find("id");
  if (id == templateObject.end() || !id->is_string() || !isTemplateId(id->get_ref<const std::string&>())) {
    refuse(refused);
  }
  const auto name = templateObject.find("name");
  if (name == templateObject.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
      Text::characterCount(name->get_ref<const std::string&>()) > kMaxTemplateNameCharacters) {
    refuse(refused);
  }
  const auto widgets = templateObject.find("widgets");
  if (widgets == templateObject.end() || !widgets->is_array() ||
      !std::all_of(widgets->begin(), widgets->end(), [](const Json& widget) { return widget.is_object(); })) {
    refuse(refused);
  }
  DashboardSchema::validate(templateObject);
  // A template is a layout only: data bindings belong to the dashboards made from it.
  if (std::any_of(widgets->begin(), widgets->end(), hasBinding)) refuse(refused);

  const std::string text = JsonCodec::dumpStored(templateObject);
  if (text.size() > maxTemplateBytes) refuse(refused);
  const auto file = templatesFolder() / (id->get<std::string>() + ".json");
  if (!Files::writeAtomically(file, text)) {
    throw std::runtime_error("template not written");
  }
}

void deleteTemplate(std::string_view id) {
  if (!isTemplateId(id)) return;
  std::error_code ignored;
  std::filesystem::remove(templatesFolder() / (std::string(id) + ".json"), ignored);
}

std::string exportFileName(const Json& dashboard) {
  const auto name = dashboard.find("name");
  std::string stem = name != dashboard.end() && name->is_string() ? name->get<std::string>() : std::string();
  // An empty name would make a hidden file.
  if (stem.empty()) stem = "dashboard";
  std::replace(stem.begin(), stem.end(), '/', '-');
  return stem + ".morvilane.json";
}

bool writeExport(const std::filesystem::path& file, const Json& portable) {
  if (JsonCodec::containsNonFinite(portable)) return false;
  return Files::writeAtomically(file, JsonCodec::dumpStored(portable));
}

Json importDashboard(const std::filesystem::path& file) {
  // Files::read takes regular files only and stops at the limit, so a device or a pipe picked in
  // the panel is refused rather than read without end.
  const auto text = Files::read(file, maxImportBytes);
  if (!text) refuse(notADashboard);
  auto parsed = JsonCodec::parse(*text);
  if (!parsed || !parsed->is_object()) refuse(notADashboard);
  Json dashboard = std::move(*parsed);

  // New identities, so an import never overwrites a saved dashboard or widget.
  dashboard["id"] = newId("dash");
  Json widgets = Json::array();
  const auto found = dashboard.find("widgets");
  if (found != dashboard.end() && found->is_array() &&
      std::all_of(found->begin(), found->end(), [](const Json& widget) { return widget.is_object(); })) {
    for (Json widget : *found) {
      widget.erase("queries");
      widget.erase("projectId");
      widget.erase("projects");
      widget["id"] = newId("w");
      widgets.push_back(std::move(widget));
    }
  }
  dashboard["widgets"] = std::move(widgets);
  dashboard.erase("backgroundImage");
  dashboard.erase("exported");
  DashboardSchema::validate(dashboard);
  return dashboard;
}

std::string storePicture(const std::filesystem::path& picked, int64_t secondsSince1970) {
  const std::string extension =
      lowerCased(picked.extension().string().substr(picked.has_extension() ? 1 : 0));
  if (std::find(pictureExtensions.begin(), pictureExtensions.end(), extension) == pictureExtensions.end()) {
    refuse("Pick a PNG, JPEG, HEIC or WebP picture.");
  }
  std::error_code error;
  const auto status = std::filesystem::status(picked, error);
  if (error || !std::filesystem::is_regular_file(status)) refuse("That picture could not be read.");
  const auto size = std::filesystem::file_size(picked, error);
  if (!error && size > maxPictureBytes) refuse("That picture is too large. Pick one under 50 MB.");
  const auto bytes = Files::read(picked, maxPictureBytes);
  if (!bytes) refuse("That picture could not be read.");

  const auto folder = Paths::images();
  if (!Files::createPrivateFolders(folder)) throw std::runtime_error("images folder not created");
  const std::string name = "bg-" + std::to_string(secondsSince1970) + "." + extension;
  if (!Files::writeNew(folder / name, *bytes)) throw std::runtime_error("picture not written");
  return name;
}

}  // namespace morvi::DashboardFiles
