#include "core/support/error_body.h"

#include <array>
#include <utility>

namespace morvi::ErrorBody {
namespace {

constexpr std::array<std::string_view, 5> kTopKeys = {"message", "Message", "detail", "title", "error_description"};
constexpr std::array<std::string_view, 4> kErrorKeys = {"message", "detail", "error_user_msg", "code"};
constexpr std::array<std::string_view, 3> kItemKeys = {"message", "detail", "title"};

template <size_t N>
bool isOneOf(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (const std::string_view one : keys) {
    if (one == key) return true;
  }
  return false;
}

// A handler of the JSON library's event parser that keeps only the members Members holds. Every
// container below them is walked past: only the path to the current value is remembered.
class Reader {
 public:
  std::optional<Members> result(bool parsed) {
    if (!parsed || failed_) return std::nullopt;
    return std::move(members_);
  }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t) { return scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(); }
  bool binary(Json::binary_t&) { return scalar(); }
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  bool key(std::string& key) {
    Frame& frame = frames_.back();
    frame.key = key;
    switch (frame.role) {
      case Role::root:
        members_.texts.erase(key);
        if (key == "error") {
          members_.errorText.reset();
          members_.errorObject.reset();
        } else if (key == "errors") {
          members_.errorsText.reset();
          members_.errorItems.clear();
        }
        break;
      case Role::errorObject:
        members_.errorObject->erase(key);
        break;
      case Role::item:
        members_.errorItems.back().members.erase(key);
        break;
      case Role::errorsList:
      case Role::other:
        break;
    }
    return true;
  }

  bool string(std::string& value) {
    if (frames_.empty()) return notAnObject();
    const Frame& frame = frames_.back();
    switch (frame.role) {
      case Role::root:
        if (isOneOf(kTopKeys, frame.key)) {
          members_.texts[frame.key] = std::move(value);
        } else if (frame.key == "error") {
          members_.errorText = std::move(value);
        } else if (frame.key == "errors") {
          members_.errorsText = std::move(value);
        }
        break;
      case Role::errorObject:
        if (isOneOf(kErrorKeys, frame.key)) (*members_.errorObject)[frame.key] = std::move(value);
        break;
      case Role::errorsList:
        if (members_.errorItems.size() < kMostItems) members_.errorItems.push_back({.text = std::move(value)});
        break;
      case Role::item:
        if (isOneOf(kItemKeys, frame.key)) members_.errorItems.back().members[frame.key] = std::move(value);
        break;
      case Role::other:
        break;
    }
    return true;
  }

 private:
  enum class Role { root, errorObject, errorsList, item, other };
  struct Frame {
    Role role;
    std::string key;  // the member being read, in an object
  };

  bool scalar() { return frames_.empty() ? notAnObject() : true; }

  bool notAnObject() {
    failed_ = true;
    return false;
  }

  bool open(bool object) {
    if (frames_.empty()) {
      if (!object) return notAnObject();
      frames_.push_back({Role::root, {}});
      return true;
    }
    if (frames_.size() >= static_cast<size_t>(JsonCodec::kMaxDepth)) return notAnObject();
    frames_.push_back({roleOfNew(object), {}});
    return true;
  }

  Role roleOfNew(bool object) {
    const Frame& parent = frames_.back();
    if (parent.role == Role::root && object && parent.key == "error") {
      members_.errorObject.emplace();
      return Role::errorObject;
    }
    if (parent.role == Role::root && !object && parent.key == "errors") return Role::errorsList;
    if (parent.role == Role::errorsList && object && members_.errorItems.size() < kMostItems) {
      members_.errorItems.emplace_back();
      return Role::item;
    }
    return Role::other;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  Members members_;
  bool failed_ = false;
};

}  // namespace

std::optional<Members> read(std::string_view text) {
  Reader reader;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.result(parsed);
}

}  // namespace morvi::ErrorBody
