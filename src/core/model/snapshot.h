#pragma once

#include <map>
#include <string>

#include "core/model/query_result.h"
#include "core/model/source_status.h"
#include "core/support/json_codec.h"

namespace morvi {

// What the engine publishes after every change: every result by query key, every source's status
// by source id, and when it was taken. Not compared as a value.
struct Snapshot {
  std::map<std::string, QueryResult> results;
  std::map<std::string, SourceStatus> sources;
  double at = 0;  // seconds since 1970

  // Always writes all three keys; a non-finite `at` is written as 0.
  OrderedJson toJson() const;
  // The same document as compact JSON text, written straight from the fields: snapshots of many
  // thousand results are pushed to every page on each publication, and building the tree first
  // costs several times as much. Invalid UTF-8 in texts becomes U+FFFD, as in dumpCompact.
  std::string toJsonText() const;
  // Throws DecodeError; one bad result or status fails the whole snapshot.
  static Snapshot fromJson(const Json& json);
};

}  // namespace morvi
