#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_model.h"
#include "app/args_reader.h"
#include "app/requests/request_support.h"
#include "core/engine/connector_registry.h"
#include "core/engine/engine.h"
#include "core/model/morvi_error.h"
#include "core/model/provider.h"
#include "core/model/query.h"
#include "core/support/text.h"
#include "desktop/app_window_controller.h"
#include "desktop/system_monitor.h"

namespace morvi {
namespace {

constexpr size_t kMaxFetchQueries = 40;
constexpr size_t kMaxProjectNameCharacters = 60;

[[noreturn]] void rejectInvalid(const char* message) {
  throw MorviError(MorviError::Kind::invalid, message);
}

// The provider a connect request names; it must be one this build can connect.
Provider providerOf(AppModel& app, const Json& args) {
  const auto provider = providerFromId(Args::text(args, "provider"));
  if (!provider || app.connectors().get(*provider) == nullptr) rejectInvalid("Unknown source.");
  return *provider;
}

// Decodes an array member (missing: empty) element by element; any element that does not decode,
// or a member that is not an array, refuses the whole request.
template <typename T>
std::vector<T> decodeList(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return {};
  const Json& list = args.at(key);
  if (!list.is_array()) rejectInvalid("Bad request.");
  std::vector<T> items;
  items.reserve(list.size());
  try {
    for (const auto& item : list) items.push_back(T::fromJson(item));
  } catch (const std::exception&) {
    rejectInvalid("Bad request.");
  }
  return items;
}

// What the page learns of a source: never its secrets reference nor the connector's metadata.
Json sourceObject(const SourceRecord& source) {
  return Json{{"id", source.id},
              {"provider", std::string(providerId(source.provider))},
              {"account", source.account},
              {"meta", Json::object()}};
}

Json projectsArray(const std::vector<RemoteProject>& projects) {
  try {
    Json list = Json::array();
    for (const auto& project : projects) list.push_back(Requests::plain(project.toJson()));
    return list;
  } catch (const std::exception&) {
    return nullptr;
  }
}

Json pendingObject(const Engine::Pending& pending) {
  return Json{{"source", sourceObject(pending.source)},
              {"projects", projectsArray(pending.projects)},
              {"note", pending.note},
              {"listNote", pending.listNote}};
}

Json resultsObject(const std::map<std::string, QueryResult>& results) {
  try {
    Json object = Json::object();
    for (const auto& [key, result] : results) object[key] = Requests::plain(result.toJson());
    return object;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Hands a sign-in address to the browser. The engine calls it from a worker; the desktop is only
// asked from the main thread. The asking page gets the address to copy while the sign-in waits,
// and whether a browser was started: one may start and then fail. The address carries the
// sign-in's state, so it is never logged.
Engine::OpenURL signInOpener(AppModel& app, WebHost& from) {
  platform::Platform& platform = app.platform();
  return [&platform, &from, host = from.lifetime()](const std::string& address) {
    platform.main.post([&platform, &from, host, address] {
      const bool opened = platform.shell.openUri(address);
      if (!host.lock()) return;
      from.push("signInAddress", JsonCodec::dumpCompact(Json{{"address", address}, {"opened", opened}}));
    });
  };
}

void connectKey(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  Provider provider;
  try {
    provider = providerOf(app, args);
  } catch (...) {
    return reply(Requests::failureOf(std::current_exception()));
  }
  Requests::await<Engine::Pending>(
      app,
      [engine = app.engine().shared_from_this(), provider, fields = Args::texts(args, "fields")] {
        return engine->connect(provider, fields);
      },
      [&app](Engine::Pending& pending) {
        app.pushState();
        return pendingObject(pending);
      },
      std::move(reply));
}

void connectGoogle(AppModel& app, const Json& args, WebHost& from, BridgeReply reply) {
  Provider provider;
  const ProviderInfo* info = nullptr;
  try {
    provider = providerOf(app, args);
    info = &app.connectors().get(provider)->info();
    if (!signsInWithGoogle(info->connect)) rejectInvalid("Unknown source.");
  } catch (...) {
    return reply(Requests::failureOf(std::current_exception()));
  }
  std::function<Engine::Pending()> flow;
  auto engine = app.engine().shared_from_this();
  auto open = signInOpener(app, from);
  if (info->connect == ConnectKind::googleSignIn) {
    flow = [engine, provider, scopes = info->signInScopes, fields = Args::texts(args, "fields"), open] {
      return engine->connectGoogleScoped(provider, scopes, fields, open);
    };
  } else if (info->connect == ConnectKind::googleChannel) {
    flow = [engine, provider, open] { return engine->connectGoogleChannel(provider, open); };
  } else {
    flow = [engine, provider, account = Args::optionalText(args, "account"), open] {
      return engine->connectGoogle(provider, account, open);
    };
  }
  Requests::await<Engine::Pending>(
      app, std::move(flow),
      [&app](Engine::Pending& pending) {
        // The browser had the focus for the sign-in; the user continues with the project picker.
        app.window().show(std::nullopt);
        app.pushState();
        return pendingObject(pending);
      },
      std::move(reply));
}

// The user stopped waiting for the browser: the sign-in under way ends and nothing of it is kept.
Json stopSignIn(AppModel& app, const Json&, WebHost&) {
  app.engine().stopGoogleSignIns();
  return nullptr;
}

void connectLocal(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  Provider provider;
  try {
    provider = providerOf(app, args);
  } catch (...) {
    return reply(Requests::failureOf(std::current_exception()));
  }
  Requests::await<SourceRecord>(
      app, [engine = app.engine().shared_from_this(), provider] { return engine->connectLocal(provider); },
      [&app](SourceRecord& source) {
        app.system().watchUsageFolders();
        app.pushState();
        return Json{{"source", sourceObject(source)}};
      },
      std::move(reply));
}

void listProjects(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  Requests::await<ProjectListing>(
      app,
      [engine = app.engine().shared_from_this(), sourceId = Args::text(args, "sourceId")] {
        return engine->listProjects(sourceId);
      },
      [](ProjectListing& listing) {
        return Json{{"projects", projectsArray(listing.projects)}, {"listNote", listing.note}};
      },
      std::move(reply));
}

void setProjects(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  std::vector<RemoteProject> selection;
  try {
    selection = decodeList<RemoteProject>(args, "selection");
  } catch (...) {
    return reply(Requests::failureOf(std::current_exception()));
  }
  Requests::await(
      app,
      [engine = app.engine().shared_from_this(), sourceId = Args::text(args, "sourceId"),
       selection = std::move(selection),
       names = Args::texts(args, "names")] { engine->setProjects(sourceId, selection, names); },
      [&app]() -> Json {
        app.pushState();
        app.refreshIcons();
        return nullptr;
      },
      std::move(reply));
}

bool isHexColor(const std::string& text) {
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

Json updateProject(AppModel& app, const Json& args, WebHost&) {
  const auto name = Args::optionalText(args, "name");
  const auto color = Args::optionalText(args, "color");
  app.store().updateProject(Args::text(args, "id"), [&](ProjectRecord& project) {
    if (name && !name->empty()) project.name = Text::firstCharacters(*name, kMaxProjectNameCharacters);
    if (color && isHexColor(*color)) project.color = *color;
  });
  app.pushState();
  return nullptr;
}

Json updateSource(AppModel& app, const Json& args, WebHost&) {
  const auto minutes = Args::optionalInteger(args, "refreshMinutes");
  app.store().updateSource(Args::text(args, "id"), [&](SourceRecord& source) {
    source.refreshMinutes = minutes && *minutes > 0 ? minutes : std::nullopt;
  });
  app.settingsChanged(false);
  return nullptr;
}

void removeSource(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  Requests::await(
      app,
      [engine = app.engine().shared_from_this(), id = Args::text(args, "id")] { engine->removeSource(id); },
      [&app]() -> Json {
        app.pushState();
        return nullptr;
      },
      std::move(reply));
}

Json refreshNow(AppModel& app, const Json& args, WebHost&) {
  app.refreshNow("manual", Args::optionalText(args, "sourceId"));
  return nullptr;
}

void fetch(AppModel& app, const Json& args, WebHost&, BridgeReply reply) {
  std::vector<Query> queries;
  try {
    queries = decodeList<Query>(args, "queries");
  } catch (...) {
    return reply(Requests::failureOf(std::current_exception()));
  }
  if (queries.size() > kMaxFetchQueries) queries.resize(kMaxFetchQueries);
  Requests::await<std::map<std::string, QueryResult>>(
      app,
      [engine = app.engine().shared_from_this(), queries = std::move(queries)] {
        return engine->fetch(queries);
      },
      [](std::map<std::string, QueryResult>& results) {
        return Json{{"results", resultsObject(results)}};
      },
      std::move(reply));
}

}  // namespace

void addSourceRequests(BridgeRequests& table) {
  table["connectKey"] = connectKey;
  table["connectGoogle"] = connectGoogle;
  table["stopSignIn"] = Requests::immediate(stopSignIn);
  table["connectLocal"] = connectLocal;
  table["listProjects"] = listProjects;
  table["setProjects"] = setProjects;
  table["updateProject"] = Requests::immediate(updateProject);
  table["updateSource"] = Requests::immediate(updateSource);
  table["removeSource"] = removeSource;
  table["refreshNow"] = Requests::immediate(refreshNow);
  table["fetch"] = fetch;
}

}  // namespace morvi
