#pragma once

#include <functional>
#include <map>
#include <string>

namespace morvi::platform {

// One message the page posted to the "morvi" handler. `body` is the posted value as JSON text, or
// empty when it could not be converted. `reply` must be called exactly once, on the main thread,
// with the reply's JSON text; the page's promise resolves with that value.
struct BridgeMessage {
  std::string body;
  bool mainFrame = true;
  std::string frameUri;  // the address of the frame that posted it
  // Answers with a JSON text. The page's promise resolves to the value it encodes, or to the text
  // itself when the message asked for that with `reply: "text"`: a page parses a large reply with
  // JSON.parse several times faster than WebKit turns it into a value and carries it over.
  std::function<void(const std::string& replyJson)> reply;
};

// A web view that shows the dashboard interface. Main thread only.
class WebView {
 public:
  virtual ~WebView() = default;

  virtual void load(const std::string& uri) = 0;
  // The address now shown; empty before the first load.
  virtual std::string uri() const = 0;
  // Runs a script in the page without waiting for its result.
  virtual void evaluate(const std::string& script) = 0;
  virtual void onMessage(std::function<void(BridgeMessage)> handler) = 0;
  // The page's content process ended (crash or kill).
  virtual void onProcessEnded(std::function<void()> handler) = 0;
  // Stops delivering messages and callbacks; the view stays until its window goes.
  virtual void detach() = 0;
};

// The answer to one request of the private scheme.
struct SchemeResponse {
  enum class Failure { none, badAddress, noPermission };

  Failure failure = Failure::none;  // when set, the request fails without a response
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Serves the private scheme to every web view; called on the main thread with the full address.
using SchemeHandler = std::function<SchemeResponse(const std::string& uri)>;

}  // namespace morvi::platform
