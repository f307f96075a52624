#include "core/model/records.h"

#include "core/support/numbers.h"

namespace morvi {
namespace {

OrderedJson mapToJson(const StringMap& map) {
  OrderedJson object = OrderedJson::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

}  // namespace

OrderedJson SourceRecord::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["id"] = id;
  json["provider"] = providerToJson(provider);
  json["account"] = account;
  json["secretRef"] = secretRef;
  // A required key: a time that cannot be written is written as 0, so the record still reads.
  json["createdAt"] = Numbers::finite(createdAt).value_or(0);
  JsonCodec::putOptional(json, "refreshMinutes", refreshMinutes);
  json["meta"] = mapToJson(meta);
  return json;
}

SourceRecord SourceRecord::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "source");
  SourceRecord source;
  source.id = JsonCodec::requireString(json, "id");
  const auto provider = json.find("provider");
  if (provider == json.end()) throw DecodeError("key \"provider\": missing");
  source.provider = providerFromJson(*provider);
  source.account = JsonCodec::requireString(json, "account");
  source.secretRef = JsonCodec::requireString(json, "secretRef");
  source.createdAt = JsonCodec::requireNumber(json, "createdAt");
  source.refreshMinutes = JsonCodec::optionalInteger(json, "refreshMinutes");
  source.meta = JsonCodec::requireStringMap(json, "meta");
  return source;
}

OrderedJson ProjectRecord::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["id"] = id;
  json["sourceId"] = sourceId;
  json["externalId"] = externalId;
  json["name"] = name;
  json["color"] = color;
  json["enabled"] = enabled;
  json["meta"] = mapToJson(meta);
  return json;
}

ProjectRecord ProjectRecord::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "project");
  ProjectRecord project;
  project.id = JsonCodec::requireString(json, "id");
  project.sourceId = JsonCodec::requireString(json, "sourceId");
  project.externalId = JsonCodec::requireString(json, "externalId");
  project.name = JsonCodec::requireString(json, "name");
  project.color = JsonCodec::requireString(json, "color");
  project.enabled = JsonCodec::requireBool(json, "enabled");
  project.meta = JsonCodec::requireStringMap(json, "meta");
  return project;
}

OrderedJson RemoteProject::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["externalId"] = externalId;
  json["name"] = name;
  json["detail"] = detail;
  json["meta"] = mapToJson(meta);
  return json;
}

RemoteProject RemoteProject::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "remote project");
  RemoteProject project;
  project.externalId = JsonCodec::requireString(json, "externalId");
  project.name = JsonCodec::requireString(json, "name");
  project.detail = JsonCodec::requireString(json, "detail");
  project.meta = JsonCodec::requireStringMap(json, "meta");
  return project;
}

}  // namespace morvi
