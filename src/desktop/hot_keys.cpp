#include "desktop/hot_keys.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/support/log.h"

namespace morvi {
namespace {

enum Modifier : uint8_t { control = 1, shift = 2, alt = 4, super = 8 };

std::optional<Modifier> modifierOf(const std::string& word) {
  if (word == "cmd") return super;
  if (word == "shift") return shift;
  if (word == "alt" || word == "opt") return alt;
  if (word == "ctrl") return control;
  return std::nullopt;
}

// The key's name among GDK's key names; none outside the keys a combination may use.
std::optional<std::string> keyOf(const std::string& word) {
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') return word;
  if (word == "space") return word;
  if (word == "f13" || word == "f14" || word == "f15") return "F" + word.substr(1);
  return std::nullopt;
}

}  // namespace

HotKeys::HotKeys(platform::Platform& platform) : binder_(platform.hotKeys), main_(platform.main) {}

HotKeys::~HotKeys() {
  for (const auto& accelerator : bound_) binder_.unbind(accelerator);
}

std::optional<std::string> HotKeys::parse(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::optional<std::string> key;
  unsigned modifiers = 0;
  size_t start = 0;
  while (start <= lower.size()) {
    size_t end = lower.find('+', start);
    if (end == std::string::npos) end = lower.size();
    const std::string piece = lower.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (const auto modifier = modifierOf(piece)) {
      modifiers |= *modifier;
    } else {
      key = keyOf(piece);
    }
  }
  if (!key || modifiers == 0) return std::nullopt;
  std::string accelerator;
  if (modifiers & control) accelerator += "<Control>";
  if (modifiers & shift) accelerator += "<Shift>";
  if (modifiers & alt) accelerator += "<Alt>";
  if (modifiers & super) accelerator += "<Super>";
  return accelerator + *key;
}

void HotKeys::registerKeys(const std::string& reveal, const std::string& privacy,
                           std::function<void()> onReveal, std::function<void()> onPrivacy) {
  for (const auto& accelerator : bound_) binder_.unbind(accelerator);
  bound_.clear();
  actions_ = {std::move(onReveal), std::move(onPrivacy)};
  const std::array<const std::string*, 2> texts{&reveal, &privacy};
  for (int number = 1; number <= 2; ++number) {
    const auto accelerator = parse(*texts[static_cast<size_t>(number - 1)]);
    if (!accelerator) continue;
    // Both texts may name one combination: binding it twice would run both actions on one press,
    // so the later one takes it over.
    if (const auto taken = std::find(bound_.begin(), bound_.end(), *accelerator); taken != bound_.end()) {
      binder_.unbind(*accelerator);
      bound_.erase(taken);
    }
    if (binder_.bind(*accelerator, [this, number] { pressed(number); })) {
      bound_.push_back(*accelerator);
      Log::info("hotkey " + std::to_string(number) + " registered");
    } else {
      Log::info("hotkey " + std::to_string(number) + " could not be registered (" + *accelerator + ")");
    }
  }
}

void HotKeys::pressed(int number) {
  Log::info("hotkey " + std::to_string(number) + " pressed");
  if (auto action = actions_[static_cast<size_t>(number - 1)]) main_.post(std::move(action));
}

}  // namespace morvi
