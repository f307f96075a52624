// Morvilane: business metrics as dashboards on the desktop.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_info.h"
#include "app/app_model.h"
#include "connectors/connectors.h"
#include "core/google/google_oauth.h"
#include "core/support/log.h"
#include "core/support/quit_deadline.h"
#include "desktop/app_window_controller.h"
#include "desktop/updater.h"
#include "platform/gtk/gtk_backend.h"
#include "program_connectors.h"

namespace {

using namespace morvi;

// How long a quit waits for the work in flight before the program ends without it.
constexpr std::chrono::seconds kQuitGrace{3};

// The build's facts and interface: $MORVI_SHARE_DIR when set and not empty (a build tree run by
// the tests), else the installed share/morvilane beside the program.
std::filesystem::path shareFolder() {
  const char* folder = std::getenv("MORVI_SHARE_DIR");
  if (folder && *folder) return folder;
  return AppInfo::installedShareFolder();
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first, so it goes last: it bounds the whole way out, the platform's included.
  QuitDeadline deadline(kQuitGrace);
  platform::GtkBackend backend;
  // Declared after the backend: it goes first, while the platform it uses still stands.
  std::unique_ptr<AppModel> model;
  bool failed = false;

  const auto launch = [&](platform::Platform& platform) {
    const std::filesystem::path share = shareFolder();
    // The mark is found there whether or not the program was installed into the icon theme.
    platform.statusItem.setIconFolder((share / "icons").string());
    AppInfo info = AppInfo::load(share);
    GoogleOAuth::setBundled({.id = info.googleClientId, .secret = info.googleClientSecret});
    const std::string version = info.version;
    const std::string build = info.build;
    try {
      model = std::make_unique<AppModel>(AppModel::Parts{.platform = platform,
                                                         .info = std::move(info),
                                                         .connectors = programConnectors(),
                                                         .localLogsAvailable = Connectors::localLogsAvailable,
                                                         .logRoots = Connectors::logRoots});
    } catch (const std::exception&) {
      platform.dialogs.alert("Morvilane could not open its data folder",
                             "Check that your home folder has free space and try again.");
      failed = true;
      backend.quit();
      return;
    }
    model->start();
    model->updater().start();
    Log::info("launched " + version + " (" + build + "), " + std::to_string(platform.screens.list().size()) +
              " display(s)");
  };
  const auto reopen = [&model] {
    if (model) model->window().show(std::nullopt);
  };

  // The model stops while the program still holds its name, so a launch meanwhile hands itself over
  // instead of starting beside it on the same data folder.
  const auto quit = [&] {
    deadline.start();
    model.reset();
  };

  const int status = backend.run(argc, argv, launch, reopen, quit);
  return failed ? EXIT_FAILURE : status;
}
