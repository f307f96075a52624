#include "platform/gtk/gtk_web_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/support/json_codec.h"
#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/gtk_web_context.h"
#include "support/test_environment.h"

namespace morvi::platform {
namespace {

class GtkWebViewTest : public testing::Test {
 protected:
  // The context comes first because the view is built on it, and the scheme handler is in place
  // before anything loads. The view's widget sits in a shown toplevel, which the confirm panel
  // test later expects as the panel's parent.
  void SetUp() override {
    test::ensureGtk();
    root_ = test::makeTempFolder("web");
    test::writeText(root_ / "index.html", "<!doctype html><title>start</title><p>Morvilane</p>");
    test::writeText(root_ / "data.json", "{\"a\":1}");
    test::writeText(root_ / "empty.json", "");
    context_ = std::make_unique<GtkWebContext>();
    context_->setSchemeHandler(test::folderHandler(root_));
    view_ = std::make_unique<GtkWebView>(*context_);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_container_add(GTK_CONTAINER(window_), view_->widget());
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    // Null when a test has destroyed the window itself, so it is not destroyed twice. The window
    // goes before the view whose widget it contains, and the context goes last because the view
    // was made on it.
    if (window_) gtk_widget_destroy(window_);
    view_.reset();
    context_.reset();
  }

  void loadStart() {
    ASSERT_TRUE(test::loadAndWait(view_->view(), [&] { view_->load("morvi://app/index.html?mode=app"); }));
  }

  // Text that is not JSON, such as "undefined" from a script that returns nothing, becomes a null
  // Json, so scripts can also be run for their effect alone. A script that threw is recorded as a
  // failure and the test goes on with null.
  Json script(const std::string& body) {
    const auto result = test::callScript(view_->view(), body);
    EXPECT_TRUE(result.ok) << result.error;
    return JsonCodec::parse(result.json).value_or(Json());
  }

