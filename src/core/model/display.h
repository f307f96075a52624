#pragma once

#include <string>

#include "core/support/json_codec.h"

namespace morvi {

// One screen attached to the computer, as listed for the dashboard interface; the settings' display
// map refers to a screen by its key.
struct DisplayInfo {
  std::string key;  // stable across launches: the monitor's identifier, else "display-" + number
  std::string name;
  double width = 0;  // points
  double height = 0;
  double safeTop = 0;  // band along each edge that the system covers (panels, notches)
  double safeBottom = 0;
  double safeLeft = 0;
  double safeRight = 0;
  bool isMain = false;
  bool builtin = false;

  // All ten keys; a non-finite size is written as 0.
  OrderedJson toJson() const;
  // Every key required with its type (whole numbers accepted for the sizes); throws DecodeError.
  static DisplayInfo fromJson(const Json& json);

  bool operator==(const DisplayInfo&) const = default;
};

}  // namespace morvi
