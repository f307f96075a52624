#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Plays the browser at the end of a sign-in: plain sockets to the loopback server, so a test can
// send exactly the bytes it wants, including requests no HTTP library would form.
namespace morvi::test::browser {

// A socket connected to 127.0.0.1:port, closed with the object.
class Connection {
 public:
  explicit Connection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the loopback server");
    }
    // A server that never closes fails the test instead of hanging it.
    const timeval limit{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) throw std::runtime_error("cannot send to the loopback server");
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
  }

  // Reads until the server closes the connection (a reset ends it too).
  std::string receiveAll() {
    std::string reply;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0) {
        reply.append(buffer, static_cast<size_t>(got));
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        throw std::runtime_error("the loopback server kept the connection open");
      } else {
        return reply;
      }
    }
  }

  // Sends the bytes, then reads until the server closes the connection.
  std::string exchange(std::string_view bytes) {
    send(bytes);
    return receiveAll();
  }

 private:
  int fd_;
};

// The Host header a browser sends to the loopback server.
inline std::string hostHeader(uint16_t port) {
  return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// One request with the given request line, as a browser sends it; the whole reply.
inline std::string request(uint16_t port, std::string_view requestLine) {
  Connection connection(port);
  return connection.exchange(std::string(requestLine) + "\r\n" + hostHeader(port) +
                             "Accept: text/html\r\n\r\n");
}

inline std::string get(uint16_t port, std::string_view target) {
  return request(port, "GET " + std::string(target) + " HTTP/1.1");
}

inline std::string percentDecode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The items of a query or form body in order, names and values decoded.
inline std::vector<std::pair<std::string, std::string>> items(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> list;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const size_t equals = item.find('=');
    list.emplace_back(percentDecode(item.substr(0, equals)),
                      equals == std::string_view::npos ? "" : percentDecode(item.substr(equals + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return list;
}

}  // namespace morvi::test::browser
