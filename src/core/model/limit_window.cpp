#include "core/model/limit_window.h"

namespace morvi {

OrderedJson LimitWindow::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["name"] = name;
  JsonCodec::putOptional(json, "usedPercent", usedPercent);
  JsonCodec::putOptional(json, "resetsAt", resetsAt);
  JsonCodec::putOptional(json, "windowMinutes", windowMinutes);
  JsonCodec::putOptional(json, "tokens", tokens);
  JsonCodec::putOptional(json, "cost", cost);
  return json;
}

LimitWindow LimitWindow::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "limit window");
  LimitWindow window;
  window.name = JsonCodec::requireString(json, "name");
  window.usedPercent = JsonCodec::optionalNumber(json, "usedPercent");
  window.resetsAt = JsonCodec::optionalNumber(json, "resetsAt");
  window.windowMinutes = JsonCodec::optionalInteger(json, "windowMinutes");
  window.tokens = JsonCodec::optionalNumber(json, "tokens");
  window.cost = JsonCodec::optionalNumber(json, "cost");
  return window;
}

}  // namespace morvi
