// Every request of a page except "ready": who may ask what, and the requests the model answers
// itself.

#include <memory>
#include <utility>

#include "app/app_model.h"
#include "app/args_reader.h"
#include "core/model/morvi_error.h"
#include "desktop/app_window_controller.h"
#include "desktop/wallpaper_controller.h"
#include "desktop/web_host.h"

namespace morvi {

namespace {

constexpr std::string_view kNotAvailable = "Not available here.";
constexpr std::string_view kUnknown = "Unknown request.";
constexpr std::string_view kSomethingWentWrong = "Something went wrong.";

// Answers a request once, whatever its procedure does afterwards (say, throwing after it replied).
BridgeReply once(BridgeReply reply) {
  auto answered = std::make_shared<bool>(false);
  return [reply = std::move(reply), answered](BridgeAnswer answer) {
    if (*answered) return;
    *answered = true;
    reply(std::move(answer));
  };
}

}  // namespace

void AppModel::addOwnRequests() {
  requests_["getState"] = [](AppModel& app, const Json&, WebHost& from, BridgeReply reply) {
    reply(BridgeAnswer::value(app.stateObject(&from)));
  };
  requests_["cardRects"] = [](AppModel& app, const Json& args, WebHost& from, BridgeReply reply) {
    app.wallpaper().setBlur(from, Args::array(args, "rects"), Args::number(args, "blur", 0),
                            Args::boolean(args, "dark", true));
    reply(BridgeAnswer::value());
  };
  requests_["drawn"] = [](AppModel& app, const Json&, WebHost& from, BridgeReply reply) {
    app.window().pageDrawn(from);
    reply(BridgeAnswer::value());
  };
}

void AppModel::handle(const std::string& op, const Json& args, WebHost& from, BridgeReply reply) {
  reply = once(std::move(reply));
  // Checked before the name: a wallpaper page learns nothing of the other requests.
  if (from.mode() == WebHost::Mode::wallpaper && op != "getState" && op != "cardRects") {
    return reply(BridgeAnswer::failure(std::string(kNotAvailable)));
  }
  const auto request = requests_.find(op);
  if (request == requests_.end()) return reply(BridgeAnswer::failure(std::string(kUnknown)));
  try {
    request->second(*this, args, from, reply);
  } catch (const MorviError& error) {
    reply(BridgeAnswer::failure(error.message()));
  } catch (...) {
    reply(BridgeAnswer::failure(std::string(kSomethingWentWrong)));
  }
}

}  // namespace morvi
