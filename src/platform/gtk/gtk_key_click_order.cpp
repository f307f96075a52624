#include "platform/gtk/gtk_key_click_order.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

namespace morvi::platform {
namespace {

// Capturing at the window before any listener of the page, so the page cannot hide a key from it.
constexpr const char* kCounter =
    "addEventListener('keydown', () => { window.__morviKeysSeen = (window.__morviKeysSeen || 0) + 1; }, true);";
constexpr const char* kAskCount = "window.__morviKeysSeen || 0";

// How often the page is asked while a click waits.
constexpr unsigned kAskEveryMs = 5;

bool isPointerPress(const GdkEvent* event) {
  const GdkEventType type = event->type;
  return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS;
}

}  // namespace

struct GtkKeyClickOrder::Signals {
  // Keys typed after a held click wait behind it. A key the page did not take comes back: WebKit
  // hands it to GTK again for the window's shortcuts and expects to see it next, so it always
  // passes, and counts once.
  static gboolean key(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkKeyClickOrder*>(data);
    if (self->returning(event->key)) return FALSE;
    if (!self->releasing_ && !self->held_.empty()) {
      self->hold(event);
      return TRUE;
    }
    if (event->type == GDK_KEY_PRESS) ++self->keysSent_;
    return FALSE;
  }

  // Presses and releases, the scroll wheel included, keep their order behind a held press.
  static gboolean pointer(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkKeyClickOrder*>(data);
    if (self->releasing_) return FALSE;
    const bool waiting = !self->held_.empty();
    if (!waiting && !(isPointerPress(event) && self->keysSent_ > self->keysSeen_)) return FALSE;
    self->hold(event);
    return TRUE;
  }

  // Work that may outlive the object checks that it is still there.
  struct Owner {
    std::shared_ptr<bool> alive;
    GtkKeyClickOrder* self;
  };

  static void counted(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Owner> owner(static_cast<Owner*>(data));
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    const int64_t keys = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : -1;
    if (value) g_object_unref(value);
    if (*owner->alive) owner->self->pageCounted(keys);
  }

  static gboolean askAgain(gpointer data) {
    auto* owner = static_cast<Owner*>(data);
    if (*owner->alive) owner->self->askThePage();
    return G_SOURCE_REMOVE;
  }

  static void dropOwner(gpointer data) { delete static_cast<Owner*>(data); }

  static gboolean holdEnded(gpointer data) {
    auto* self = static_cast<GtkKeyClickOrder*>(data);
    self->holdTimer_ = 0;
    self->release();
    return G_SOURCE_REMOVE;
  }

  // A new page counts from nothing.
  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkKeyClickOrder*>(data);
    self->keysSent_ = 0;
    self->keysSeen_ = 0;
  }
};

GtkKeyClickOrder::GtkKeyClickOrder(WebKitWebView* view) : view_(view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  WebKitUserScript* counter =
      webkit_user_script_new(kCounter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, counter);
  webkit_user_script_unref(counter);
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect(view_, signal, G_CALLBACK(&Signals::key), this);
  }
  for (const char* signal : {"button-press-event", "button-release-event", "scroll-event"}) {
    g_signal_connect(view_, signal, G_CALLBACK(&Signals::pointer), this);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Signals::loadChanged), this);
}

GtkKeyClickOrder::~GtkKeyClickOrder() {
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(view_, this);
  if (holdTimer_ != 0) g_source_remove(holdTimer_);
  for (GdkEvent* event : held_) gdk_event_free(event);
}

bool GtkKeyClickOrder::returning(const GdkEventKey& key) {
  const KeySeen seen{key.type, key.time, key.hardware_keycode};
  if (std::find(keysPassed_.begin(), keysPassed_.end(), seen) != keysPassed_.end()) return true;
  // Only a held key comes twice on purpose: remember it when it is let through, not when held.
  if (!releasing_ && !held_.empty()) return false;
  keysPassed_.push_back(seen);
  if (keysPassed_.size() > kKeysRemembered) keysPassed_.pop_front();
  return false;
}

void GtkKeyClickOrder::hold(GdkEvent* event) {
  const bool first = held_.empty();
  if (first) {
    keysBefore_ = keysSent_;
    holdTimer_ = g_timeout_add(kLongestHoldMs, &Signals::holdEnded, this);
  }
  held_.push_back(gdk_event_copy(event));
  // Only once the event is held: the page is asked only while something waits for its answer.
  if (first) askThePage();
}

void GtkKeyClickOrder::askThePage() {
  if (asking_ || held_.empty()) return;
  asking_ = true;
  webkit_web_view_evaluate_javascript(view_, kAskCount, -1, nullptr, nullptr, nullptr, &Signals::counted,
                                      new Signals::Owner{alive_, this});
}

void GtkKeyClickOrder::pageCounted(int64_t keys) {
  asking_ = false;
  keysSeen_ = keys;
  if (held_.empty()) return;
  if (keys >= keysBefore_) {
    release();
    return;
  }
  g_timeout_add_full(G_PRIORITY_DEFAULT, kAskEveryMs, &Signals::askAgain, new Signals::Owner{alive_, this},
                     &Signals::dropOwner);
}

void GtkKeyClickOrder::release() {
  if (holdTimer_ != 0) {
    g_source_remove(holdTimer_);
    holdTimer_ = 0;
  }
  std::vector<GdkEvent*> events;
  events.swap(held_);
  releasing_ = true;
  for (GdkEvent* event : events) {
    gtk_widget_event(GTK_WIDGET(view_), event);
    gdk_event_free(event);
  }
  releasing_ = false;
}

}  // namespace morvi::platform
