#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/gtk_key_click_order.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/web_view.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace morvi::platform {

// A WebKitGTK view on the shared context: transparent, kept inside the private scheme, with the
// "morvi" message handler whose replies resolve the page's promise. A reply reaches only the page
// that asked: one given after that page reloaded, navigated or went, or after the view was
// detached or destroyed, is dropped. Main thread only.
class GtkWebView : public WebView {
 public:
  explicit GtkWebView(GtkWebContext& context);
  ~GtkWebView() override;

  GtkWebView(const GtkWebView&) = delete;
  GtkWebView& operator=(const GtkWebView&) = delete;

  void load(const std::string& uri) override;
  std::string uri() const override;
  void evaluate(const std::string& script) override;
  void onMessage(std::function<void(BridgeMessage)> handler) override;
  void onProcessEnded(std::function<void()> handler) override;
  // Stops messages and the process-ended callback. The navigation guards stay: a detached view
  // still never leaves the private scheme.
  void detach() override;

  GtkWidget* widget() const;
  WebKitWebView* view() const { return view_; }

  // Whether a view may go to this address: only the private scheme.
  static bool allowedAddress(const char* uri);

 private:
  struct Signals;

  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  unsigned long messageSignal_ = 0;
  unsigned long processSignal_ = 0;
  unsigned long loadSignal_ = 0;
  // Counts the pages the view has shown; a reply remembers the page it belongs to. None once
  // detached.
  std::shared_ptr<unsigned long> page_ = std::make_shared<unsigned long>(0);
  std::function<void(BridgeMessage)> messageHandler_;
  std::function<void()> processEnded_;
  bool detached_ = false;
  std::unique_ptr<GtkKeyClickOrder> keyClickOrder_;
};

}  // namespace morvi::platform
