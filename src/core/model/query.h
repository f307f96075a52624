#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi {

enum class QueryKind { total, series, realtime, list, limit };

std::string_view queryKindName(QueryKind kind);
std::optional<QueryKind> queryKindFromName(std::string_view name);

// One figure a widget, the headline or the interface wants. Its key files the answer everywhere:
// in the engine's result map, the cache, snapshots and replies to the interface.
struct Query {
  std::string projectId;
  std::string metric;
  QueryKind kind = QueryKind::total;
  std::string range;
  std::optional<std::string> dimension;

  static constexpr std::array<std::string_view, 6> ranges{"today", "yesterday", "7d", "28d", "30d", "90d"};

  static bool isKnownRange(std::string_view range);
  // Calendar days a range covers; any text outside the known ranges counts as 7.
  static int daysOf(std::string_view range);

  int days() const { return daysOf(range); }
  // projectId|metric|kind|range|dimension — nothing escaped, so all of a project's results share
  // the prefix "projectId|".
  std::string key() const;

  OrderedJson toJson() const;
  static Query fromJson(const Json& json);  // throws DecodeError

  bool operator==(const Query&) const = default;
};

struct QueryHash {
  size_t operator()(const Query& query) const;
};

}  // namespace morvi