  std::filesystem::path root_;
  std::unique_ptr<GtkWebContext> context_;
  std::unique_ptr<GtkWebView> view_;
  GtkWidget* window_ = nullptr;
};

TEST_F(GtkWebViewTest, ServesTheSchemeWithStatusAndHeaders) {
  loadStart();
  EXPECT_EQ(view_->uri(), "morvi://app/index.html?mode=app");
  EXPECT_EQ(script("return document.title;"), "start");

  const Json found = script(
      "const r = await fetch('morvi://app/data.json');"
      "return {status: r.status, type: r.headers.get('Content-Type'), length: "
      "r.headers.get('Content-Length'),"
      "        cache: r.headers.get('Cache-Control'), body: await r.text()};");
  EXPECT_EQ(found["status"], 200);
  EXPECT_EQ(found["type"], "application/json");
  // {"a":1} is seven bytes long.
  EXPECT_EQ(found["length"], "7");
  EXPECT_EQ(found["cache"], "no-cache");
  EXPECT_EQ(found["body"], "{\"a\":1}");

  // An empty body must still arrive as a successful answer and not turn into a failed request.
  const Json empty =
      script("const r = await fetch('morvi://app/empty.json'); return [r.status, (await r.text()).length];");
  EXPECT_EQ(empty, Json::parse("[200, 0]"));

  // A missing file is an answer with a status, so the fetch resolves, unlike the two failures
  // below.
  EXPECT_EQ(script("return (await fetch('morvi://app/missing.json')).status;"), 404);

  // A failed request rejects the fetch instead of answering.
  for (const char* path : {"/bad", "/denied"}) {
    const Json failed = script(std::string("try { await fetch('morvi://app") + path +
                               "'); return 'answered'; } catch (e) { return 'failed'; }");
    EXPECT_EQ(failed, "failed") << path;
  }
}

TEST_F(GtkWebViewTest, CarriesMessagesAndReplies) {
  std::vector<BridgeMessage> received;
  view_->onMessage([&](BridgeMessage message) {
    received.push_back(message);
    const auto body = JsonCodec::parse(message.body);
    // Sending the arguments back tests both directions at once: 1.5 would show a number cut to an
    // integer, and the accented letter a broken text encoding.
    Json reply = {{"ok", true}, {"result", body ? (*body)["args"] : Json()}};
    message.reply(reply.dump());
  });
  loadStart();

  const Json reply = script(
      "return await window.webkit.messageHandlers.morvi.postMessage({op: 'echo', args: {n: 1.5, s: 'é'}});");
  EXPECT_EQ(reply, Json::parse(R"({"ok": true, "result": {"n": 1.5, "s": "é"}})"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(JsonCodec::parse(received[0].body),
            Json::parse(R"({"op": "echo", "args": {"n": 1.5, "s": "é"}})"));
  EXPECT_TRUE(received[0].mainFrame);
  EXPECT_EQ(received[0].frameUri, "morvi://app/index.html?mode=app");

  // A value without a JSON form arrives as an empty body.
  script("return await window.webkit.messageHandlers.morvi.postMessage(undefined);");
  // Checked with ASSERT before the second element is read, since the index would be out of range
  // had the message not arrived.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].body, "");
}

TEST_F(GtkWebViewTest, AMessageThatAsksForTextGetsTheReplysJsonText) {
  const std::string replyJson = R"({"ok":true,"result":{"n":1.5,"s":"é","list":[1,null]}})";
  view_->onMessage([&](BridgeMessage message) { message.reply(replyJson); });
  loadStart();

  struct Case {
    // JavaScript source spliced into the script as it stands, not JSON, which is why keys are
    // unquoted and the last case carries its own quotes.
    const char* message;
    Json expected;
  };
  // Json(replyJson) is one JSON string holding the whole text, while Json::parse(replyJson) is the
  // object that the text describes; the two never compare equal. The last case is a bare string,
  // so 'text' there is the message itself and not its `reply` field.
  const Case cases[] = {
      {"{op: 'echo', args: {}, reply: 'text'}", Json(replyJson)},
      // Any other form, or none, gets the value the text encodes.
      {"{op: 'echo', args: {}, reply: 'value'}", Json::parse(replyJson)},
      {"{op: 'echo', args: {}, reply: 1}", Json::parse(replyJson)},
      {"{op: 'echo', args: {}}", Json::parse(replyJson)},
      {"'text'", Json::parse(replyJson)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(script(std::string("return await window.webkit.messageHandlers.morvi.postMessage(") +
                     c.message + ");"),
              c.expected);
  }
}

TEST_F(GtkWebViewTest, RepliesLaterAndNotAtAllAfterDetach) {
  std::function<void(const std::string&)> pending;
  // Only the reply function is kept; the message itself is gone by the time the test answers.
  view_->onMessage([&](BridgeMessage message) { pending = message.reply; });
  loadStart();

  // Started without waiting for the answer: a script that awaited it would hold up the test, which
  // has to send that answer itself.
  webkit_web_view_evaluate_javascript(
      view_->view(),
      "window.webkit.messageHandlers.morvi.postMessage({op: 'slow'}).then(v => { window.answer = v; });", -1,
      nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(test::runUntil([&] { return static_cast<bool>(pending); }));
  EXPECT_EQ(script("return window.answer === undefined;"), true);
  pending("{\"ok\":true,\"result\":[1,2]}");
  // The zero timeout gives the page's `then` callback a turn to store the answer before it is
  // read.
  EXPECT_EQ(script("await new Promise(r => setTimeout(r, 0)); return window.answer;"),
            Json::parse(R"({"ok": true, "result": [1, 2]})"));

  // After detaching, the page's call may throw or its promise may reject; both end in the catch
  // and give 'gone'.
  view_->detach();
  EXPECT_EQ(
      script("try { await window.webkit.messageHandlers.morvi.postMessage({op: 'x'}); return 'answered'; }"
             " catch (e) { return 'gone'; }"),
      "gone");
}

// A request answered after its page went (a sign-in answers after minutes) is dropped: the page
// shown now receives nothing, and nothing freed is touched (this suite runs under AddressSanitizer).
TEST_F(GtkWebViewTest, DropsAnswersToPagesThatWent) {
  // WebKit refuses a reply to a page that went with a critical warning, and nothing more.
  int criticals = 0;
  // Counts the critical messages that reach GLib's default log handler and swallows the rest. The
  // previous handler is kept so that it can be put back at the end, before the counter leaves
  // scope.
  const GLogFunc before = g_log_set_default_handler(
      +[](const gchar*, GLogLevelFlags level, const gchar*, gpointer data) {
        if (level & G_LOG_LEVEL_CRITICAL) ++*static_cast<int*>(data);
      },
      &criticals);
  std::vector<std::function<void(const std::string&)>> held;
  view_->onMessage([&](BridgeMessage message) { held.push_back(message.reply); });
  const auto ask = [&] {
    // Inside this lambda `before` is the number of requests held so far and hides the log handler
    // of the same name.
    const size_t before = held.size();
    webkit_web_view_evaluate_javascript(
        view_->view(),
        "window.answers = window.answers || [];"
        "window.webkit.messageHandlers.morvi.postMessage({op: 'signIn'}).then(v => window.answers.push(v));",
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return held.size() == before + 1; }));
  };
  // The condition never holds, so this turns the main loop for the full 1.5 seconds.
  const auto settle = [] { test::runUntil([] { return false; }, 1.5); };
  loadStart();

  // Each ask() adds one reply to `held`: the first belongs to this page, the second to the page
  // after the reload, the third to the page loaded after that.
  ask();
  ASSERT_TRUE(test::loadAndWait(view_->view(), [&] { webkit_web_view_reload(view_->view()); }));
  ask();
  ASSERT_TRUE(
      test::loadAndWait(view_->view(), [&] { view_->load("morvi://app/index.html?mode=app&again"); }));
  // Long enough for WebKit to let go of the script context the held requests came with.
  settle();
  held[0]("{\"ok\":false,\"error\":\"Google sign-in timed out. Try again.\"}");
  held[1]("{\"ok\":true}");
  settle();
  // The page shown now has not asked yet, so `answers` could exist here only if something of an
  // earlier page had reached it.
  EXPECT_EQ(script("return window.answers === undefined;"), true);

  ask();
  // The third request is left open while its window and view go away. Clearing the pointer keeps
  // TearDown from destroying the window again.
  gtk_widget_destroy(window_);
  window_ = nullptr;
  view_.reset();
  settle();
  // The first two replies are called a second time here, and the third for the first time, now
  // that there is no view at all.
  for (auto& reply : held) reply("{\"ok\":false,\"error\":\"Google sign-in timed out. Try again.\"}");
  // Dropping the reply functions releases whatever they hold while the counter is still installed,
  // so a critical message from that is counted too.
  held.clear();
  settle();
  g_log_set_default_handler(before, nullptr);
  EXPECT_EQ(criticals, 0);
}

// Runs a script in the page and watches, without holding it, the script context WebKit reads its
// result into: the one WebKit holds at that moment, which it lets go of once it has gone 10 s unused.
class WatchedScriptContext {
 public:
  // Turns the loop until done() has run, because done() writes through the plain `this` pointer
  // handed over as callback data.
  WatchedScriptContext(WebKitWebView* view, const char* script) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr,
                                        &WatchedScriptContext::done, this);
    EXPECT_TRUE(test::runUntil([&] { return finished_; }));
    EXPECT_NE(global_, nullptr) << script;
  }
  ~WatchedScriptContext() {
    if (global_) g_object_unref(global_);
  }
  // A copy would release the same weak value a second time.
  WatchedScriptContext(const WatchedScriptContext&) = delete;
  WatchedScriptContext& operator=(const WatchedScriptContext&) = delete;

  // Asking a live weak value yields a new strong reference, which is given back at once; kept, it
  // would hold the very context being watched. A watch that never got a value also reads as gone,
  // which is why the constructor checks for one.
  bool gone() {
    JSCValue* global = global_ ? jsc_weak_value_get_value(global_) : nullptr;
    if (global) g_object_unref(global);
    return global == nullptr;
  }

 private:
  static void done(GObject* view, GAsyncResult* outcome, gpointer data) {
    auto* self = static_cast<WatchedScriptContext*>(data);
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, nullptr)) {
      // The global object stands in for its script context. After the two releases below only the
      // weak value is left, so this class does not prolong the context's life.
      JSCValue* global = jsc_context_get_global_object(jsc_value_get_context(value));
      self->global_ = jsc_weak_value_new(global);
      g_object_unref(global);
      g_object_unref(value);
    }
    // Set after a failed script too, so the constructor stops waiting and reports the missing
    // value instead of running into the time limit.
    self->finished_ = true;
  }

