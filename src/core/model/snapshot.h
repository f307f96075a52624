#pragma once

#include <map>
#include <string>

#include "core/model/encoded_result.h"
#include "core/model/source_status.h"
#include "core/support/json_codec.h"

namespace morvi {

// What the engine publishes after every change: every result by query key, every source's status
// by source id, and when it was taken. Not compared as a value.
struct Snapshot {
  std::map<std::string, EncodedResult> results;
  std::map<std::string, SourceStatus> sources;
  double at = 0;  // seconds since 1970

  // Always writes all three keys; a non-finite `at` is written as 0.
  OrderedJson toJson() const;
  // The same document as compact JSON text, joined from the results' own texts (see JsonText for
  // the forms); it goes to every page on each publication.
  std::string toJsonText() const;
  // The text with every time stamp that merely ages taken out: each result's "asOf" and the
  // snapshot's "at" written as 0, each source status without "lastFetch" and "nextFetch". Two
  // snapshots with equal texts differ at most in those stamps.
  std::string comparisonText() const;
  // The same two texts written over `out`, whose capacity is kept: a string that takes every
  // snapshot allocates nothing once it is large enough, where a fresh text of several megabytes
  // costs more in page faults than writing it.
  void writeJsonText(std::string& out) const;
  void writeComparisonText(std::string& out) const;
  // Throws DecodeError; one bad result or status fails the whole snapshot.
  static Snapshot fromJson(const Json& json);
};

}  // namespace morvi
