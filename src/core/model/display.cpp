#include "core/model/display.h"

#include <cmath>

namespace morvi {
namespace {

double finiteOrZero(double value) {
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace

OrderedJson DisplayInfo::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["key"] = key;
  json["name"] = name;
  json["width"] = finiteOrZero(width);
  json["height"] = finiteOrZero(height);
  json["safeTop"] = finiteOrZero(safeTop);
  json["safeBottom"] = finiteOrZero(safeBottom);
  json["safeLeft"] = finiteOrZero(safeLeft);
  json["safeRight"] = finiteOrZero(safeRight);
  json["isMain"] = isMain;
  json["builtin"] = builtin;
  return json;
}

DisplayInfo DisplayInfo::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "display");
  DisplayInfo display;
  display.key = JsonCodec::requireString(json, "key");
  display.name = JsonCodec::requireString(json, "name");
  display.width = JsonCodec::requireNumber(json, "width");
  display.height = JsonCodec::requireNumber(json, "height");
  display.safeTop = JsonCodec::requireNumber(json, "safeTop");
  display.safeBottom = JsonCodec::requireNumber(json, "safeBottom");
  display.safeLeft = JsonCodec::requireNumber(json, "safeLeft");
  display.safeRight = JsonCodec::requireNumber(json, "safeRight");
  display.isMain = JsonCodec::requireBool(json, "isMain");
  display.builtin = JsonCodec::requireBool(json, "builtin");
  return display;
}

}  // namespace morvi
