#pragma once

// Helpers of the local usage tests: a private environment for the log folders, log files with
// chosen modification times, and lines as Claude Code and Codex write them.

#include <date/date.h>
#include <stdlib.h>
#include <utime.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/pricing.h"
#include "core/support/json_codec.h"
#include "support/test_environment.h"

namespace morvi::local_test {

using namespace morvi::test;

// Sets (a value) or unsets (none) environment variables for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first, it->second->c_str(), 1);
      } else {
        unsetenv(it->first);
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A fresh home folder and none of the log-folder variables, so no test sees the user's own logs.
class LogEnvironment {
 public:
  LogEnvironment()
      : home_(makeTempFolder("logs-home")),
        env_{{"HOME", home_.string()},
             {"MORVI_CLAUDE_DIR", std::nullopt},
             {"MORVI_CODEX_DIR", std::nullopt},
             {"CLAUDE_CONFIG_DIR", std::nullopt},
             {"CODEX_HOME", std::nullopt}} {}
  ~LogEnvironment() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  ScopedEnv env_;
};

// A price list of its own for the test's lifetime, so expected costs do not follow the built-in
// prices: "test-model" 2 in, 10 out, 0.5 cache reads; "test-lite" 1 in, 4 out, cache rates by default.
class TestPrices {
 public:
  TestPrices() : home_(std::make_unique<TempHome>()) {
    writeText(home_->file("prices.json"),
              R"([{"match": "test-model", "input": 2, "output": 10, "cacheRead": 0.5},
                  {"match": "test-lite", "input": 1, "output": 4}])");
    Pricing::reloadForTesting();
  }
  ~TestPrices() {
    home_.reset();
    Pricing::reloadForTesting();
  }
  TestPrices(const TestPrices&) = delete;
  TestPrices& operator=(const TestPrices&) = delete;

 private:
  std::unique_ptr<TempHome> home_;
};

// 2025-06-15 12:00:00 UTC, a Sunday: the "now" of the tests.
inline constexpr double kNow = 1749988800;
inline constexpr double kHour = 3600;
inline constexpr double kDay = 86400;

// Sets a file's access and modification time, to the microsecond.
inline void setModified(const std::filesystem::path& file, double mtime) {
  timeval times[2];
  for (timeval& time : times) {
    time.tv_sec = static_cast<time_t>(std::floor(mtime));
    time.tv_usec = static_cast<suseconds_t>(std::llround((mtime - std::floor(mtime)) * 1e6));
  }
  utimes(file.c_str(), times);
}

// Writes (or with append, adds to) a file, creating its folders, and sets its modification time.
inline void writeLog(const std::filesystem::path& file, const std::string& text, double mtime,
                     bool append = false) {
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
  }
  setModified(file, mtime);
}

// "2025-06-15T12:00:00.250Z"
inline std::string isoTime(double ts) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds{std::llround(ts * 1000)}};
  return date::format("%FT%TZ", at);
}

// One model call as Claude Code logs it.
struct ClaudeCall {
  std::string id;
  double ts = kNow;
  int64_t input = 0;
  int64_t output = 0;
  int64_t cacheRead = 0;
  int64_t cacheWrite = 0;
  std::string model = "test-model-4";
  std::string cwd = "/home/ann/app";
};

inline std::string claudeLine(const ClaudeCall& call) {
  OrderedJson usage{
      {"input_tokens", call.input},
      {"cache_creation_input_tokens", call.cacheWrite},
      {"cache_read_input_tokens", call.cacheRead},
      {"cache_creation", {{"ephemeral_5m_input_tokens", call.cacheWrite}, {"ephemeral_1h_input_tokens", 0}}},
      {"output_tokens", call.output},
      {"service_tier", "standard"}};
  OrderedJson message{{"id", call.id},
                      {"type", "message"},
                      {"role", "assistant"},
                      {"model", call.model},
                      {"content", OrderedJson::array({{{"type", "text"}, {"text", "Done."}}})},
                      {"stop_reason", nullptr},
                      {"usage", usage}};
  OrderedJson line{{"parentUuid", "7d3c"},      {"isSidechain", false},          {"userType", "external"},
                   {"cwd", call.cwd},           {"sessionId", "a1b2"},           {"version", "2.0.14"},
                   {"message", message},        {"requestId", "req_" + call.id}, {"type", "assistant"},
                   {"uuid", "uuid-" + call.id}, {"timestamp", isoTime(call.ts)}};
  return line.dump() + "\n";
}

inline std::string codexSessionMeta(const std::string& cwd, double ts = kNow) {
  OrderedJson line{
      {"timestamp", isoTime(ts)},
      {"type", "session_meta"},
      {"payload",
       {{"id", "0199"}, {"timestamp", isoTime(ts)}, {"cwd", cwd}, {"originator", "codex_cli_rs"}}}};
  return line.dump() + "\n";
}

inline std::string codexTurnContext(const std::string& model, const std::string& cwd, double ts = kNow) {
  OrderedJson line{
      {"timestamp", isoTime(ts)},
      {"type", "turn_context"},
      {"payload", {{"cwd", cwd}, {"approval_policy", "on-request"}, {"model", model}, {"effort", "medium"}}}};
  return line.dump() + "\n";
}

// A token-count event: the counts of one call and the session's running total (none: no total).
inline std::string codexTokenCount(double ts, int64_t input, int64_t cached, int64_t output,
                                   std::optional<int64_t> total,
                                   std::optional<OrderedJson> rateLimits = std::nullopt) {
  OrderedJson info{{"last_token_usage",
                    {{"input_tokens", input},
                     {"cached_input_tokens", cached},
                     {"output_tokens", output},
                     {"reasoning_output_tokens", 0},
                     {"total_tokens", input + output}}}};
  if (total) info["total_token_usage"] = {{"input_tokens", *total}, {"total_tokens", *total}};
  OrderedJson payload{{"type", "token_count"}, {"info", info}};
  if (rateLimits) payload["rate_limits"] = *rateLimits;
  OrderedJson line{{"timestamp", isoTime(ts)}, {"type", "event_msg"}, {"payload", payload}};
  return line.dump() + "\n";
}

}  // namespace morvi::local_test