  JSCWeakValue* global_ = nullptr;
  bool finished_ = false;
};

// A request answered after WebKit let go of the script context it came in (a sign-in answers after
// minutes): the waiting request does not keep that context, the page gets its answer as a value,
// and WebKit's letting go of the context the answer was read in breaks nothing. The page is left
// alone while WebKit lets go: every script run in it would keep the context in use.
TEST_F(GtkWebViewTest, AnswersARequestAfterWebKitLetGoOfItsScriptContext) {
  std::function<void(const std::string&)> pending;
  view_->onMessage([&](BridgeMessage message) { pending = message.reply; });
  loadStart();

  // The script keeps the promise in the page and ends in null, so the value watched is a plain
  // null and not the unanswered promise.
  WatchedScriptContext asked(
      view_->view(),
      "window.answered = window.webkit.messageHandlers.morvi.postMessage({op: 'signIn'}); null");
  ASSERT_TRUE(test::runUntil([&] { return static_cast<bool>(pending); }));
  // The limit of 30 seconds leaves room beyond the 10 seconds a context must lie unused. Nothing
  // but the main loop may run here, since a script would start that time again.
  ASSERT_TRUE(test::runUntil([&] { return asked.gone(); }, 30))
      << "the waiting request keeps its script context";

  pending(R"({"ok":true,"result":{"source":{"id":"src_1","account":"ann@example.com"}}})");
  EXPECT_EQ(
      script("return await window.answered;"),
      Json::parse(R"({"ok": true, "result": {"source": {"id": "src_1", "account": "ann@example.com"}}})"));

  // The same watch again, now on the context in use after the answer was read; the title check
  // that follows shows the page still works once it is gone.
  WatchedScriptContext answered(view_->view(), "null");
  ASSERT_TRUE(test::runUntil([&] { return answered.gone(); }, 30));
  EXPECT_EQ(script("return document.title;"), "start");
}

