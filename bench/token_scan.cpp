// The token-usage scanner over real or synthetic session logs: a cold scan into an empty cache
// (with the logs first dropped from the page cache, then again with them cached), scans with
// nothing changed, and the per-day figures the scans stored, as JSON. Each scan reports the
// threads it parsed on and its megabytes per second per thread; --one-thread parses on the scan's
// own thread alone, for comparing the rate of one core across machines.
//
//   build/release/bench/morvi_bench_token_scan --generate /tmp/logs 1024
//   export MORVI_CLAUDE_DIR=/tmp/logs/claude MORVI_CODEX_DIR=/tmp/logs/codex
//   build/release/bench/morvi_bench_token_scan [--one-thread]
//
// The generator writes Claude Code project folders and Codex day folders whose lines have the
// shape, mix and sizes of real logs: large tool results and reasoning that the scanner must skip,
// assistant lines logged once per content block, token counts that Codex repeats.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ai/local/log_files.h"
#include "connectors/ai/local/log_roots.h"
#include "connectors/ai/local/usage_scanner.h"
#include "connectors/ai/local/usage_tool.h"
#include "core/storage/cache.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;

// Whole seconds (or milliseconds) of the generator's times.
int64_t whole(double value) {
  return Numbers::toInt64(value).value_or(0);
}

// splitmix64: fast, and the same tree for the same arguments.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In [low, high].
  int64_t between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  std::string hex(size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < digits; ++i) text.push_back(kDigits[next() % 16]);
    return text;
  }
  std::string uuid() { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); }

 private:
  uint64_t state_;
};

// Text that may sit inside a JSON string as it is: words, escaped line feeds and tabs, a little
// UTF-8. Pieces are cut at spaces so no escape is split.
class TextPool {
 public:
  TextPool(Random& random, std::string_view alphabet, bool words) {
    static constexpr std::string_view kWords[] = {
        "the",   "function", "returns", "const", "auto",   "std::string", "value", "error", "\\n",   "\\n",
        "\\t",   "import",   "from",    "src/",  "tests",  "café",        "naïve", "→",     "{",     "}",
        "if",    "else",     "return",  "build", "passed", "failed",      "line",  "42",    "0.25",  "npm",
        "cargo", "make",     "diff",    "--git", "a/b",    "@@",          "+",     "-",     "TODO:", "ok"};
    text_.reserve(2 * kMiB);
    while (text_.size() < 2 * kMiB) {
      if (words) {
        text_ += kWords[random.next() % std::size(kWords)];
      } else {
        for (int i = 0; i < 76; ++i) text_.push_back(alphabet[random.next() % alphabet.size()]);
      }
      text_.push_back(' ');
    }
  }

  std::string_view piece(Random& random, size_t length) const {
    length = std::min(length, text_.size() / 2);
    size_t start = random.next() % (text_.size() - length);
    while (start > 0 && text_[start - 1] != ' ') --start;
    size_t end = start + length;
    while (end < text_.size() && text_[end] != ' ') ++end;
    return std::string_view(text_).substr(start, end - start);
  }

 private:
  std::string text_;
};

// "2025-06-15T12:00:00.250Z"
std::string isoTime(double ts) {
  const time_t seconds = whole(ts);
  const auto millis = whole((ts - static_cast<double>(seconds)) * 1000);
  tm parts{};
  gmtime_r(&seconds, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long long>(millis));
  return text;
}

void writeFile(const fs::path& file, const std::string& text, double mtime) {
  fs::create_directories(file.parent_path());
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  timeval times[2];
  for (timeval& time : times) time = {whole(mtime), 0};
  utimes(file.c_str(), times);
}

