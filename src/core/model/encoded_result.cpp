#include "core/model/encoded_result.h"

#include <cmath>
#include <utility>

#include "core/support/json_text.h"

namespace morvi {
namespace {

// Each writer must write exactly the members the toJson() of its type writes, in its order.

void writeValue(std::string& out, const Point& point) {
  JsonText::Object object(out);
  object.number("t", point.t);
  object.number("v", point.v);
}

void writeValue(std::string& out, const Row& row) {
  JsonText::Object object(out);
  object.text("label", row.label);
  object.number("value", row.value);
  object.optional("extra", row.extra);
}

void writeValue(std::string& out, const LimitWindow& window) {
  JsonText::Object object(out);
  object.text("name", window.name);
  object.optional("usedPercent", window.usedPercent);
  object.optional("resetsAt", window.resetsAt);
  object.optional("windowMinutes", window.windowMinutes);
  object.optional("tokens", window.tokens);
  object.optional("cost", window.cost);
}

template <typename T>
void writeList(JsonText::Object& object, std::string_view name, const std::optional<std::vector<T>>& items) {
  if (!items) return;
  std::string& out = object.member(name);
  out.push_back('[');
  bool first = true;
  for (const auto& item : *items) {
    if constexpr (requires { item.isFinite(); }) {
      if (!item.isFinite()) continue;
    }
    if (!first) out.push_back(',');
    first = false;
    writeValue(out, item);
  }
  out.push_back(']');
}

}  // namespace

EncodedResult::EncodedResult() {
  static const auto empty = encode(QueryResult{});
  data_ = empty;
}

EncodedResult::EncodedResult(QueryResult result) : data_(encode(std::move(result))) {}

std::shared_ptr<const EncodedResult::Data> EncodedResult::encode(QueryResult result) {
  auto data = std::make_shared<Data>();
  data->result = std::move(result);
  const QueryResult& kept = data->result;
  std::string& out = data->text;
  {
    JsonText::Object object(out);
    object.text("status", kept.status);
    object.optional("value", kept.value);
    object.optional("previous", kept.previous);
    writeList(object, "series", kept.series);
    writeList(object, "rows", kept.rows);
    writeList(object, "limits", kept.limits);
    object.text("unit", metricUnitName(kept.unit));
    object.optional("currency", kept.currency);
    // A non-finite time is written as 0: the result counts as older than any other.
    std::string& asOf = object.member("asOf");
    data->asOfBegin = asOf.size();
    JsonText::appendNumber(asOf, std::isfinite(kept.asOf) ? kept.asOf : 0.0);
    data->asOfEnd = asOf.size();
    object.optional("dataDate", kept.dataDate);
    object.optional("error", kept.error);
    object.optional("note", kept.note);
    object.optional("stale", kept.stale);
  }
  out.shrink_to_fit();
  return data;
}

void EncodedResult::appendWithoutTimeStamp(std::string& out) const {
  const std::string& text = data_->text;
  out.append(text, 0, data_->asOfBegin);
  out.push_back('0');
  out.append(text, data_->asOfEnd);
}

}  // namespace morvi
