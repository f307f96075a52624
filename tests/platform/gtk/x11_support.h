#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace morvi::test {

// What the X server knows of windows, and the desktop state a test sets up on its own server.

// The X window of a toplevel widget.
unsigned long xid(GtkWidget* toplevel);
// The names of the atoms in an ATOM-list property of a window (the root window when 0).
std::vector<std::string> atomNames(unsigned long window, const char* property);
// The window list in an X property of the root window (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> rootWindowList(const char* property);
// The window's place on the root window and its size.
platform::Rect rootGeometry(unsigned long window);
// The smallest size the window asks the window manager for; none when it asks for none.
std::optional<std::pair<int, int>> minimumSize(unsigned long window);
// How many rectangles make up the window's input shape (0: it takes no clicks).
int inputShapeRectangles(unsigned long window);
// How many rectangles make up the window's shape on screen (0: nothing of it shows).
int boundingShapeRectangles(unsigned long window);
// The window that has the keyboard focus (None, or PointerRoot, when no window has it).
unsigned long inputFocus();
// The colours (0xRRGGBB) the screen shows now at these points, read from the root window as the
// server composes it (a window shaped to nothing shows what lies beneath it).
std::vector<unsigned> screenColours(const std::vector<std::pair<int, int>>& points);

// Records what the screen shows at some points, as fast as the X server answers, on a thread and
// connection of its own, so the main loop turns as it would without it. A frame (the points'
// colours as 0xRRGGBB) is kept when it differs from the one before.
class ScreenRecorder {
 public:
  explicit ScreenRecorder(std::vector<std::pair<int, int>> points);
  ~ScreenRecorder();

  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  // Ends the recording; the frames recorded.
  const std::vector<std::vector<unsigned>>& stop();
  const std::vector<std::pair<int, int>>& points() const { return points_; }

 private:
  void record();

  std::vector<std::pair<int, int>> points_;
  std::vector<std::vector<unsigned>> frames_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Watches the root window's properties, so the main loop wakes when another client changes them.
void watchRootProperties();
// Sets a desktop picture the way desktop programs do (_XROOTPMAP_ID, and the root window's
// background, which the screen shows where no window is): a diagonal gradient from `from` to `to`
// (0xRRGGBB) over the whole screen. The pixmap lives as long as the connection.
void setRootPixmap(unsigned from, unsigned to);
// Gives the first RandR output this EDID; false when the server refuses.
bool setFirstOutputEdid(const std::string& edid);

}  // namespace morvi::test