struct Generator {
  Random random{20251103};
  TextPool prose{random, "", true};
  TextPool base64{random, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", false};
  double now = static_cast<double>(time(nullptr));

  // Sessions began within the last 90 days and ended before now.
  double sessionStart() { return now - static_cast<double>(random.between(86400, 90 * 86400)); }

  // One Claude Code session file of about `size` bytes.
  std::string claudeSession(const std::string& cwd, size_t size, double& t) {
    static constexpr const char* kModels[] = {"claude-sonnet-4-5-20250929", "claude-sonnet-4-5-20250929",
                                              "claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805",
                                              "claude-haiku-4-5-20251001"};
    const std::string session = random.uuid();
    std::string text;
    text.reserve(size + 64 * 1024);
    text +=
        R"({"type":"summary","summary":"Refactor the build scripts","leafUuid":")" + random.uuid() + "\"}\n";
    const auto head = [&](const char* type, const std::string& uuid) {
      return std::string(R"({"parentUuid":")") + random.uuid() +
             R"(","isSidechain":false,"userType":"external","cwd":")" + cwd + R"(","sessionId":")" + session +
             R"(","version":"2.0.14","gitBranch":"main","type":")" + type + R"(","uuid":")" + uuid +
             R"(","timestamp":")" + isoTime(t) + "\"";
    };
    while (text.size() < size) {
      t += static_cast<double>(random.between(2, 90)) + 0.125;
      // The user's turn: a tool result, often large, logged twice (message and tool result).
      const std::string output(prose.piece(random, static_cast<size_t>(random.between(200, 24000))));
      const std::string tool = "toolu_" + random.hex(24);
      text += head("user", random.uuid()) + R"(,"message":{"role":"user","content":[{"tool_use_id":")" +
              tool + R"(","type":"tool_result","content":")" + output +
              R"(","is_error":false}]},"toolUseResult":{"stdout":")" + output +
              R"(","stderr":"","interrupted":false,"isImage":false}})" + "\n";
      // The model's answer: one line per content block, each with the message's usage.
      t += static_cast<double>(random.between(1, 30)) + 0.5;
      const std::string id = "msg_01" + random.hex(22);
      const char* model = kModels[random.next() % std::size(kModels)];
      const int64_t created = random.chance(30) ? random.between(200, 12000) : 0;
      const std::string usage =
          R"({"input_tokens":)" + std::to_string(random.between(3, 60)) +
          R"(,"cache_creation_input_tokens":)" + std::to_string(created) + R"(,"cache_read_input_tokens":)" +
          std::to_string(random.between(8000, 160000)) +
          R"(,"cache_creation":{"ephemeral_5m_input_tokens":)" + std::to_string(created) +
          R"(,"ephemeral_1h_input_tokens":0},"output_tokens":)" + std::to_string(random.between(4, 2400)) +
          R"(,"service_tier":"standard"})";
      const int64_t blocks = random.between(1, 3);
      for (int64_t block = 0; block < blocks; ++block) {
        const std::string content =
            block + 1 < blocks || random.chance(50)
                ? R"({"type":"text","text":")" +
                      std::string(prose.piece(random, static_cast<size_t>(random.between(40, 1500)))) + "\"}"
                : R"({"type":"tool_use","id":"toolu_)" + random.hex(24) +
                      R"(","name":"Bash","input":{"command":"make test","description":")" +
                      std::string(prose.piece(random, 60)) + "\"}}";
        text += head("assistant", random.uuid()) + R"(,"message":{"id":")" + id +
                R"(","type":"message","role":"assistant","model":")" + model + R"(","content":[)" + content +
                R"(],"stop_reason":null,"stop_sequence":null,"usage":)" + usage +
                R"(},"requestId":"req_011)" + random.hex(21) + "\"}\n";
      }
      if (random.chance(5)) {
        text += R"({"type":"file-history-snapshot","messageId":")" + random.uuid() +
                R"(","snapshot":{"trackedFileBackups":{},"timestamp":")" + isoTime(t) +
                R"("},"isSnapshotUpdate":false})" + "\n";
      }
    }
    return text;
  }

  // One Codex session file of about `size` bytes.
  std::string codexSession(const std::string& cwd, size_t size, double& t) {
    static constexpr const char* kModels[] = {"gpt-5-codex", "gpt-5-codex", "gpt-5"};
    std::string text;
    text.reserve(size + 64 * 1024);
    text += R"({"timestamp":")" + isoTime(t) + R"(","type":"session_meta","payload":{"id":")" +
            random.uuid() + R"(","timestamp":")" + isoTime(t) + R"(","cwd":")" + cwd +
            R"(","originator":"codex_cli_rs","cli_version":"0.46.0","instructions":")" +
            std::string(prose.piece(random, 9000)) + R"(","git":{"commit_hash":")" + random.hex(40) +
            R"(","branch":"main"}}})" + "\n";
    int64_t input = 0, cached = 0, output = 0, reasoning = 0;
    double primary = static_cast<double>(random.between(0, 40));
    while (text.size() < size) {
      const char* model = kModels[random.next() % std::size(kModels)];
      t += static_cast<double>(random.between(5, 600)) + 0.25;
      const auto line = [&](const char* type, const std::string& payload) {
        text +=
            R"({"timestamp":")" + isoTime(t) + R"(","type":")" + type + R"(","payload":)" + payload + "}\n";
      };
      line("turn_context",
           R"({"cwd":")" + cwd +
               R"(","approval_policy":"on-request","sandbox_policy":{"mode":"workspace-write"},"model":")" +
               model + R"(","effort":"medium","summary":"auto"})");
      const std::string ask(prose.piece(random, static_cast<size_t>(random.between(40, 600))));
      line("response_item",
           R"({"type":"message","role":"user","content":[{"type":"input_text","text":")" + ask + "\"}]}");
      line("event_msg", R"({"type":"user_message","message":")" + ask + R"(","kind":"plain"})");
      const int64_t calls = random.between(1, 6);
      for (int64_t call = 0; call < calls; ++call) {
        t += static_cast<double>(random.between(1, 40));
        line("response_item",
             R"({"type":"reasoning","summary":[{"type":"summary_text","text":")" +
                 std::string(prose.piece(random, 300)) + R"("}],"content":null,"encrypted_content":")" +
                 std::string(base64.piece(random, static_cast<size_t>(random.between(1000, 6000)))) + "\"}");
        const std::string callId = "call_" + random.hex(24);
        line(
            "response_item",
            R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"rg -n TODO src\"]}","call_id":")" +
                callId + "\"}");
        line("response_item",
             R"({"type":"function_call_output","call_id":")" + callId + R"(","output":")" +
                 std::string(prose.piece(random, static_cast<size_t>(random.between(300, 20000)))) + "\"}");
        const int64_t in = random.between(4000, 120000);
        const int64_t hit = in * random.between(50, 95) / 100;
        const int64_t out = random.between(20, 3000);
        input += in;
        cached += hit;
        output += out;
        reasoning += out / 2;
        primary = std::min(100.0, primary + 0.5);
        const std::string counts =
            R"({"total_token_usage":{"input_tokens":)" + std::to_string(input) +
            R"(,"cached_input_tokens":)" + std::to_string(cached) + R"(,"output_tokens":)" +
            std::to_string(output) + R"(,"reasoning_output_tokens":)" + std::to_string(reasoning) +
            R"(,"total_tokens":)" + std::to_string(input + output) +
            R"(},"last_token_usage":{"input_tokens":)" + std::to_string(in) + R"(,"cached_input_tokens":)" +
            std::to_string(hit) + R"(,"output_tokens":)" + std::to_string(out) +
            R"(,"reasoning_output_tokens":)" + std::to_string(out / 2) + R"(,"total_tokens":)" +
            std::to_string(in + out) + R"(},"model_context_window":272000})";
        const std::string limits = R"({"primary":{"used_percent":)" + std::to_string(primary) +
                                   R"(,"window_minutes":300,"resets_at":)" + std::to_string(whole(t) + 7200) +
                                   R"(},"secondary":{"used_percent":)" + std::to_string(primary / 4) +
                                   R"(,"window_minutes":10080,"resets_at":)" +
                                   std::to_string(whole(t) + 300000) + R"(},"plan_type":"plus"})";
        const std::string tokenCount =
            R"({"type":"token_count","info":)" + counts + R"(,"rate_limits":)" + limits + "}";
        line("event_msg", tokenCount);
        // Codex often logs the same totals again.
        if (random.chance(40)) line("event_msg", tokenCount);
      }
      const std::string answer(prose.piece(random, static_cast<size_t>(random.between(100, 2500))));
      line("event_msg", R"({"type":"agent_message","message":")" + answer + "\"}");
      line("response_item",
           R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":")" + answer +
               "\"}]}");
    }
    return text;
  }

  size_t sessionSize() {
    // Mostly small sessions, some long ones.
    return static_cast<size_t>(random.chance(80) ? random.between(20 * 1024, 1536 * 1024)
                                                 : random.between(1536 * 1024, 10 * kMiB));
  }

  void run(const fs::path& folder, size_t megabytes) {
    const size_t target = megabytes * kMiB;
    size_t claudeBytes = 0;
    size_t codexBytes = 0;
    int files = 0;
    while (claudeBytes < target * 55 / 100) {
      const int64_t project = random.between(1, 14);
      const std::string cwd = "/home/ann/projects/app" + std::to_string(project);
      double t = sessionStart();
      const std::string text = claudeSession(cwd, sessionSize(), t);
      writeFile(folder / "claude" / ("-home-ann-projects-app" + std::to_string(project)) /
                    (random.uuid() + ".jsonl"),
                text, std::min(t, now));
      claudeBytes += text.size();
      ++files;
    }
    while (claudeBytes + codexBytes < target) {
      double t = sessionStart();
      const time_t start = whole(t);
      tm parts{};
      gmtime_r(&start, &parts);
      char day[32];
      std::snprintf(day, sizeof day, "%04d/%02d/%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
      char name[64];
      std::snprintf(name, sizeof name, "rollout-%04d-%02d-%02dT%02d-%02d-%02d-", parts.tm_year + 1900,
                    parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
      const std::string cwd = "/home/ann/projects/service" + std::to_string(random.between(1, 6));
      const std::string text = codexSession(cwd, sessionSize(), t);
      writeFile(folder / "codex" / day / (name + random.uuid() + ".jsonl"), text, std::min(t, now));
      codexBytes += text.size();
      ++files;
    }
    std::cerr << "wrote " << files << " files, " << (claudeBytes + codexBytes) / kMiB << " MiB under "
              << folder.string() << "\n";
  }
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<LogFiles::Found> logsOf(UsageTool tool) {
  std::vector<LogFiles::Found> files;
  for (const auto& root : LogRoots::roots(tool)) {
    const auto folder = LogFiles::resolve(root);
    if (!folder) continue;
    for (auto& file : LogFiles::list(*folder)) files.push_back(std::move(file));
  }
  return files;
}

OrderedJson treeOf(UsageTool tool) {
  int64_t bytes = 0;
  const auto files = logsOf(tool);
  for (const auto& file : files) bytes += file.size;
  return {{"files", files.size()}, {"bytes", bytes}};
}

// Asks the kernel to forget the logs' pages, so the next scan reads them from the disk. Best
// effort: pages of files being written stay.
void evict(UsageTool tool) {
  for (const auto& file : logsOf(tool)) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

OrderedJson daysOf(Cache& cache, const std::string& tool) {
  struct Day {
    double input = 0, output = 0, cacheRead = 0, cacheWrite = 0, cost = 0;
    int64_t requests = 0;
  };
  std::map<std::string, Day> byDay;
  for (const auto& [event, day] : cache.usageEvents(tool)) {
    Day& sums = byDay[day];
    sums.input += event.input;
    sums.output += event.output;
    sums.cacheRead += event.cacheRead;
    sums.cacheWrite += event.cacheWrite;
    sums.cost += event.cost;
    ++sums.requests;
  }
  OrderedJson days = OrderedJson::array();
  for (const auto& [day, sums] : byDay) {
    days.push_back({{"day", day},
                    {"input", sums.input},
                    {"output", sums.output},
                    {"cacheRead", sums.cacheRead},
                    {"cacheWrite", sums.cacheWrite},
                    {"tokens", sums.input + sums.output + sums.cacheRead + sums.cacheWrite},
                    {"cost", sums.cost},
                    {"requests", sums.requests}});
  }
  return days;
}

// Bytes of the files a scan read: all of them after a cold scan, none after one of nothing changed.
int64_t bytesRead(UsageTool tool, int64_t filesRead) {
  int64_t bytes = 0;
  if (filesRead > 0) {
    for (const auto& file : logsOf(tool)) bytes += file.size;
  }
  return bytes;
}

// One scan of each tool into the cache: its time, files read, events stored, the threads it
// parsed on and the rate per thread, per tool and in all. `threads` 0 is one per core.
OrderedJson timedScans(Cache& cache, double now, size_t threads) {
  OrderedJson scans;
  double total = 0;
  for (const UsageTool tool : {UsageTool::claude, UsageTool::codex}) {
    const UsageScanner scanner(tool, cache, UsageScanner::steadySeconds, LogFileReader::defaultChunkSize,
                               threads);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = scanner.scan(1e9, now);
    const double took = seconds(start);
    const auto used = static_cast<int64_t>(
        std::min<size_t>(scanner.threads(), static_cast<size_t>(std::max<int64_t>(outcome.filesRead, 1))));
    const double megabytes = static_cast<double>(bytesRead(tool, outcome.filesRead)) / kMiB;
    scans[std::string(usageToolId(tool))] = {
        {"seconds", took},
        {"filesRead", outcome.filesRead},
        {"events", outcome.total},
        {"threads", used},
        {"mbPerSecondPerThread", megabytes / took / static_cast<double>(used)}};
    total += took;
  }
  scans["seconds"] = total;
  return scans;
}

// Scans with nothing changed, several times over: the fastest and the middle one.
OrderedJson warmScans(Cache& cache, double now, size_t threads) {
  constexpr int kRuns = 15;
  std::vector<double> times;
  OrderedJson first;
  for (int run = 0; run < kRuns; ++run) {
    auto scans = timedScans(cache, now, threads);
    times.push_back(scans["seconds"].get<double>());
    if (run == 0) first = std::move(scans);
  }
  std::ranges::sort(times);
  first["bestSeconds"] = times.front();
  first["medianSeconds"] = times[kRuns / 2];
  return first;
}

int scanMain(size_t threads) {
  std::string pattern = (fs::temp_directory_path() / "morvi-token-scan-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder(pattern);
  const fs::path cacheFile = folder / "cache.sqlite";
  const double now = static_cast<double>(time(nullptr));
  OrderedJson report;
  report["tree"] = {{"claude", treeOf(UsageTool::claude)}, {"codex", treeOf(UsageTool::codex)}};
  {
    // Cold from the disk, then cold again with the logs in the page cache (a fresh database each
    // time), then warm: nothing changed since the last scan.
    evict(UsageTool::claude);
    evict(UsageTool::codex);
    Cache cache(cacheFile);
    report["coldFromDisk"] = timedScans(cache, now, threads);
    Cache again(folder / "again.sqlite");
    report["coldCached"] = timedScans(again, now, threads);
    report["warm"] = warmScans(cache, now, threads);
    report["days"] = {{"claude", daysOf(cache, "claude")}, {"codex", daysOf(cache, "codex")}};
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  std::cout << report.dump(2) << "\n";
  return 0;
}

}  // namespace
}  // namespace morvi

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--generate") {
    const long megabytes = std::strtol(argv[3], nullptr, 10);
    if (megabytes <= 0) {
      std::cerr << "usage: " << argv[0] << " --generate DIR SIZE_MB\n";
      return 2;
    }
    morvi::Generator().run(argv[2], static_cast<size_t>(megabytes));
    return 0;
  }
  const bool oneThread = argc == 2 && std::string_view(argv[1]) == "--one-thread";
  if (argc != 1 && !oneThread) {
    std::cerr
        << "usage: " << argv[0] << " [--generate DIR SIZE_MB | --one-thread]\n"
        << "Scans the folders of MORVI_CLAUDE_DIR and MORVI_CODEX_DIR (or the tools' default folders).\n";
    return 2;
  }
  return morvi::scanMain(oneThread ? 1 : 0);
}
