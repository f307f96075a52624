#include "connectors/ai/local/codex_log_parser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "connectors/ai/local/json_line_reader.h"
#include "connectors/shared/internet_time.h"
#include "core/support/json_access.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"

namespace morvi::local {

using simdjson::ondemand::value;

constexpr double kLargestExactTotal = 9'007'199'254'740'992;  // 2^53

struct Counts {
  double input = 0;  // cached tokens included
  double cached = 0;
  double output = 0;
};

struct Info {
  std::optional<Counts> last;
  std::optional<double> total;  // the running total of the session
};

struct RateLimits {
  bool hasPrimary = false;
  std::optional<std::string> primary;  // JSON text, when an object
  std::optional<std::string> secondary;
  std::optional<std::string> plan;
};

struct Payload {
  std::optional<std::string_view> type;
  std::optional<std::string_view> cwd;
  std::optional<std::string_view> model;
  std::optional<RateLimits> rateLimits;
  std::optional<Info> info;
};

// What one line says, as far as it matters.
struct CodexLine {
  std::optional<std::string_view> type;
  std::optional<std::string_view> timestamp;
  std::optional<Payload> payload;
};

// The member's JSON text when it is an object.
bool readRaw(JsonLineReader& reader, value& member, std::optional<std::string>& raw) {
  raw.reset();
  auto object = reader.object(member);
  if (!object) return true;
  std::string_view text;
  if (object->raw_json().get(text) != simdjson::SUCCESS) return false;
  raw.emplace(text);
  return true;
}

bool readRateLimits(JsonLineReader& reader, value& member, std::optional<RateLimits>& limits) {
  return reader.eachFieldInto(member, limits, [&](std::string_view key, value& field) {
    if (key == "primary") {
      limits->hasPrimary = true;
      return readRaw(reader, field, limits->primary);
    }
    if (key == "secondary") return readRaw(reader, field, limits->secondary);
    if (key == "plan_type") {
      const auto plan = reader.text(field);
      limits->plan = plan ? std::optional<std::string>(*plan) : std::nullopt;
    }
    return true;
  });
}

bool readCounts(JsonLineReader& reader, value& member, std::optional<Counts>& counts) {
  return reader.eachFieldInto(member, counts, [&](std::string_view key, value& field) {
    if (key == "input_tokens") {
      counts->input = reader.number(field).value_or(0);
    } else if (key == "cached_input_tokens") {
      counts->cached = reader.number(field).value_or(0);
    } else if (key == "output_tokens") {
      counts->output = reader.number(field).value_or(0);
    }
    return true;
  });
}

bool readTotal(JsonLineReader& reader, value& member, std::optional<double>& total) {
  total.reset();
  auto object = reader.object(member);
  if (!object) return true;
  return reader.eachField(*object, [&](std::string_view key, value& field) {
    if (key == "total_tokens") total = reader.number(field);
    return true;
  });
}

bool readInfo(JsonLineReader& reader, value& member, std::optional<Info>& info) {
  return reader.eachFieldInto(member, info, [&](std::string_view key, value& field) {
    if (key == "last_token_usage") return readCounts(reader, field, info->last);
    if (key == "total_token_usage") return readTotal(reader, field, info->total);
    return true;
  });
}

bool readPayload(JsonLineReader& reader, value& member, std::optional<Payload>& payload) {
  return reader.eachFieldInto(member, payload, [&](std::string_view key, value& field) {
    if (key == "type") {
      payload->type = reader.text(field);
    } else if (key == "cwd") {
      payload->cwd = reader.text(field);
    } else if (key == "model") {
      payload->model = reader.text(field);
    } else if (key == "rate_limits") {
      return readRateLimits(reader, field, payload->rateLimits);
    } else if (key == "info") {
      return readInfo(reader, field, payload->info);
    }
    return true;
  });
}

// Counts no real session can hold make the line malformed, and a malformed line changes nothing.
// The running total grows over a whole session, so it is only held to what a double counts exactly.
bool plausible(const Info& info) {
  if (info.last &&
      !(LogLine::plausibleTokens(info.last->input) && LogLine::plausibleTokens(info.last->cached) &&
        LogLine::plausibleTokens(info.last->output))) {
    return false;
  }
  return !info.total || (*info.total >= 0 && *info.total <= kLargestExactTotal);
}

// Codex writes every line as {"timestamp":"…","type":"…","payload":{"type":"…", and most lines
// are large messages, reasoning and tool output whose first bytes say so: such a line is passed
// over without a search through the rest of it. A line of another shape (keys in another order,
// spaces, an escape in these values) is searched and read in full.
bool passedOverAtOnce(std::string_view bytes) {
  constexpr std::string_view kStart = R"({"timestamp":")";
  constexpr std::string_view kType = R"(","type":")";
  constexpr std::string_view kPayloadType = R"(","payload":{"type":")";
  // The text from `from` up to its closing quote; none when it holds an escape or does not end.
  const auto textAt = [&](size_t from) -> std::optional<std::string_view> {
    for (size_t at = from; at < bytes.size(); ++at) {
      if (bytes[at] == '"') return bytes.substr(from, at - from);
      if (bytes[at] == '\\') return std::nullopt;
    }
    return std::nullopt;
  };
  if (!bytes.starts_with(kStart)) return false;
  const auto stamp = textAt(kStart.size());
  if (!stamp) return false;
  size_t at = kStart.size() + stamp->size();
  if (bytes.substr(at, kType.size()) != kType) return false;
  at += kType.size();
  const auto type = textAt(at);
  if (!type || *type == "session_meta" || *type == "turn_context") return false;
  if (*type != "event_msg") return true;
  at += type->size();
  if (bytes.substr(at, kPayloadType.size()) != kPayloadType) return false;
  const auto payloadType = textAt(at + kPayloadType.size());
  return payloadType && *payloadType != "token_count";
}

}  // namespace morvi::local

