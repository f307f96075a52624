#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web_view.h"

typedef struct _WebKitWebView WebKitWebView;

namespace morvi::test {

// Initialises GTK on the test's X display once; fails the test when there is none.
void ensureGtk();

// Turns the real GLib main loop until `done` holds. A guard of `limitSeconds` ends a loop that
// would otherwise wait forever; returns whether `done` held.
bool runUntil(const std::function<bool()>& done, double limitSeconds = 30);
// Turns the main loop until nothing is left to do now.
void runPending();

// The outcome of a script run in the page as the body of an async function.
struct ScriptResult {
  bool ok = false;
  std::string json;   // the returned value as JSON ("undefined" when it has none)
  std::string error;  // the exception's message when it threw
};
ScriptResult callScript(WebKitWebView* view, const std::string& body);
// The same without waiting: the run is done once its result is in.
struct ScriptRun {
  bool done = false;
  ScriptResult result;
};
std::shared_ptr<ScriptRun> startScript(WebKitWebView* view, const std::string& body);

// Loads `uri` and waits until the page finished loading (or failed); returns whether it finished.
bool loadAndWait(WebKitWebView* view, const std::function<void()>& startLoad);

// A scheme handler that serves the files of `root` like the program's own does: 200 with the three
// headers, 404 for a missing file, and the failures for "/bad" and "/denied".
platform::SchemeHandler folderHandler(std::filesystem::path root);

// build/test-artifacts/gtk/ of this build tree, made when missing.
std::filesystem::path artifactFolder();

}  // namespace morvi::test
