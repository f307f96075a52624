#include "core/google/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvi {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadLimit = 16384;
// Longer waits than this are the same as waiting forever to a person in front of a browser, and
// keep the deadline arithmetic in range.
constexpr double kLongestWait = 365.0 * 24 * 3600;
// Reads of a connection per wake-up once its reply has gone out, so one that keeps sending cannot
// hold the others up.
constexpr int kDrainReads = 16;

Clock::duration durationOf(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::clamp(seconds > 0 ? seconds : 0.0, 0.0, kLongestWait)));
}

constexpr std::string_view kPageStart =
    "<!doctype html><meta charset=utf-8><title>Morvilane</title><body style=\"font:16px "
    "-apple-system,sans-serif;background:#0f1114;color:#f4f4f5;display:grid;place-items:center;"
    "height:100vh;margin:0\"><div style=\"text-align:center\"><h1 style=\"font-size:22px\">";
constexpr std::string_view kPageMiddle = "</h1><p style=\"color:#a1a1aa\">";
constexpr std::string_view kPageEnd = "</p></div></body>";

std::string page(bool success) {
  std::string body(kPageStart);
  body += success ? "Connected" : "Sign-in was not completed";
  body += kPageMiddle;
  body +=
      success ? "You can close this tab and go back to Morvilane." : "Go back to Morvilane and try again.";
  body += kPageEnd;
  return body;
}

std::string reply(std::string_view status, std::string_view body) {
  std::string text = "HTTP/1.1 ";
  text += status;
  text += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  text += std::to_string(body.size());
  text += "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

bool isUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; "+" stays "+". None for a broken escape.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// The query items of a request target, name to decoded value; a later item replaces an earlier
// one of the same name. A target without a query, or with a broken escape, gives nothing.
StringMap queryOf(std::string_view target) {
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = target.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  StringMap items;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const auto name = percentDecode(item.substr(0, equals));
    const auto value =
        percentDecode(equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1));
    if (!name || !value) return {};
    items[*name] = *value;
  }
  return items;
}

// The request target of the first line, "/" when the line has none.
std::string_view targetOf(std::string_view request) {
  std::string_view line = request.substr(0, request.find("\r\n"));
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    if (blank != 0) words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words.size() < 2 ? std::string_view("/") : words[1];
}

// The request with the blank lines before it dropped (a client may send some ahead of a request).
std::string_view withoutLeadingBlankLines(std::string_view request) {
  while (request.starts_with("\r\n")) request.remove_prefix(2);
  return request;
}

// Whether enough has arrived to judge the request: its first line has ended, or a blank line has
// come that ends a request of no line at all.
bool requestLineEnded(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos ||
         withoutLeadingBlankLines(received).find("\r\n") != std::string_view::npos;
}

// The reply is far smaller than a fresh socket's send buffer, so a connection that does not block
// takes it whole; one that will not take it is given up.
void sendAll(int connection, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    data.remove_prefix(static_cast<size_t>(sent));
  }
}

MorviError portFailure(int error) {
  return MorviError(MorviError::Kind::network, "Could not open a local port for sign-in (" +
                                                   std::system_category().message(error) + ").");
}

}  // namespace

struct LoopbackServer::Connection {
  int fd = -1;
  std::string received;
  Clock::time_point lastHeard;
  // The reply has gone out; what the peer still sends is read and dropped until it closes, so
  // the close never turns into a reset that could cost the browser the page.
  bool answered = false;
};

LoopbackServer::LoopbackServer(std::string expectedState)
    : LoopbackServer(std::move(expectedState), Limits{}) {}

LoopbackServer::LoopbackServer(std::string expectedState, Limits limits)
    : expectedState_(std::move(expectedState)), limits_(limits) {}

LoopbackServer::~LoopbackServer() {
  stop();
}

uint16_t LoopbackServer::start() {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) throw portFailure(errno);
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) throw portFailure(errno);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(listener_);
    listener_ = -1;
    throw portFailure(error);
  }
  thread_ = std::thread([this] { run(); });
  return ntohs(address.sin_port);
}

