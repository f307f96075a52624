/*
 * Packs a run of usage events into one byte string and reads it back. encode writes the events
 * into a separate buffer first, gathering the distinct texts on the way, and puts the text table
 * in front afterwards, because the table is complete only after the last event. A Reader walks the
 * same layout with a single forward position, so a change to one of the put functions needs the
 * same change in its reading counterpart. Bytes that break the layout end in damaged(), which
 * throws, so the reading methods return plain values.
 */
#include "core/storage/usage_chunk.h"

#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <unordered_map>

#include "core/storage/database.h"

namespace morvi::UsageChunk {
namespace {

// Whole token counts below this are written as varints; 2^52 keeps the shift inside 53 bits.
constexpr double kWholeLimit = 4503599627370496.0;

// Seven bits go into each byte, lowest first, and the high bit marks that more follow: 300 becomes
// the bytes AC 02. Ten bytes are enough for 64 bits.
void putVarint(std::string& out, uint64_t value) {
  char bytes[10];
  size_t length = 0;
  while (value >= 0x80) {
    bytes[length++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[length++] = static_cast<char>(value);
  out.append(bytes, length);
}

void putDouble(std::string& out, double value) {
  char bytes[8];
  auto bits = std::bit_cast<uint64_t>(value);
  for (char& byte : bytes) {
    byte = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  out.append(bytes, sizeof bytes);
}

// The lowest bit tells the two forms apart: 5 is written as the varint 10, while 2.5 is written as
// 1 and eight bytes. Negative zero takes the second form because an integer would lose its sign,
// and NaN lands there because it fails the comparisons.
void putTokens(std::string& out, double value) {
  if (value >= 0 && value < kWholeLimit && std::floor(value) == value && !std::signbit(value)) {
    putVarint(out, static_cast<uint64_t>(value) << 1);
  } else {
    putVarint(out, 1);
    putDouble(out, value);
  }
}

void putText(std::string& out, std::string_view text) {
  putVarint(out, text.size());
  out.append(text);
}

// The indexes of the distinct texts of a chunk, in the order they first come.
class Texts {
 public:
  // Events in a row mostly share their day, model and project: each field remembers its last.
  enum Field { day, model, project };

  uint64_t index(Field field, std::string_view text) {
    Last& last = last_[field];
    // Without the kNone test, an empty text would match the initial empty view and return an index
    // that no text has.
    if (last.index != kNone && last.text == text) return last.index;
    // Map and list hold views, not copies, so the texts passed in must outlive this object.
    const auto [at, added] = indexOf_.try_emplace(text, texts_.size());
    if (added) texts_.push_back(text);
    last = {text, at->second};
    return at->second;
  }
  const std::vector<std::string_view>& all() const { return texts_; }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  struct Last {
    std::string_view text;
    uint64_t index = kNone;
  };
  Last last_[3];
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, uint64_t> indexOf_;
};

}  // namespace

std::string encode(const std::vector<Cache::StoredUsage>& events) {
  Texts texts;
  std::string body;
  body.reserve(events.size() * 48);
  std::string_view previous;
  for (const auto& [event, day] : events) {
    const std::string_view id = event.id;
    // After "msg-17", the id "msg-18" is stored as 5, then the length 1 and "8". The first event
    // has an empty predecessor and is stored whole.
    size_t shared = 0;
    while (shared < id.size() && shared < previous.size() && id[shared] == previous[shared]) ++shared;
    putVarint(body, shared);
    putText(body, id.substr(shared));
    previous = id;
    putDouble(body, event.ts);
    putVarint(body, texts.index(Texts::day, day));
    putVarint(body, texts.index(Texts::model, event.model));
    putVarint(body, texts.index(Texts::project, event.project));
    putTokens(body, event.input);
    putTokens(body, event.output);
    putTokens(body, event.cacheRead);
    putTokens(body, event.cacheWrite);
    putDouble(body, event.cost);
  }
  std::string out;
  putVarint(out, texts.all().size());
  for (const auto text : texts.all()) putText(out, text);
  putVarint(out, events.size());
  out.reserve(out.size() + body.size());
  out += body;
  return out;
}

void damaged() {
  throw DatabaseError("a usage chunk is damaged", SQLITE_CORRUPT);
}

uint64_t Reader::varint() {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at_ >= bytes_.size()) damaged();
    const auto byte = static_cast<uint8_t>(bytes_[at_++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  damaged();
}

std::string_view Reader::bytes(uint64_t count) {
  // Comparing with what is left, rather than adding count to at_, keeps a huge count from wrapping
  // past the check.
  if (count > bytes_.size() - at_) damaged();
  const auto taken = bytes_.substr(at_, count);
  at_ += count;
  return taken;
}

double Reader::rawDouble() {
  const auto taken = bytes(8);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(taken[i]);
  return std::bit_cast<double>(bits);
}

double Reader::tokens() {
  const uint64_t value = varint();
  if (value == 1) return rawDouble();
  // putTokens writes no odd number but 1, so another one means damage.
  if (value & 1) damaged();
  return static_cast<double>(value >> 1);
}

std::string_view Reader::text() {
  const uint64_t index = varint();
  if (index >= texts_.size()) damaged();
  return texts_[index];
}

void Reader::readTexts() {
  const uint64_t count = varint();
  // Each text takes at least its length byte, so a count above the chunk's size is false and must
  // not reach the reserve.
  if (count > bytes_.size()) damaged();
  texts_.clear();
  texts_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) texts_.push_back(bytes(varint()));
}

void Reader::readId() {
  const uint64_t shared = varint();
  if (shared > id_.size()) damaged();
  // The id is rebuilt on top of the previous one, so events can be read only in order from the
  // first.
  id_.resize(shared);
  id_.append(bytes(varint()));
}

std::vector<Cache::StoredUsage> decode(std::string_view bytes) {
  std::vector<Cache::StoredUsage> events;
  // The strings are copied because the next event overwrites the id and the other texts are views
  // into the given bytes.
  Reader(bytes).forEach([&](const EventView& view) {
    events.push_back({{std::string(view.id), view.ts, std::string(view.model), std::string(view.project),
                       view.input, view.output, view.cacheRead, view.cacheWrite, view.cost},
                      std::string(view.day)});
  });
  return events;
}

}  // namespace morvi::UsageChunk
