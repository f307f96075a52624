#pragma once

#include <array>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace morvi::test {

// The requests clients send to the window manager (client messages to the root window), seen as a
// window manager sees them, from the moment this object exists. It listens on a connection of its
// own and never redirects anything, so windows of other tests on the display are not affected.
class RootMessages {
 public:
  struct Message {
    unsigned long window = 0;
    std::array<long, 5> data{};
  };

  RootMessages();
  ~RootMessages();
  RootMessages(const RootMessages&) = delete;
  RootMessages& operator=(const RootMessages&) = delete;

  // The next message of this type (an atom name such as "_NET_WM_STATE"), turning the GLib main
  // loop while waiting; none when none came within the limit. Messages of other types are dropped.
  std::optional<Message> next(const std::string& type, double limitSeconds = 10);
  // The same about one window only: the windows of tests running beside this one on the display
  // send the same requests.
  std::optional<Message> next(const std::string& type, unsigned long window, double limitSeconds = 10);

 private:
  Display* display_ = nullptr;
};

// The name of an atom carried in a message; empty when the server knows none by that number.
std::string atomName(long atom);

// Sets a 32-bit CARDINAL property of the root window, as a window manager does; removes it when
// `value` is none.
void setRootCardinal(const char* property, std::optional<long> value);

}  // namespace morvi::test
