#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/support/http_response.h"

namespace morvi::HTTPSession {

// The one shared transport of the process: one libcurl easy handle per transfer, all driven by a
// single multi handle on a thread of its own, so connections, DNS answers and TLS sessions are
// reused across requests (libcurl cannot share a connection cache between threads). Cookies and
// replies are not kept: every request stands on its own. Certificates are always verified.

inline constexpr std::string_view kUserAgent = "Morvilane/1.0 (Linux)";
// A transfer that receives nothing for this long is given up.
inline constexpr std::chrono::seconds kIdleLimit{25};
inline constexpr std::chrono::seconds kDefaultLimit{60};
// The largest reply body kept, counted after decoding (a few kilobytes of gzip can inflate to
// gigabytes), unless a request asks for more.
inline constexpr size_t kDefaultMaxBody = 64 * 1024 * 1024;

struct Transfer {
  std::string method;
  std::string url;  // absolute http or https address, sent as written
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds limit = kDefaultLimit;  // the whole transfer
  size_t maxBody = kDefaultMaxBody;                 // decoded bytes
};

enum class Outcome {
  reply,     // an HTTP reply arrived, whatever its status
  failed,    // no reply: no network, refused, no connection in time, TLS failure, cancelled
  timedOut,  // the host took the connection, and no answer came in time (TLS greeting included)
  notHTTP,   // something answered, but not with HTTP
  tooLarge,  // the decoded body passed maxBody; the transfer was ended there
};

struct Result {
  Outcome outcome = Outcome::failed;
  HTTPResponse response;
};

// Runs one transfer and waits for its end. Requesting a stop on `stop` ends it at once as failed.
// Safe to call from any number of threads at the same time.
Result perform(const Transfer& transfer, std::stop_token stop);

}  // namespace morvi::HTTPSession
