#include "core/model/source_status.h"

namespace morvi {

OrderedJson SourceStatus::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["state"] = state;
  JsonCodec::putOptional(json, "message", message);
  JsonCodec::putOptional(json, "lastFetch", lastFetch);
  JsonCodec::putOptional(json, "nextFetch", nextFetch);
  JsonCodec::putOptional(json, "limitedUntil", limitedUntil);
  JsonCodec::putOptional(json, "interval", interval);
  return json;
}

SourceStatus SourceStatus::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "source status");
  SourceStatus status;
  status.state = JsonCodec::requireString(json, "state");
  status.message = JsonCodec::optionalString(json, "message");
  status.lastFetch = JsonCodec::optionalNumber(json, "lastFetch");
  status.nextFetch = JsonCodec::optionalNumber(json, "nextFetch");
  status.limitedUntil = JsonCodec::optionalNumber(json, "limitedUntil");
  status.interval = JsonCodec::optionalNumber(json, "interval");
  return status;
}

}  // namespace morvi