TEST_F(GtkWebViewTest, EvaluateReachesThePage) {
  loadStart();
  // The second script pushes onto the array that the first one makes, so the expected list also
  // proves that the two ran in order.
  view_->evaluate("window.__pushed = (window.__pushed || []).concat(['state']);");
  view_->evaluate("window.__pushed.push('snapshot');");
  EXPECT_EQ(script("return window.__pushed;"), Json::parse(R"(["state", "snapshot"])"));
}

// A view started ahead runs its content process before it loads anything; once loaded it serves,
// talks and keeps its history like a view made on the spot.
TEST_F(GtkWebViewTest, AViewStartedAheadRunsItsProcessBeforeItsFirstLoad) {
  const auto countTerminations = [](GtkWebView& view, int& terminations) {
    g_signal_connect(view.view(), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                       ++*static_cast<int*>(data);
                     }),
                     &terminations);
  };
  context_->startView();
  {
    GtkWebView started(*context_);
    int terminations = 0;
    countTerminations(started, terminations);
    // Nothing has been loaded here, so a reported termination shows that a content process was
    // already running.
    webkit_web_view_terminate_web_process(started.view());
    ASSERT_TRUE(test::runUntil([&] { return terminations == 1; }));
  }

  // The first view is spent, its process ended, so another is started ahead for the rest of the
  // test.
  context_->startView();
  GtkWebView started(*context_);
  int terminations = 0;
  countTerminations(started, terminations);
  std::vector<std::string> received;
  started.onMessage([&](BridgeMessage message) {
    received.push_back(message.body);
    message.reply("{\"ok\":true}");
  });
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), started.widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(test::loadAndWait(started.view(), [&] { started.load("morvi://app/index.html?mode=app"); }));
  EXPECT_EQ(started.uri(), "morvi://app/index.html?mode=app");
  const auto result =
      test::callScript(started.view(),
                       "const reply = await window.webkit.messageHandlers.morvi.postMessage({op: 'ping'});"
                       "return [document.title, history.length, reply];");
  EXPECT_TRUE(result.ok) << result.error;
  // A history length of 1 shows that starting ahead left no entry of its own before the page.
  EXPECT_EQ(JsonCodec::parse(result.json), Json::parse(R"(["start", 1, {"ok": true}])"));
  EXPECT_EQ(received, std::vector<std::string>{R"({"op":"ping"})"});
  // The process it started with is the one that shows the page.
  EXPECT_EQ(terminations, 0);
  gtk_widget_destroy(window);
}

