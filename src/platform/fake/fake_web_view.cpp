#include "platform/fake/fake_web_view.h"

#include <string_view>
#include <utility>

namespace morvi::platform {

namespace {

constexpr std::string_view kPushPrefix = "window.__morvi&&window.__morvi.push(";

// The length of the JSON string literal at the start of text; 0 when there is none.
size_t stringLiteralLength(std::string_view text) {
  if (text.empty() || text.front() != '"') return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

std::optional<Json> PageReply::json() const {
  if (!text) return std::nullopt;
  return JsonCodec::parse(*text);
}

void FakeWebView::load(const std::string& uri) {
  uri_ = uri;
  loads_.push_back(uri);
}

void FakeWebView::detach() {
  detached_ = true;
  messageHandler_ = nullptr;
  processEnded_ = nullptr;
}

std::shared_ptr<PageReply> FakeWebView::send(const std::string& bodyJson, bool mainFrame,
                                             std::optional<std::string> frameUri) {
  auto reply = std::make_shared<PageReply>();
  if (!messageHandler_) return reply;
  BridgeMessage message;
  message.body = bodyJson;
  message.mainFrame = mainFrame;
  message.frameUri = frameUri.value_or(uri_);
  message.reply = [reply](const std::string& replyJson) {
    reply->text = replyJson;
    ++reply->count;
  };
  // A copy: the handler may detach the view.
  auto handler = messageHandler_;
  handler(std::move(message));
  return reply;
}

void FakeWebView::endProcess() {
  if (!processEnded_) return;
  auto handler = processEnded_;
  handler();
}

std::vector<PushedEvent> FakeWebView::pushes() const {
  std::vector<PushedEvent> events;
  for (const std::string_view script : scripts_) {
    if (!script.starts_with(kPushPrefix) || !script.ends_with(")")) continue;
    const std::string_view inner = script.substr(kPushPrefix.size(), script.size() - kPushPrefix.size() - 1);
    const size_t nameLength = stringLiteralLength(inner);
    if (nameLength == 0 || nameLength >= inner.size() || inner[nameLength] != ',') continue;
    const auto name = JsonCodec::parse(inner.substr(0, nameLength));
    if (!name || !name->is_string()) continue;
    events.push_back(PushedEvent{name->get<std::string>(), std::string(inner.substr(nameLength + 1))});
  }
  return events;
}

}  // namespace morvi::platform