namespace morvi {

CodexLines::CodexLines(const std::filesystem::path& url, std::string_view state, Cache& cache, double now)
    : cache_(cache), now_(now), session_(url.stem().string()), reader_(std::make_unique<JsonLineReader>()) {
  const auto stored = JsonCodec::parse(state);
  if (!stored || !stored->is_object()) return;
  model_ = JsonAccess::string(*stored, "model").value_or("unknown");
  cwd_ = JsonAccess::string(*stored, "cwd").value_or("");
  const auto count = JsonAccess::number(*stored, "n");
  counter_ = count ? Numbers::toInt64(*count).value_or(0) : 0;
  lastTotal_ = JsonAccess::number(*stored, "total").value_or(-1);
}

CodexLines::~CodexLines() = default;

std::string CodexLines::state() const {
  Json state = Json::object();
  state["model"] = model_;
  state["cwd"] = cwd_;
  state["n"] = counter_;
  // Totals are token counts: whole numbers read back exactly either way, but read better without ".0".
  if (const auto whole = Numbers::wholeToInt64(lastTotal_)) {
    state["total"] = *whole;
  } else {
    state["total"] = lastTotal_;
  }
  return JsonCodec::dumpCompact(state);
}

void CodexLines::line(std::string_view bytes, std::vector<Cache::UsageEvent>& into) {
  if (local::passedOverAtOnce(bytes) ||
      !LogLine::containsAny(bytes, {"\"token_count\"", "\"turn_context\"", "\"session_meta\""})) {
    return;
  }

  JsonLineReader& reader = *reader_;
  simdjson::ondemand::document document;
  if (reader.iterate(bytes).get(document) != simdjson::SUCCESS) return;
  simdjson::ondemand::object root;
  if (document.get_object().get(root) != simdjson::SUCCESS) return;
  local::CodexLine line;
  const bool read = reader.eachField(root, [&](std::string_view key, local::value& field) {
    if (key == "type") {
      line.type = reader.text(field);
    } else if (key == "timestamp") {
      line.timestamp = reader.text(field);
    } else if (key == "payload") {
      return local::readPayload(reader, field, line.payload);
    }
    return true;
  });
  if (!read || !reader.finished(document) || !line.payload || !line.type) return;

  const local::Payload& payload = *line.payload;
  if (*line.type == "session_meta") {
    if (payload.cwd) cwd_.assign(*payload.cwd);
    return;
  }
  if (*line.type == "turn_context") {
    if (payload.model) model_.assign(*payload.model);
    if (payload.cwd) cwd_.assign(*payload.cwd);
    return;
  }
  if (*line.type != "event_msg" || payload.type != "token_count") return;
  if (payload.info && !local::plausible(*payload.info)) return;

  const double ts = (line.timestamp ? internetTime(*line.timestamp) : std::nullopt).value_or(0);
  if (payload.rateLimits && payload.rateLimits->hasPrimary && ts > newestLimits_ && ts <= now_) {
    const local::RateLimits& limits = *payload.rateLimits;
    pending_ = Snapshot{ts, limits.primary, limits.secondary, limits.plan};
    newestLimits_ = ts;
  }

  if (!payload.info || !payload.info->last) return;
  const double total = payload.info->total.value_or(-1);
  if (total >= 0 && total == lastTotal_) return;
  lastTotal_ = total;

  const local::Counts& counts = *payload.info->last;
  if (!(counts.input + counts.output > 0 && ts > 0)) return;
  ++counter_;
  const double uncached = std::max(counts.input - counts.cached, 0.0);
  const double cost =
      LogLine::estimatedCost(prices_.price(model_), uncached, counts.output, counts.cached, 0, 0);
  into.push_back({session_ + ":" + std::to_string(counter_), ts, model_, projects_.name(cwd_), uncached,
                  counts.output, counts.cached, 0, cost});
}

std::function<void()> CodexLines::takeKept() {
  if (!pending_) return {};
  auto kept = [&cache = cache_, now = now_, snapshot = std::move(*pending_)] { store(cache, now, snapshot); };
  pending_.reset();
  return kept;
}

void CodexLines::store(Cache& cache, double now, const Snapshot& snapshot) {
  const auto stored = cache.kv(std::string(limitsSeenKey));
  auto seen = stored ? Numbers::finite(Numbers::parseDoubleC(*stored)) : std::nullopt;
  if (seen && *seen > now) seen.reset();
  if (!(snapshot.seen > seen.value_or(0))) return;

  Json limits = Json::object();
  limits["seen"] = snapshot.seen;
  for (const auto& [key, text] :
       {std::pair{"primary", &snapshot.primary}, std::pair{"secondary", &snapshot.secondary}}) {
    if (!*text) continue;
    if (auto window = JsonCodec::parse(**text);
        window && window->is_object() && !JsonCodec::containsNonFinite(*window)) {
      limits[key] = std::move(*window);
    }
  }
  if (snapshot.plan) limits["plan"] = *snapshot.plan;
  cache.setKV(std::string(limitsKey), JsonCodec::dumpCompact(limits));
  cache.setKV(std::string(limitsSeenKey), Numbers::formatDouble(snapshot.seen));
}

}  // namespace morvi
