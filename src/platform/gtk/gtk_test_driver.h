#pragma once

#include <memory>

typedef struct _GIOChannel GIOChannel;

namespace morvi::platform {

// Lets an end-to-end test drive the program's own pages: it runs scripts in the application
// window's page or a wallpaper page and answers with their results. Off unless the test that
// started the program handed it one end of a socket pair: $MORVI_TEST_DRIVER_FD names the
// inherited descriptor. Nothing else can reach it: no address, no file, no port.
//
// One request per line, {"id": 1, "page": "app" or "wallpaper", "script": "..."}; the script is the
// body of an async function. One answer per line, {"id": 1, "ok": true, "value": <returned value
// as JSON, null when undefined>} or {"id": 1, "ok": false, "error": "..."}.
class GtkTestDriver {
 public:
  // The driver when the variable names an open socket; none otherwise.
  static std::unique_ptr<GtkTestDriver> startIfAsked();
  ~GtkTestDriver();

  GtkTestDriver(const GtkTestDriver&) = delete;
  GtkTestDriver& operator=(const GtkTestDriver&) = delete;

 private:
  struct Signals;

  explicit GtkTestDriver(int fd);
  void readRequests();
  void answer(const std::string& line);

  GIOChannel* channel_ = nullptr;
  unsigned watch_ = 0;
};

}  // namespace morvi::platform
