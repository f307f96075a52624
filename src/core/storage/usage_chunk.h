#pragma once

// The packed form of stored usage events. A tool's events are kept in the order they were first
// stored, in chunks of at most `capacity` events, each chunk one row of the "usage_chunks" table:
// a row per event cost SQLite more than reading the logs that hold the events on every core.
//
// A chunk's bytes: the count of distinct texts, then each text (days, models and projects, each
// once); the count of events, then each event: its id as the bytes it shares with the previous
// event's id and the rest, its time as the bits of the double (little-endian, as every
// double here), the indexes of its day, model and
// project among the texts, its four token counts (a whole number below 2^52 as a varint shifted
// left by one; anything else as 1 and the bits of the double) and its cost as the bits of the
// double. Every number read back is the number stored, bit for bit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/cache.h"

namespace morvi::UsageChunk {

constexpr size_t capacity = 512;

// One stored event as a chunk gives it while it is read: the views last until the next event.
struct EventView {
  std::string_view id;
  double ts = 0;
  std::string_view day;
  std::string_view model;
  std::string_view project;
  double input = 0;
  double output = 0;
  double cacheRead = 0;
  double cacheWrite = 0;
  double cost = 0;
};

std::string encode(const std::vector<Cache::StoredUsage>& events);

// Throws the DatabaseError of a chunk that cannot be read: the file is damaged.
[[noreturn]] void damaged();

// Reads the bytes of a chunk, calling fn(const EventView&) for each event in order. Throws
// DatabaseError when the bytes are not a whole chunk.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename Fn>
  void forEach(Fn&& fn) {
    readTexts();
    const uint64_t count = varint();
    EventView view;
    for (uint64_t i = 0; i < count; ++i) {
      readId();
      view.id = id_;
      view.ts = rawDouble();
      view.day = text();
      view.model = text();
      view.project = text();
      view.input = tokens();
      view.output = tokens();
      view.cacheRead = tokens();
      view.cacheWrite = tokens();
      view.cost = rawDouble();
      fn(static_cast<const EventView&>(view));
    }
    if (at_ != bytes_.size()) damaged();
  }

 private:
  uint64_t varint();
  std::string_view bytes(uint64_t count);
  double rawDouble();
  double tokens();
  std::string_view text();
  void readTexts();
  void readId();

  std::string_view bytes_;
  size_t at_ = 0;
  std::vector<std::string_view> texts_;
  std::string id_;
};

// The events of a chunk as stored rows.
std::vector<Cache::StoredUsage> decode(std::string_view bytes);

}  // namespace morvi::UsageChunk