// What the view did with navigations: the addresses policy was asked about, and those it started
// or failed to load.
struct NavigationLog {
  explicit NavigationLog(WebKitWebView* view) : view(view) {
    decideSignal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // A hook runs before the connected handlers, so the address is logged even if one of them
    // settles the decision and ends the emission; a handler connected here would come after any
    // the view already had. The hook belongs to the signal and not to one view, so it sees the
    // decisions of other web views as well.
    hook = g_signal_add_emission_hook(decideSignal, 0, &NavigationLog::decided, this, nullptr);
    started = g_signal_connect(view, "load-changed", G_CALLBACK(&NavigationLog::changed), this);
    failed = g_signal_connect(view, "load-failed", G_CALLBACK(&NavigationLog::failedLoad), this);
  }
  // Hook and handlers all carry `this`, so they go with the log. The view has to outlive it,
  // because it is used here to disconnect them.
  ~NavigationLog() {
    g_signal_remove_emission_hook(decideSignal, hook);
    g_signal_handler_disconnect(view, started);
    g_signal_handler_disconnect(view, failed);
  }

  static gboolean decided(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    // values[0] is the view that emitted the signal; the decision is its first argument.
    auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
    // The signal also asks about responses, whose decisions are of another type and have no
    // navigation action.
    if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      static_cast<NavigationLog*>(data)->asked.push_back(
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    }
    // TRUE keeps the hook installed for the next emission; FALSE would remove it after the first.
    return TRUE;
  }
  static void changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED)
      static_cast<NavigationLog*>(data)->loaded.push_back(webkit_web_view_get_uri(view));
  }
  static gboolean failedLoad(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
    static_cast<NavigationLog*>(data)->loaded.push_back(uri);
    return FALSE;
  }

  WebKitWebView* view;
  guint decideSignal = 0;
  gulong hook = 0;
  gulong started = 0;
  gulong failed = 0;
  std::vector<std::string> asked;
  // A load that starts and then fails is listed twice. The test only needs to know whether the
  // list is empty.
  std::vector<std::string> loaded;
};

