#include "core/model/dashboard_schema.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "core/model/morvi_error.h"
#include "core/model/provider.h"
#include "core/model/query.h"
#include "core/support/numbers.h"
#include "core/support/text.h"

namespace morvi::DashboardSchema {
namespace {

constexpr size_t kMaxNameCharacters = 80;
constexpr size_t kMaxWidgets = 80;
constexpr size_t kMaxTextCharacters = 2000;
constexpr size_t kMaxListEntries = 60;

[[noreturn]] void reject(std::string_view problem) {
  throw MorviError(MorviError::Kind::invalid, "This dashboard file is not valid: " + std::string(problem));
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A whole JSON number as an integer; a fraction, a non-number or a value beyond int64 gives none.
std::optional<int64_t> wholeNumber(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) return Numbers::wholeToInt64(value->get<double>());
  return std::nullopt;
}

// start ≥ 0, length ≥ 1 and start + length ≤ limit; a sum that overflows lies outside.
bool spanFits(std::optional<int64_t> start, std::optional<int64_t> length, int64_t limit) {
  if (!start || !length || *start < 0 || *length < 1) return false;
  int64_t end = 0;
  if (__builtin_add_overflow(*start, *length, &end)) return false;
  return end <= limit;
}

bool isWidgetType(const Json* type) {
  if (type == nullptr || !type->is_string()) return false;
  const auto& name = type->get_ref<const std::string&>();
  return std::find(widgetTypes.begin(), widgetTypes.end(), name) != widgetTypes.end();
}

bool decodesAsQueries(const Json& value) {
  if (!value.is_array()) return false;
  try {
    for (const auto& item : value) Query::fromJson(item);
  } catch (const DecodeError&) {
    return false;
  }
  return true;
}

void validateWidget(const Json& widget) {
  if (!isWidgetType(member(widget, "type"))) reject("unknown widget type.");

  const bool fits = spanFits(wholeNumber(member(widget, "x")), wholeNumber(member(widget, "w")), cols) &&
                    spanFits(wholeNumber(member(widget, "y")), wholeNumber(member(widget, "h")), rows);
  if (!fits) reject("a widget is outside the grid.");

  for (const auto& [key, value] : widget.items()) {
    if (value.is_string() && Text::characterCount(value.get_ref<const std::string&>()) > kMaxTextCharacters) {
      reject(key + " is too long.");
    }
    if (value.is_array() && value.size() > kMaxListEntries) reject(key + " has too many entries.");
  }

  if (const Json* queries = member(widget, "queries"); queries != nullptr && !decodesAsQueries(*queries)) {
    reject("bad queries.");
  }
}

// Hands out "provider:n" slots, numbering distinct project ids in the order they are first met.
class SlotBook {
 public:
  SlotBook(const std::vector<ProjectRecord>& projects, const std::vector<SourceRecord>& sources)
      : projects_(projects), sources_(sources) {}

  std::string slotOf(const std::string& projectId) {
    if (const auto known = slots_.find(projectId); known != slots_.end()) return known->second;
    std::string slot = providerPart(projectId) + ":" + std::to_string(slots_.size() + 1);
    slots_.emplace(projectId, slot);
    return slot;
  }

 private:
  std::string providerPart(const std::string& projectId) const {
    const auto project = std::find_if(projects_.begin(), projects_.end(),
                                      [&](const ProjectRecord& p) { return p.id == projectId; });
    if (project == projects_.end()) return "any";
    const auto source = std::find_if(sources_.begin(), sources_.end(),
                                     [&](const SourceRecord& s) { return s.id == project->sourceId; });
    if (source == sources_.end()) return "any";
    return std::string(providerId(source->provider));
  }

  const std::vector<ProjectRecord>& projects_;
  const std::vector<SourceRecord>& sources_;
  std::map<std::string, std::string> slots_;
};

bool isListOfObjects(const Json* value) {
  return value != nullptr && value->is_array() &&
         std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_object(); });
}

// Whether the value nests at most `allowed` levels; stops as soon as it knows.
bool nestsAtMost(const Json& value, size_t allowed) {
  if (!value.is_structured()) return true;
  if (allowed == 0) return false;
  return std::all_of(value.begin(), value.end(),
                     [&](const Json& item) { return nestsAtMost(item, allowed - 1); });
}

bool isListOfTexts(const Json& value) {
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

}  // namespace

bool withinDepth(const Json& value) {
  return nestsAtMost(value, maxDepth);
}

bool isValidId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

void validate(const Json& dashboard) {
  if (!dashboard.is_object()) reject("missing id.");

  const Json* id = member(dashboard, "id");
  if (id == nullptr || !id->is_string() || !isValidId(id->get_ref<const std::string&>())) reject("missing id.");

  const Json* name = member(dashboard, "name");
  if (name == nullptr || !name->is_string() ||
      Text::characterCount(name->get_ref<const std::string&>()) > kMaxNameCharacters) {
    reject("missing name.");
  }

  const Json* widgets = member(dashboard, "widgets");
  if (!isListOfObjects(widgets) || widgets->size() > kMaxWidgets) reject("missing widgets.");

  if (const Json* theme = member(dashboard, "theme"); theme != nullptr && !theme->is_string()) reject("bad theme.");

  for (const auto& widget : *widgets) validateWidget(widget);

  if (!withinDepth(dashboard)) reject("it is nested too deeply.");
}

Json exportDashboard(const Json& dashboard, const std::vector<ProjectRecord>& projects,
                     const std::vector<SourceRecord>& sources) {
  Json portable = dashboard.is_object() ? dashboard : Json::object();
  SlotBook book(projects, sources);

  Json widgets = Json::array();
  if (const Json* original = member(portable, "widgets"); isListOfObjects(original)) widgets = *original;

  for (auto& widget : widgets) {
    widget.erase("queries");
    if (const auto projectId = widget.find("projectId"); projectId != widget.end() && projectId->is_string()) {
      widget["slot"] = book.slotOf(projectId->get<std::string>());
      widget.erase("projectId");
    }
    if (const auto ids = widget.find("projects"); ids != widget.end() && isListOfTexts(*ids)) {
      Json slots = Json::array();
      for (const auto& id : *ids) slots.push_back(book.slotOf(id.get<std::string>()));
      widget["slots"] = std::move(slots);
      widget.erase("projects");
    }
  }

  portable["widgets"] = std::move(widgets);
  portable["exported"] = Json{{"app", "Morvilane"}, {"version", 1}};
  return portable;
}

}  // namespace morvi::DashboardSchema
