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

// For text between tags, where only these three may not stand for themselves.
std::string escaped(std::string_view text) {
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::string page(std::string_view heading, std::string_view reason, std::string_view line) {
  std::string body(kPageStart);
  body += heading;
  body += kPageMiddle;
  if (!reason.empty()) {
    body += escaped(reason);
    body += "</p><p style=\"color:#a1a1aa\">";
  }
  body += line;
  body += kPageEnd;
  return body;
}

std::string outcomePage(const LoopbackServer::Outcome& outcome) {
  if (outcome.connected) return page("Connected", "", "You can close this tab and go back to Morvilane.");
  return page("Sign-in was not completed", outcome.reason, "Go back to Morvilane and try again.");
}

// For a redirect whose sign-in gave no outcome in time: the browser is not left loading.
std::string unfinishedPage() {
  return page("Sign-in is still finishing", "", "Go back to Morvilane to see whether it completed.");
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

// Whether enough has arrived to judge the request: its headers have ended, or blank lines have
// come that end a request of no line at all.
bool headersEnded(std::string_view received) {
  const std::string_view request = withoutLeadingBlankLines(received);
  if (request.empty()) return received.find("\r\n\r\n") != std::string_view::npos;
  return request.find("\r\n\r\n") != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the request names `authority` in its one Host header; a request with none, or with two,
// is addressed to nobody in particular.
bool addressedTo(std::string_view request, std::string_view authority) {
  std::string_view headers = request.substr(0, request.find("\r\n\r\n"));
  std::optional<std::string_view> host;
  int hosts = 0;
  size_t lineEnd = headers.find("\r\n");
  while (lineEnd != std::string_view::npos) {
    headers.remove_prefix(lineEnd + 2);
    lineEnd = headers.find("\r\n");
    const std::string_view line = headers.substr(0, lineEnd);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), "host")) {
      ++hosts;
      host = trimmed(line.substr(colon + 1));
    }
  }
  return hosts == 1 && *host == authority;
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
  enum class Stage {
    reading,
    // A redirect waiting for the sign-in's outcome, which its page gives.
    held,
    // The reply has gone out; what the peer still sends is read and dropped until it closes, so
    // the close never turns into a reset that could cost the browser the page.
    answered,
  };
  int fd = -1;
  std::string received;
  Clock::time_point lastHeard;
  Stage stage = Stage::reading;
  Clock::time_point heldSince;
  // The peer has closed its sending half: nothing more is read (a held redirect still gets its
  // page).
  bool peerDone = false;
};

LoopbackServer::LoopbackServer() : LoopbackServer(Limits{}) {}

LoopbackServer::LoopbackServer(Limits limits) : limits_(limits) {}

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
  const uint16_t port = ntohs(address.sin_port);
  authority_ = "127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { run(); });
  return port;
}

void LoopbackServer::run() {
  using Stage = Connection::Stage;
  const Clock::duration idle = durationOf(limits_.idleSeconds);
  const Clock::duration outcomeWait = durationOf(limits_.outcomeSeconds);
  const size_t most = std::max<size_t>(limits_.maxConnections, 1);
  std::vector<Connection> open;
  std::optional<Clock::time_point> resting;  // accepting rests until then
  std::vector<pollfd> watched;
  const auto deadlineOf = [&](const Connection& connection) {
    return connection.stage == Stage::held ? connection.heldSince + outcomeWait : connection.lastHeard + idle;
  };
  for (;;) {
    const auto now = Clock::now();
    if (resting && now >= *resting) resting.reset();
    const auto page = concludedPage();
    std::vector<Connection> kept;
    for (Connection& connection : open) {
      if (connection.stage == Stage::held && (page || now >= deadlineOf(connection))) {
        answerHeld(connection, page.value_or(unfinishedPage()));
        connection.lastHeard = now;
      }
      if (connection.stage != Stage::held && now >= deadlineOf(connection)) {
        ::close(connection.fd);
      } else {
        kept.push_back(std::move(connection));
      }
    }
    open = std::move(kept);

    std::optional<Clock::time_point> wake = resting;
    for (const Connection& connection : open) {
      const auto due = deadlineOf(connection);
      if (!wake || due < *wake) wake = due;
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
    for (const Connection& connection : open)
      watched.push_back({connection.peerDone ? -1 : connection.fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) {
      char drained[64];
      while (::read(wakeRead_, drained, sizeof drained) > 0) {
      }
      if (stopping_) break;
    }

    const auto heard = Clock::now();
    for (size_t i = 0; i < open.size(); ++i) {
      Connection& connection = open[i];
      if (watched[i + 2].revents == 0) continue;
      connection.lastHeard = heard;
      // A held redirect whose browser gave up is let go; one that sends more still gets its page.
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
          // Redirects waiting for their page go last.
          const auto oldest = std::ranges::min_element(open, {}, [](const Connection& connection) {
            return std::pair(connection.stage == Stage::held, connection.lastHeard);
          });
          ::close(oldest->fd);
          open.erase(oldest);
        }
        open.push_back({.fd = accepted, .received = {}, .lastHeard = heard});
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        // Out of file descriptors (or memory): the connection waits in the backlog meanwhile.
        ++acceptFailures_;
        resting = heard + durationOf(limits_.acceptPauseSeconds);
      }
    }
  }
  const std::string last = concludedPage().value_or(outcomePage({}));
  for (Connection& connection : open) {
    if (connection.stage == Stage::held) answerHeld(connection, last);
    ::close(connection.fd);
  }
}

