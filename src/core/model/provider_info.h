#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/metric_unit.h"
#include "core/support/json_codec.h"

namespace morvi {

// The fixed description each connector publishes for its provider. It travels to the dashboard
// interface as JSON, so the keys are a contract with it; the engine reads the limits when it
// schedules refreshes. Every form reads strictly: all keys but "dailyQuota" are required and
// typed; unknown keys are ignored.

// What a percent metric divides.
enum class PercentKind {
  share,  // a part of its whole (bounce rate, uptime, crash-free sessions): never above 100 %
  ratio,  // one count over another (clicks over impressions, a day's opens over its mail): may pass 100 %
};

struct MetricDef {
  std::string id;  // snake_case; the metric of a Query
  std::string name;
  MetricUnit unit = MetricUnit::count;
  bool sensitive = false;          // masked by the privacy filter at the level "sensitive"
  std::vector<std::string> kinds;  // query kind names this metric answers, e.g. "total", "series"
  bool lowerIsBetter = false;
  // What the engine's answer check knows of the figures, from the connector's catalogue; the
  // interface's JSON form carries none of it.
  std::optional<PercentKind> percent;  // set exactly when the unit is percent
  bool net = false;    // nets one thing against another (refunds off sales), so may fall below zero
  bool bytes = false;  // a size in bytes, which passes a trillion on a modest site

  OrderedJson toJson() const;
  static MetricDef fromJson(const Json& json);  // throws DecodeError

  bool operator==(const MetricDef&) const = default;
};

struct DimensionDef {
  std::string id;  // the dimension of a Query
  std::string name;
  std::vector<std::string> metrics;  // ids of the metrics this dimension breaks down

  OrderedJson toJson() const;
  static DimensionDef fromJson(const Json& json);  // throws DecodeError

  bool operator==(const DimensionDef&) const = default;
};

// One input of the connect form; the entered value reaches the connector under `id`.
struct ConnectField {
  std::string id;
  std::string label;
  std::string placeholder;
  bool secret = false;
  bool optional = false;

  OrderedJson toJson() const;
  static ConnectField fromJson(const Json& json);  // throws DecodeError
};

struct ProviderLimits {
  int64_t minIntervalMinutes = 0;     // scheduling never refreshes a source more often
  std::optional<int64_t> dailyQuota;  // requests a day, where the provider states one
  bool daily = false;                 // the figures change once a day

  // "dailyQuota" is written only when present; reading takes missing or null as absent and
  // otherwise requires a whole number.
  OrderedJson toJson() const;
  static ProviderLimits fromJson(const Json& json);  // throws DecodeError

  bool operator==(const ProviderLimits&) const = default;
};

// How a source of the provider connects. The interface knows three of them, by the text
// `connectText` gives: "key", "oauth" and "local".
enum class ConnectKind {
  key,            // the fields of the connect form
  googleAccount,  // the Google account the user signed in with once, shared by such sources
  googleSignIn,   // a sign-in of the source's own with `signInScopes`, beside the form's fields
  googleChannel,  // a sign-in of the source's own with `signInScopes` that must show a channel
  localLogs,      // the logs a tool on this computer writes; no secret at all
  none,
};

std::string_view connectText(ConnectKind kind);
bool signsInWithGoogle(ConnectKind kind);

struct ProviderInfo {
  std::string id;  // a provider id
  std::string name;
  ConnectKind connect = ConnectKind::none;
  // The scopes a sign-in of the source's own asks for; of the shared Google account, the scopes the
  // source reads with, which that account's sign-in must have granted.
  std::vector<std::string> signInScopes;
  std::string localTool;                  // the name users know a local tool by
  bool listsHosts = false;  // a listing gives each project's host name, so listing again finds a missing one
  int listing = 0;          // where the interface lists the provider among the others, lowest first
  std::string blurb;
  std::vector<MetricDef> metrics;  // display order
  std::vector<DimensionDef> dimensions;
  ProviderLimits limits;
  std::vector<ConnectField> fields;  // the connect form, display order
  std::string help;
  bool realtime = false;  // kept true exactly when some metric answers the kind "realtime"

  // The first metric with this id, or null.
  const MetricDef* metric(std::string_view metricId) const;
  // Whether any metric lists the kind "realtime": the value `realtime` must hold.
  bool anyMetricIsRealtime() const;

  OrderedJson toJson() const;
  static ProviderInfo fromJson(const Json& json);  // throws DecodeError
};

}  // namespace morvi
