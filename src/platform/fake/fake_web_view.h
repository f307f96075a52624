#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/json_codec.h"
#include "platform/web_view.h"

namespace morvi::platform {

// What the native side answered to one simulated page message.
struct PageReply {
  std::optional<std::string> text;  // the latest reply's JSON text
  int count = 0;                    // how many times it was answered (once is right)

  // The reply parsed; none before it came or when it is not JSON.
  std::optional<Json> json() const;
};

// One event pushed to the page through window.__morvi.push.
struct PushedEvent {
  std::string event;
  std::string json;
};

// A web view without a page: it records what the native side does to it and lets a test play the
// page's part.
class FakeWebView : public WebView {
 public:
  void load(const std::string& uri) override;
  std::string uri() const override { return uri_; }
  void evaluate(const std::string& script) override { scripts_.push_back(script); }
  void onMessage(std::function<void(BridgeMessage)> handler) override {
    messageHandler_ = std::move(handler);
  }
  void onProcessEnded(std::function<void()> handler) override { processEnded_ = std::move(handler); }
  void detach() override;

  // Posts a message as the page would; the reply lands in the returned record, now or once the
  // native side answers. The frame's address defaults to the view's own.
  std::shared_ptr<PageReply> send(const std::string& bodyJson, bool mainFrame = true,
                                  std::optional<std::string> frameUri = std::nullopt);
  // The page's content process died.
  void endProcess();

  const std::vector<std::string>& loads() const { return loads_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  // The scripts that pushed an event, decoded, in order.
  std::vector<PushedEvent> pushes() const;
  void clearScripts() { scripts_.clear(); }
  bool detached() const { return detached_; }

 private:
  std::string uri_;
  std::vector<std::string> loads_;
  std::vector<std::string> scripts_;
  std::function<void(BridgeMessage)> messageHandler_;
  std::function<void()> processEnded_;
  bool detached_ = false;
};

}  // namespace morvi::platform