TEST_F(GtkWebViewTest, StaysInsideThePrivateScheme) {
  loadStart();
  // Made after the start page has loaded, so that load is not in the log.
  NavigationLog log(view_->view());
  const auto askedAbout = [&](const std::string& uri) {
    return std::find(log.asked.begin(), log.asked.end(), uri) != log.asked.end();
  };

  // The view shows the address of a load it was asked for until policy refuses it; an allowed load
  // would start instead (and fail, this test having no network).
  view_->load("https://example.com/");
  EXPECT_EQ(view_->uri(), "https://example.com/");
  // Ends on either outcome, the address going back after a refusal or a load beginning, so a
  // wrongly allowed load fails the checks below without waiting for the time limit.
  ASSERT_TRUE(test::runUntil([&] { return view_->uri() != "https://example.com/" || !log.loaded.empty(); }));
  EXPECT_TRUE(askedAbout("https://example.com/"));
  EXPECT_EQ(view_->uri(), "morvi://app/index.html?mode=app");
  EXPECT_EQ(log.loaded, std::vector<std::string>{});
  EXPECT_EQ(script("return document.title;"), "start");

  // A script's attempt to open a window gets none.
  EXPECT_EQ(script("return window.open('morvi://app/index.html') === null;"), true);

  EXPECT_TRUE(GtkWebView::allowedAddress("morvi://app/index.html"));
  for (const char* uri : {"https://example.com/", "about:blank", "file:///etc/passwd", "morvix://app/", ""}) {
    EXPECT_FALSE(GtkWebView::allowedAddress(uri)) << uri;
  }
  EXPECT_FALSE(GtkWebView::allowedAddress(nullptr));
}

// The confirm panel now on screen, if any.
GtkDialog* confirmPanel() {
  // The list belongs to the caller but the windows in it do not, so only the list is freed. If
  // several panels are visible, the last one in the list is returned.
  GList* windows = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST_F(GtkWebViewTest, AsksConfirmationOnTheViewsWindow) {
  loadStart();
  // Closing the panel by its window frame arrives as the delete event and has to count as a
  // refusal, just like Cancel.
  for (const auto& [response, confirmed] :
       {std::pair{GTK_RESPONSE_OK, "true"}, std::pair{GTK_RESPONSE_CANCEL, "false"},
        std::pair{GTK_RESPONSE_DELETE_EVENT, "false"}}) {
    // Started without waiting, because confirm() holds the page's script until the panel is
    // answered, and it is this test that answers it.
    const auto run = test::startScript(view_->view(), "return confirm('Remove this source?');");
    GtkDialog* panel = nullptr;
    // The condition stores the panel as it looks for it, so `panel` is set once the wait succeeds.
    ASSERT_TRUE(test::runUntil([&] { return (panel = confirmPanel()) != nullptr; }));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(panel)), GTK_WINDOW(window_));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(panel)));
    gchar* text = nullptr;
    g_object_get(panel, "text", &text, nullptr);
    EXPECT_STREQ(text, "Remove this source?");
    g_free(text);
    EXPECT_NE(gtk_dialog_get_widget_for_response(panel, GTK_RESPONSE_OK), nullptr);
    EXPECT_NE(gtk_dialog_get_widget_for_response(panel, GTK_RESPONSE_CANCEL), nullptr);

    gtk_dialog_response(panel, response);
    ASSERT_TRUE(test::runUntil([&] { return run->done; }));
    EXPECT_EQ(run->result.json, confirmed);
  }
}

TEST_F(GtkWebViewTest, ReportsTheEndOfTheContentProcessUntilDetached) {
  int ended = 0;
  int terminations = 0;
  view_->onProcessEnded([&] { ++ended; });
  // A count of the test's own beside the view's callback, so the test can wait for the process to
  // end even where that callback must stay silent.
  g_signal_connect(view_->view(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     ++*static_cast<int*>(data);
                   }),
                   &terminations);
  loadStart();
  webkit_web_view_terminate_web_process(view_->view());
  ASSERT_TRUE(test::runUntil([&] { return terminations == 1; }));
  EXPECT_EQ(ended, 1);

  // The reload brings up a content process again, so there is one to end after detaching.
  ASSERT_TRUE(test::loadAndWait(view_->view(), [&] { webkit_web_view_reload(view_->view()); }));
  view_->detach();
  webkit_web_view_terminate_web_process(view_->view());
  ASSERT_TRUE(test::runUntil([&] { return terminations == 2; }));
  // The second end reached the signal but not the callback, so the count stays at 1.
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace morvi::platform
