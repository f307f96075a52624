/*
 * Drives GTK and WebKit from plain synchronous test code by turning the default GLib main context
 * until an awaited result has come. Script calls and page loads each start an asynchronous WebKit
 * operation whose callbacks set flags, and then wait in runUntil, so those callbacks run only
 * while something turns the loop. Beside that, the code sets sanitizer options, serves a folder as
 * scheme responses and finds the place for test artifacts. ensureGtk has to succeed before a
 * widget is made.
 */
#include "platform/gtk/gtk_test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

// GLib and WebKit keep caches for the life of the process that LeakSanitizer reports as leaks.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

// The suppressions beside this file; read before main, so the path is built without allocating.
extern "C" const char* __ubsan_default_options() {
  static char options[4096];
  if (options[0] == '\0') {
    const char* file = __FILE__;
    const char* slash = std::strrchr(file, '/');
    // For "/a/b/x.cpp" the last slash is at index 4, so "%.*s" prints the four characters "/a/b";
    // a path without a slash prints the one character ".".
    const int folder = slash ? static_cast<int>(slash - file) : 1;
    std::snprintf(options, sizeof options, "print_stacktrace=1:suppressions=%.*s/ubsan.supp", folder,
                  slash ? file : ".");
  }
  return options;
}

namespace morvi::test {

void ensureGtk() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(ready) << "these tests need an X display (scripts/test runs them under Xvfb)";
}

bool runUntil(const std::function<bool()>& done, double limitSeconds) {
  bool expired = false;
  // The timeout also wakes the blocking iteration below, so a condition that no event makes true
  // still ends; the default of 30 seconds becomes 30000 ms.
  const guint guard = g_timeout_add(
      static_cast<guint>(std::lround(limitSeconds * 1000)),
      +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A guard that fired has already removed itself. One still waiting must go, because it points at
  // the local `expired`.
  if (!expired) g_source_remove(guard);
  // Asked once more, so a condition that came true in the same turn as the timeout still counts.
  return done();
}

void runPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

std::shared_ptr<ScriptRun> startScript(WebKitWebView* view, const std::string& body) {
  auto run = std::make_shared<ScriptRun>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* outcome, gpointer data) {
        // Takes back the heap-held reference that travelled as callback data and frees it on
        // leaving. That reference keeps the run alive even when the caller stopped waiting and
        // dropped its own.
        std::unique_ptr<std::shared_ptr<ScriptRun>> held(static_cast<std::shared_ptr<ScriptRun>*>(data));
        ScriptRun& run = **held;
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
        if (value) {
          run.result.ok = true;
          gchar* json = jsc_value_to_json(value, 0);
          run.result.json = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        } else {
          run.result.error = error ? error->message : "no result";
          g_clear_error(&error);
        }
        run.done = true;
      },
      new std::shared_ptr<ScriptRun>(run));
  return run;
}

ScriptResult callScript(WebKitWebView* view, const std::string& body) {
  const auto run = startScript(view, body);
  // After a timeout `ok` stays false and only the error is filled in; a late result goes into the
  // shared run, not into the copy returned here.
  if (!runUntil([&] { return run->done; })) run->result.error = "the script never finished";
  return run->result;
}

bool loadAndWait(WebKitWebView* view, const std::function<void()>& startLoad) {
  struct State {
    bool finished = false;
    bool failed = false;
  } state;
  // Both handlers are connected before the load starts, so no event is missed, and disconnected
  // before returning, because they point at `state` on this stack frame.
  const gulong changed = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<State*>(data)->finished = true;
      }),
      &state);
  const gulong failed = g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        static_cast<State*>(data)->failed = true;
        return FALSE;
      }),
      &state);
  startLoad();
  // WebKit reports a failed load as finished too, after "load-failed", so one condition covers
  // both endings and `failed` tells them apart.
  runUntil([&] { return state.finished; });
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);
  return state.finished && !state.failed;
}

platform::SchemeHandler folderHandler(std::filesystem::path root) {
  return [root = std::move(root)](const std::string& uri) {
    platform::SchemeResponse response;
    gchar* path = nullptr;
    if (GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
      path = g_strdup(g_uri_get_path(parsed));
      g_uri_unref(parsed);
    }
    const std::string file = path && *path && std::string(path) != "/" ? path : "/index.html";
    g_free(path);
    if (file == "/bad") return platform::SchemeResponse{platform::SchemeResponse::Failure::badAddress};
    if (file == "/denied") return platform::SchemeResponse{platform::SchemeResponse::Failure::noPermission};
    // The leading slash is cut off because joining an absolute path would replace `root` instead
    // of extending it.
    std::ifstream in(root / file.substr(1), std::ios::binary);
    if (!in) {
      response.status = 404;
      return response;
    }
    std::ostringstream body;
    // An empty file inserts nothing and leaves the stream in a failed state, but its text is still
    // the empty string, so the answer is a 200 with length 0.
    body << in.rdbuf();
    response.body = body.str();
    const bool html = file.ends_with(".html");
    response.headers = {{"Content-Type", html ? "text/html; charset=utf-8" : "application/json"},
                        {"Content-Length", std::to_string(response.body.size())},
                        {"Cache-Control", "no-cache"}};
    return response;
  };
}

std::filesystem::path artifactFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  // The binary lies in build/<preset>/tests/; artifacts go beside the presets.
  for (auto at = folder; at.has_relative_path(); at = at.parent_path()) {
    if (at.filename() == "build") {
      folder = at;
      break;
    }
  }
  folder /= "test-artifacts/gtk";
  std::filesystem::create_directories(folder, error);
  return folder;
}

}  // namespace morvi::test