void LoopbackServer::run() {
  const Clock::duration idle = durationOf(limits_.idleSeconds);
  const size_t most = std::max<size_t>(limits_.maxConnections, 1);
  std::vector<Connection> open;
  std::optional<Clock::time_point> resting;  // accepting rests until then
  std::vector<pollfd> watched;
  for (;;) {
    const auto now = Clock::now();
    if (resting && now >= *resting) resting.reset();
    std::vector<Connection> kept;
    for (Connection& connection : open) {
      if (now - connection.lastHeard >= idle) {
        ::close(connection.fd);
      } else {
        kept.push_back(std::move(connection));
      }
    }
    open = std::move(kept);

    std::optional<Clock::time_point> wake = resting;
    for (const Connection& connection : open) {
      const auto drop = connection.lastHeard + idle;
      if (!wake || drop < *wake) wake = drop;
    }
    int timeout = -1;
    if (wake) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
      timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, INT_MAX));
    }
    watched.clear();
    watched.push_back({wakeRead_, POLLIN, 0});
    // While resting, the listener is left out: it stays readable until a connection is accepted.
    watched.push_back({resting ? -1 : listener_, POLLIN, 0});
    for (const Connection& connection : open) watched.push_back({connection.fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;

    const auto heard = Clock::now();
    for (size_t i = 0; i < open.size(); ++i) {
      Connection& connection = open[i];
      if (watched[i + 2].revents == 0) continue;
      connection.lastHeard = heard;
      if (!receive(connection)) {
        ::close(connection.fd);
        connection.fd = -1;
      }
    }
    std::erase_if(open, [](const Connection& connection) { return connection.fd < 0; });

    if (watched[1].revents != 0) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (accepted >= 0) {
        if (open.size() >= most) {
          const auto oldest = std::ranges::min_element(open, {}, &Connection::lastHeard);
          ::close(oldest->fd);
          open.erase(oldest);
        }
        open.push_back({accepted, {}, heard, false});
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        // Out of file descriptors (or memory): the connection waits in the backlog meanwhile.
        ++acceptFailures_;
        resting = heard + durationOf(limits_.acceptPauseSeconds);
      }
    }
  }
  for (const Connection& connection : open) ::close(connection.fd);
}

bool LoopbackServer::receive(Connection& connection) {
  char buffer[4096];
  int drained = 0;
  for (;;) {
    if (connection.answered && ++drained > kDrainReads) return true;
    const size_t wanted = connection.answered
                              ? sizeof buffer
                              : std::min(sizeof buffer, kReadLimit - connection.received.size());
    const ssize_t got = ::recv(connection.fd, buffer, wanted, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
      // The peer has finished sending: what came is all there is to judge.
      if (got == 0 && !connection.answered && !connection.received.empty()) serve(connection);
      return false;
    }
    if (connection.answered) continue;
    connection.received.append(buffer, static_cast<size_t>(got));
    if (requestLineEnded(connection.received) || connection.received.size() >= kReadLimit) {
      serve(connection);
      if (!connection.answered) return false;
    }
  }
}

void LoopbackServer::serve(Connection& connection) {
  const std::string_view request = withoutLeadingBlankLines(connection.received);
  const std::string_view line = request.substr(0, request.find("\r\n"));
  // Only the request line is judged, so only it must be text.
  if (line.empty() || !isUtf8(line)) return;

  const StringMap query = queryOf(targetOf(line));
  const bool redirect = query.contains("code") || query.contains("error");
  connection.answered = true;
  if (!redirect) {
    sendAll(connection.fd, reply("404 Not Found", ""));
    ::shutdown(connection.fd, SHUT_WR);
    return;
  }
  const auto state = query.find("state");
  const bool success = query.contains("code") && !query.contains("error") && state != query.end() &&
                       state->second == expectedState_;
  // Kept before the page goes out, so whoever has seen the page finds the outcome recorded.
  finish(query);
  sendAll(connection.fd, reply("200 OK", page(success)));
  ::shutdown(connection.fd, SHUT_WR);
}

void LoopbackServer::finish(StringMap query) {
  std::lock_guard lock(mutex_);
  if (result_) return;
  result_ = std::move(query);
  answered_.notify_all();
}

void LoopbackServer::cancel(const MorviError& reason) {
  std::lock_guard lock(mutex_);
  if (result_) return;
  result_ = reason;
  answered_.notify_all();
}

StringMap LoopbackServer::waitForRedirect(double timeout) {
  const auto deadline = Clock::now() + durationOf(timeout);
  std::unique_lock lock(mutex_);
  if (!answered_.wait_until(lock, deadline, [this] { return result_.has_value(); })) {
    result_ = MorviError(MorviError::Kind::auth, "Google sign-in timed out. Try again.");
  }
  if (const auto* error = std::get_if<MorviError>(&*result_)) throw *error;
  return std::get<StringMap>(*result_);
}

void LoopbackServer::stop() {
  if (thread_.joinable()) {
    const char wake = 1;
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int* fd : {&listener_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace morvi
