#include "connectors/ai/local/claude_log_parser.h"

#include <algorithm>
#include <optional>

#include "connectors/ai/local/json_line_reader.h"
#include "connectors/shared/internet_time.h"

namespace morvi::local {

using simdjson::ondemand::value;

// The token counts of one model call; a count the line lacks is 0.
struct Usage {
  double input = 0;
  double output = 0;
  double read = 0;
  double created = 0;  // cache writes of both lifetimes
  bool lifetimesKnown = false;
  double write1h = 0;
  std::optional<double> write5m;
};

struct Message {
  std::optional<std::string_view> id;
  std::optional<std::string_view> model;
  std::optional<Usage> usage;
};

// What one line says, as far as it matters.
struct ClaudeLine {
  std::optional<std::string_view> type;
  std::optional<std::string_view> timestamp;
  std::optional<std::string_view> uuid;
  std::optional<std::string_view> requestId;
  std::optional<std::string_view> cwd;
  std::optional<Message> message;
};

bool readLifetimes(JsonLineReader& reader, value& member, Usage& usage) {
  auto object = reader.object(member);
  if (!object) return true;
  usage.lifetimesKnown = true;
  return reader.eachField(*object, [&](std::string_view key, value& field) {
    if (key == "ephemeral_1h_input_tokens") {
      usage.write1h = reader.number(field).value_or(0);
    } else if (key == "ephemeral_5m_input_tokens") {
      usage.write5m = reader.number(field);
    }
    return true;
  });
}

bool readUsage(JsonLineReader& reader, value& member, std::optional<Usage>& usage) {
  return reader.eachFieldInto(member, usage, [&](std::string_view key, value& field) {
    if (key == "input_tokens") {
      usage->input = reader.number(field).value_or(0);
    } else if (key == "output_tokens") {
      usage->output = reader.number(field).value_or(0);
    } else if (key == "cache_read_input_tokens") {
      usage->read = reader.number(field).value_or(0);
    } else if (key == "cache_creation_input_tokens") {
      usage->created = reader.number(field).value_or(0);
    } else if (key == "cache_creation") {
      usage->lifetimesKnown = false;
      usage->write1h = 0;
      usage->write5m.reset();
      return readLifetimes(reader, field, *usage);
    }
    return true;
  });
}

bool readMessage(JsonLineReader& reader, value& member, std::optional<Message>& message) {
  return reader.eachFieldInto(member, message, [&](std::string_view key, value& field) {
    if (key == "id") {
      message->id = reader.text(field);
    } else if (key == "model") {
      message->model = reader.text(field);
    } else if (key == "usage") {
      return readUsage(reader, field, message->usage);
    }
    return true;
  });
}

}  // namespace morvi::local

namespace morvi {

ClaudeLines::ClaudeLines() : reader_(std::make_unique<JsonLineReader>()) {}

ClaudeLines::~ClaudeLines() = default;

void ClaudeLines::line(std::string_view bytes, std::vector<Cache::UsageEvent>& into) {
  if (!LogLine::contains(bytes, "\"usage\"") || !LogLine::contains(bytes, "\"assistant\"")) return;

  JsonLineReader& reader = *reader_;
  simdjson::ondemand::document document;
  if (reader.iterate(bytes).get(document) != simdjson::SUCCESS) return;
  simdjson::ondemand::object root;
  if (document.get_object().get(root) != simdjson::SUCCESS) return;
  local::ClaudeLine line;
  const bool read = reader.eachField(root, [&](std::string_view key, local::value& field) {
    if (key == "type") {
      line.type = reader.text(field);
    } else if (key == "timestamp") {
      line.timestamp = reader.text(field);
    } else if (key == "uuid") {
      line.uuid = reader.text(field);
    } else if (key == "requestId") {
      line.requestId = reader.text(field);
    } else if (key == "cwd") {
      line.cwd = reader.text(field);
    } else if (key == "message") {
      return local::readMessage(reader, field, line.message);
    }
    return true;
  });
  if (!read || !reader.finished(document)) return;

  if (line.type != "assistant" || !line.message || !line.message->usage) return;
  const local::Message& message = *line.message;
  const std::string_view model = message.model.value_or("unknown");
  if (model == "<synthetic>") return;
  const auto ts = line.timestamp ? internetTime(*line.timestamp) : std::nullopt;
  if (!ts) return;
  const auto id = message.id ? message.id : line.uuid ? line.uuid : line.requestId;
  if (!id) return;

  const local::Usage& usage = *message.usage;
  for (const double count :
       {usage.input, usage.output, usage.read, usage.created, usage.write1h, usage.write5m.value_or(0)}) {
    if (!LogLine::plausibleTokens(count)) return;
  }
  double write1h = 0;
  double write5m = std::max(usage.created, 0.0);
  if (usage.lifetimesKnown) {
    write1h = usage.write1h;
    write5m = usage.write5m.value_or(std::max(usage.created - write1h, 0.0));
  }
  if (!(usage.input + usage.output + usage.read + usage.created > 0)) return;

  const double cost =
      LogLine::estimatedCost(prices_.price(model), usage.input, usage.output, usage.read, write5m, write1h);
  into.push_back({std::string(*id), *ts, std::string(model), projects_.name(line.cwd.value_or("")),
                  usage.input, usage.output, usage.read, usage.created, cost});
}

}  // namespace morvi
