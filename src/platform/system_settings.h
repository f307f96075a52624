#pragma once

#include <functional>
#include <string>

namespace morvi::platform {

struct Appearance {
  bool dark = false;
  bool reduceMotion = false;
  bool increaseContrast = false;
  bool reduceTransparency = false;

  bool operator==(const Appearance&) const = default;
};

// The user's desktop-wide preferences. Main thread only.
class SystemSettings {
 public:
  virtual ~SystemSettings() = default;

  virtual Appearance appearance() const = 0;
  // A BCP 47 tag such as "en-US"; "en-US" when the system names none.
  virtual std::string localeTag() const = 0;
  // The locale's currency code; "USD" when it has none.
  virtual std::string currencyCode() const = 0;
  virtual void onAppearanceChanged(std::function<void()> handler) = 0;
};

}  // namespace morvi::platform
