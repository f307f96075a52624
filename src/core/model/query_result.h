#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/limit_window.h"
#include "core/model/metric_unit.h"
#include "core/support/json_codec.h"

namespace morvi {

// One point of a series: t in seconds since 1970 (the start of the day in daily series), v in the
// result's unit.
struct Point {
  double t = 0;
  double v = 0;

  bool isFinite() const;
  // Lists leave out a point with a non-finite number; on its own, such a number is left out.
  OrderedJson toJson() const;
  static Point fromJson(const Json& json);  // throws DecodeError

  bool operator==(const Point&) const = default;
};

// One line of a list answer (a page, a country, a model...).
struct Row {
  std::string label;
  double value = 0;
  std::optional<std::string> extra;

  bool isFinite() const;
  // Lists leave out a row with a non-finite value; on its own, such a value is left out.
  OrderedJson toJson() const;
  static Row fromJson(const Json& json);  // throws DecodeError

  bool operator==(const Row&) const = default;
};

// The answer to one query, filed under the query's key. Equality compares all thirteen fields;
// doubles compare numerically, so a NaN never equals anything.
struct QueryResult {
  std::string status;  // "ok", "empty" or "error"
  std::optional<double> value;
  std::optional<double> previous;
  std::optional<std::vector<Point>> series;
  std::optional<std::vector<Row>> rows;
  std::optional<std::vector<LimitWindow>> limits;
  MetricUnit unit = MetricUnit::count;
  std::optional<std::string> currency;
  double asOf = 0;  // seconds since 1970 with fractions
  std::optional<std::string> dataDate;
  std::optional<std::string> error;
  std::optional<std::string> note;
  std::optional<bool> stale;

  // Status "error" with the message, made now; nothing else set.
  static QueryResult failed(std::string message, MetricUnit unit);
  // The same, made at `asOf` (a fetch context's now), so a fetch's answers share one time.
  static QueryResult failed(std::string message, MetricUnit unit, double asOf);
  // Status "empty", made now; nothing else set.
  static QueryResult empty(MetricUnit unit);
  static QueryResult empty(MetricUnit unit, double asOf);

  // Keys in field order; absent optionals, points and rows with a non-finite number are left out.
  // A non-finite asOf is written as 0: the document stays readable and the result counts as
  // older than any other.
  OrderedJson toJson() const;
  static QueryResult fromJson(const Json& json);  // throws DecodeError

  bool operator==(const QueryResult&) const = default;
};

}  // namespace morvi
