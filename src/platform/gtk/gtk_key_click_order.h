#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <tuple>
#include <vector>

#include <gdk/gdk.h>

typedef struct _WebKitWebView WebKitWebView;

namespace morvi::platform {

// Keeps a click behind the keys typed before it. WebKit sends a key to the page only once the page
// took the one before, while clicks travel apart: when the page lags, the keys wait and a click
// into another field overtakes them, so the letters typed just before it land in the new field.
// Here every key press the view receives is counted, a script at the start of each page counts
// the key downs the page receives, and a button press (with every key and pointer event after it)
// is held until the page has received every key pressed before it, or at most kLongestHoldMs.
// Main thread only.
class GtkKeyClickOrder {
 public:
  static constexpr unsigned kLongestHoldMs = 2000;

  explicit GtkKeyClickOrder(WebKitWebView* view);
  ~GtkKeyClickOrder();

  GtkKeyClickOrder(const GtkKeyClickOrder&) = delete;
  GtkKeyClickOrder& operator=(const GtkKeyClickOrder&) = delete;

 private:
  struct Signals;

  // True for a key that already went through once (WebKit handing back one the page left).
  bool returning(const GdkEventKey& key);
  void hold(GdkEvent* event);
  void askThePage();
  void pageCounted(int64_t keys);
  void release();

  WebKitWebView* view_;
  int64_t keysSent_ = 0;
  // What the page said it had received when last asked.
  int64_t keysSeen_ = 0;
  // The keys the page must have received before the held events may go.
  int64_t keysBefore_ = 0;
  std::vector<GdkEvent*> held_;
  using KeySeen = std::tuple<GdkEventType, guint32, guint16>;
  // A key comes back only once the page has taken it: from a page that lags, many keys after it
  // was typed. One forgotten too soon counts twice, and every later click waits out its longest
  // hold for a key the page never gets. This covers over a minute of a fast typist's keys.
  static constexpr size_t kKeysRemembered = 4096;
  std::deque<KeySeen> keysPassed_;
  unsigned holdTimer_ = 0;
  bool asking_ = false;
  bool releasing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morvi::platform