bool LoopbackServer::receive(Connection& connection) {
  using Stage = Connection::Stage;
  char buffer[4096];
  int drained = 0;
  for (;;) {
    const bool reading = connection.stage == Stage::reading;
    if (!reading && ++drained > kDrainReads) return true;
    const size_t wanted =
        reading ? std::min(sizeof buffer, kReadLimit - connection.received.size()) : sizeof buffer;
    const ssize_t got = ::recv(connection.fd, buffer, wanted, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
      // The peer has finished sending: what came is all there is to judge.
      if (got == 0 && reading && !connection.received.empty()) serve(connection);
      // A held redirect stays for its page: the browser may only have closed its sending half.
      if (got == 0 && connection.stage == Stage::held) {
        connection.peerDone = true;
        return true;
      }
      return false;
    }
    if (!reading) continue;
    connection.received.append(buffer, static_cast<size_t>(got));
    if (headersEnded(connection.received) || connection.received.size() >= kReadLimit) {
      serve(connection);
      if (connection.stage == Stage::reading) return false;
    }
  }
}

void LoopbackServer::serve(Connection& connection) {
  using Stage = Connection::Stage;
  const std::string_view request = withoutLeadingBlankLines(connection.received);
  const std::string_view line = request.substr(0, request.find("\r\n"));
  // Only the request line is judged as text: the headers are only looked through for the host.
  if (line.empty() || !isUtf8(line)) return;

  const auto answer = [&](std::string_view status, std::string_view body) {
    sendAll(connection.fd, reply(status, body));
    ::shutdown(connection.fd, SHUT_WR);
    connection.stage = Stage::answered;
  };
  if (!addressedTo(request, authority_)) return answer("400 Bad Request", "");
  StringMap query = queryOf(targetOf(line));
  if (!query.contains("code") && !query.contains("error")) return answer("404 Not Found", "");
  finish(std::move(query));
  connection.stage = Stage::held;
  connection.heldSince = Clock::now();
  if (const auto page = concludedPage()) answerHeld(connection, *page);
}

void LoopbackServer::answerHeld(Connection& connection, const std::string& page) {
  sendAll(connection.fd, reply("200 OK", page));
  ::shutdown(connection.fd, SHUT_WR);
  connection.stage = Connection::Stage::answered;
}

std::optional<std::string> LoopbackServer::concludedPage() {
  std::lock_guard lock(mutex_);
  return page_;
}

void LoopbackServer::finish(StringMap query) {
  std::lock_guard lock(mutex_);
  if (result_) return;
  result_ = std::move(query);
  answered_.notify_all();
}

void LoopbackServer::conclude(Outcome outcome) {
  std::lock_guard lock(mutex_);
  concludeLocked(outcome);
}

void LoopbackServer::concludeLocked(const Outcome& outcome) {
  if (page_) return;
  page_ = outcomePage(outcome);
  wakeLocked();
}

void LoopbackServer::cancel(const MorviError& reason) {
  std::lock_guard lock(mutex_);
  // Also after a redirect: the sign-in ends whatever that brought.
  concludeLocked({false, reason.message()});
  if (result_) return;
  result_ = reason;
  answered_.notify_all();
}

StringMap LoopbackServer::waitForRedirect(double timeout) {
  const auto deadline = Clock::now() + durationOf(timeout);
  std::unique_lock lock(mutex_);
  if (!answered_.wait_until(lock, deadline, [this] { return result_.has_value(); })) {
    const MorviError timedOut(MorviError::Kind::auth, "Google sign-in timed out. Try again.");
    result_ = timedOut;
    concludeLocked({false, timedOut.message()});
  }
  if (const auto* error = std::get_if<MorviError>(&*result_)) throw *error;
  return std::get<StringMap>(*result_);
}

void LoopbackServer::wakeLocked() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  // A write that finds the pipe full is not repeated: the pipe already holds a wake-up.
  while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void LoopbackServer::stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    {
      std::lock_guard lock(mutex_);
      wakeLocked();
    }
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  for (int* fd : {&listener_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace morvi
