#include "connectors/social/social_cache.h"

#include <algorithm>

#include "core/support/json_access.h"
#include "core/support/json_codec.h"

namespace morvi::Social {

std::optional<Json> cached(const FetchContext& ctx, const std::string& key, double maxAge) {
  const std::optional<std::string> text = ctx.cache->kv(key);
  if (!text) return std::nullopt;
  std::optional<Json> object = JsonCodec::parse(*text);
  if (!object || !object->is_object()) return std::nullopt;
  const std::optional<double> at = JsonAccess::number(*object, "at");
  if (!at) return std::nullopt;
  const double age = ctx.now - *at;
  if (!(age >= 0 && age < maxAge)) return std::nullopt;
  return object;
}

void remember(const FetchContext& ctx, const std::string& key, Json object) {
  if (!object.is_object()) return;
  object["at"] = ctx.now;
  if (JsonCodec::containsNonFinite(object)) return;
  ctx.cache->setKV(key, JsonCodec::dumpCompact(object));
}

Json pack(const std::vector<SocialPost>& posts) {
  Json packed = Json::array();
  for (const SocialPost& post : posts) {
    Json values = Json::object();
    for (const auto& [metric, value] : post.values) values[metric] = value;
    packed.push_back({{"t", post.at}, {"label", post.label}, {"v", std::move(values)}});
  }
  return packed;
}

std::vector<SocialPost> unpack(const Json* value) {
  std::vector<SocialPost> posts;
  if (value == nullptr || !value->is_array()) return posts;
  if (!std::ranges::all_of(*value, [](const Json& item) { return item.is_object(); })) return posts;
  for (const Json& item : *value) {
    const std::optional<double> at = JsonAccess::number(item, "t");
    if (!at) continue;
    SocialPost post{.at = *at, .label = JsonAccess::string(item, "label").value_or("")};
    if (const Json* values = JsonAccess::dict(item, "v");
        values &&
        std::ranges::all_of(values->items(), [](const auto& member) { return member.value().is_number(); })) {
      for (const auto& [metric, number] : values->items()) {
        if (auto finite = JsonAccess::number(*values, metric)) post.values[metric] = *finite;
      }
    }
    posts.push_back(std::move(post));
  }
  return posts;
}

}  // namespace morvi::Social
