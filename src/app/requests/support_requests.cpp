#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_model.h"
#include "app/args_reader.h"
#include "app/diagnostics.h"
#include "app/requests/request_support.h"
#include "core/model/morvi_error.h"
#include "core/services/help_desk.h"
#include "core/services/system_info.h"
#include "core/support/http_address.h"
#include "desktop/app_window_controller.h"
#include "desktop/updater.h"

namespace morvi {
namespace {

// The maker's web site: the only place "openExternal" goes.
constexpr std::string_view makerHost = MORVI_MAKER_HOST;

HelpDesk::Meta supportMeta(AppModel& app) {
  std::vector<std::string> providers;
  for (const auto& source : app.store().sources()) providers.emplace_back(providerId(source.provider));
  const auto screens = static_cast<int64_t>(app.platform().screens.list().size());
  return HelpDesk::meta(app.info().version, providers, screens, HelpDesk::System::current(),
                        SystemInfo::localeIdentifier());
}

Json supportMetaRequest(AppModel& app, const Json&, WebHost&) {
  try {
    return supportMeta(app).toJson();
  } catch (const std::exception&) {
    return nullptr;
  }
}

void supportSend(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  std::optional<HelpDesk::Meta> meta;
  if (Args::boolean(args, "includeMeta", false)) meta = supportMeta(app);
  Requests::await<std::string>(
      app,
      [email = Args::text(args, "email"), topic = Args::text(args, "topic"),
       message = Args::text(args, "message"),
       meta = std::move(meta)] { return HelpDesk::send(email, topic, message, meta); },
      [](std::string& ticket) {
        return Json{{"ticket", ticket}};
      },
      std::move(reply));
}

void exportDiagnostics(AppModel& app, const Json&, WebHost&, BridgeReply reply) {
  Diagnostics::exportReport(app, [reply = std::move(reply)](bool saved) {
    reply(BridgeAnswer::value(Json{{"saved", saved}}));
  });
}

// A provider's own page for the project, when its connector offers one over https.
Json openInSource(AppModel& app, const Json& args, WebHost&) {
  const std::string projectId = Args::text(args, "projectId");
  const auto projects = app.store().projects();
  const auto project = std::find_if(projects.begin(), projects.end(), [&](const ProjectRecord& candidate) {
    return candidate.id == projectId;
  });
  if (project == projects.end()) return nullptr;
  const auto sources = app.store().sources();
  const auto source = std::find_if(sources.begin(), sources.end(), [&](const SourceRecord& candidate) {
    return candidate.id == project->sourceId;
  });
  if (source == sources.end()) return nullptr;
  const Connector* connector = app.connectors().get(source->provider);
  if (connector == nullptr) return nullptr;
  std::optional<std::string> link;
  try {
    link = connector->dashboardURL(*project, *source);
  } catch (const std::exception&) {
    // A link that cannot be made is a link not offered.
  }
  if (!link) return nullptr;
  const auto address = HTTPAddress::parse(*link);
  if (address && address->scheme == "https") app.platform().shell.openUri(*link);
  return nullptr;
}

Json openExternal(AppModel& app, const Json& args, WebHost&) {
  const std::string url = Args::text(args, "url");
  const auto address = HTTPAddress::parse(url);
  if (!address || address->scheme != "https" || !address->host || *address->host != makerHost) {
    throw MorviError(MorviError::Kind::invalid, "That link is not allowed.");
  }
  app.platform().shell.openUri(url);
  return nullptr;
}

Json checkForUpdates(AppModel& app, const Json&, WebHost&) {
  app.updater().check();
  app.pushState();
  return nullptr;
}

// The page's own close button asks as the window's frame does; "discard" is the page's answer
// once its user chose to discard the edits.
Json closeWindow(AppModel& app, const Json& args, WebHost&) {
  if (Args::boolean(args, "discard", false)) {
    app.window().close();
  } else {
    app.window().requestClose();
  }
  return nullptr;
}

Json quit(AppModel& app, const Json& args, WebHost&) {
  if (Args::boolean(args, "discard", false)) {
    app.window().quit();
  } else {
    app.quit();
  }
  return nullptr;
}

Json unsavedEdits(AppModel& app, const Json& args, WebHost& from) {
  app.window().setUnsavedEdits(from, Args::boolean(args, "unsaved", false));
  return nullptr;
}

Json closeQuestionTaken(AppModel& app, const Json&, WebHost& from) {
  app.window().closeQuestionTaken(from);
  return nullptr;
}

Json dragWindow(AppModel& app, const Json&, WebHost&) {
  app.window().startDrag();
  return nullptr;
}

Json zoomWindow(AppModel& app, const Json&, WebHost&) {
  if (app.window().isOpen()) app.window().zoom();
  return nullptr;
}

Json revealDesktop(AppModel& app, const Json&, WebHost&) {
  app.revealDesktop();
  return nullptr;
}

}  // namespace

void addSupportRequests(BridgeRequests& table) {
  table["supportMeta"] = Requests::immediate(supportMetaRequest);
  table["supportSend"] = supportSend;
  table["exportDiagnostics"] = exportDiagnostics;
  table["openInSource"] = Requests::immediate(openInSource);
  table["openExternal"] = Requests::immediate(openExternal);
  table["checkForUpdates"] = Requests::immediate(checkForUpdates);
  table["closeWindow"] = Requests::immediate(closeWindow);
  table["quit"] = Requests::immediate(quit);
  table["unsavedEdits"] = Requests::immediate(unsavedEdits);
  table["closeQuestionTaken"] = Requests::immediate(closeQuestionTaken);
  table["dragWindow"] = Requests::immediate(dragWindow);
  table["zoomWindow"] = Requests::immediate(zoomWindow);
  table["revealDesktop"] = Requests::immediate(revealDesktop);
}

}  // namespace morvi
