#include "platform/gtk/gtk_web_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <utility>

namespace morvi::platform {

namespace {

constexpr const char* kHandlerName = "morvi";

// The global object of the value's script context, held weakly.
JSCWeakValue* weakGlobalOf(JSCValue* value) {
  JSCValue* global = jsc_context_get_global_object(jsc_value_get_context(value));
  JSCWeakValue* weak = jsc_weak_value_new(global);
  g_object_unref(global);
  return weak;
}

// A page's request until the native side answers it; unanswered, it resolves the page's promise with
// undefined when it goes. WebKit reads the pages' messages into one script context of its own, lets
// that context go once it has gone 10 s unused and takes a new one at its next use; it sends an
// answer from the context it holds then, so an answer is built only in a context WebKit still
// holds. The request keeps its context's global object weakly: holding the context would keep it
// past the moment WebKit lets go of it.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* reply, JSCValue* message, bool text,
               const std::shared_ptr<unsigned long>& page)
      : reply(webkit_script_message_reply_ref(reply)),
        scope(weakGlobalOf(message)),
        text(text),
        page(page),
        number(*page) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    g_object_unref(scope);
    webkit_script_message_reply_unref(reply);
  }

  // Whether the page that asked is still the one shown.
  bool shown() const {
    const auto current = page.lock();
    return current && *current == number;
  }

  // The global object of the request's context while WebKit still holds that context (the
  // caller's reference), else null.
  JSCValue* liveGlobal() { return jsc_weak_value_get_value(scope); }

  // Answers with the reply's JSON, as text when the request asked for text, built in `in`.
  void answer(JSCContext* in, const std::string& replyJson) {
    JSCValue* value =
        text ? jsc_value_new_string(in, replyJson.c_str()) : jsc_value_new_from_json(in, replyJson.c_str());
    if (!value) value = jsc_value_new_null(in);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply;
  JSCWeakValue* const scope;
  const bool text;
  const std::weak_ptr<unsigned long> page;
  const unsigned long number;
};

// An answer whose request's context WebKit let go of: WebKit reads a script's result into the context
// it holds now, and the answer is built there.
struct LateAnswer {
  std::shared_ptr<PendingReply> pending;
  std::string replyJson;

  static void resultIn(GObject* view, GAsyncResult* outcome, gpointer data) {
    const std::unique_ptr<LateAnswer> late(static_cast<LateAnswer*>(data));
    JSCValue* result = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, nullptr);
    if (!result) return;
    if (late->pending->shown()) late->pending->answer(jsc_value_get_context(result), late->replyJson);
    g_object_unref(result);
  }
};

// The confirm panel of one page, answered when the user picks a button or the panel goes.
struct ConfirmPanel {
  WebKitScriptDialog* dialog;
  bool answered = false;

  void answer(bool confirmed) {
    if (answered) return;
    answered = true;
    webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
    webkit_script_dialog_close(dialog);
  }
};

void showConfirm(WebKitWebView* view, WebKitScriptDialog* dialog) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* panel = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  // GNOME puts the affirmative button last, on the right.
  gtk_dialog_add_button(GTK_DIALOG(panel), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(panel), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);

  auto* state = new ConfirmPanel{webkit_script_dialog_ref(dialog)};
  g_signal_connect(panel, "response", G_CALLBACK(+[](GtkDialog* panel, gint response, gpointer data) {
                     static_cast<ConfirmPanel*>(data)->answer(response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(panel));
                   }),
                   state);
  g_signal_connect(panel, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* state = static_cast<ConfirmPanel*>(data);
                     state->answer(false);
                     webkit_script_dialog_unref(state->dialog);
                     delete state;
                   }),
                   state);
  gtk_widget_show(panel);
}

// Whether the message is an object whose "reply" is "text".
bool wantsText(JSCValue* message) {
  if (!jsc_value_is_object(message)) return false;
  JSCValue* form = jsc_value_object_get_property(message, "reply");
  bool text = false;
  if (jsc_value_is_string(form)) {
    gchar* name = jsc_value_to_string(form);
    text = g_strcmp0(name, "text") == 0;
    g_free(name);
  }
  g_object_unref(form);
  return text;
}

// Answers the message with the reply's JSON while the page that sent it is still shown. The page
// may be long gone: a sign-in answers after minutes. `view` lives as long as the page count does.
std::function<void(const std::string&)> replier(WebKitWebView* view, WebKitScriptMessageReply* reply,
                                                JSCValue* message,
                                                const std::shared_ptr<unsigned long>& page) {
  auto pending = std::make_shared<PendingReply>(reply, message, wantsText(message), page);
  return [pending, view](const std::string& replyJson) {
    if (!pending->shown()) return;
    if (JSCValue* global = pending->liveGlobal()) {
      pending->answer(jsc_value_get_context(global), replyJson);
      g_object_unref(global);
      return;
    }
    webkit_web_view_evaluate_javascript(view, "null", -1, nullptr, nullptr, nullptr, &LateAnswer::resultIn,
                                        new LateAnswer{pending, replyJson});
  };
}

}  // namespace

struct GtkWebView::Signals {
  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->detached_ || !self->messageHandler_) return FALSE;

    BridgeMessage message;
    if (gchar* json = jsc_value_to_json(value, 0)) {
      message.body = json;
      g_free(json);
    }
    // The signal names no frame; the navigation policy keeps every frame inside the scheme, so the
    // view's own address stands for the sender's.
    message.mainFrame = true;
    message.frameUri = self->uri();
    message.reply = replier(self->view_, reply, value, self->page_);
    // A copy: the handler may detach the view.
    auto handler = self->messageHandler_;
    handler(std::move(message));
    return TRUE;
  }

  static void processEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->detached_ || !self->processEnded_) return;
    auto handler = self->processEnded_;
    handler();
  }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& page = static_cast<GtkWebView*>(data)->page_;
    if (page && event == WEBKIT_LOAD_STARTED) ++*page;
  }

  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (allowedAddress(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    // Web sites, blank pages, local files and new windows: outside links go through the bridge.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    showConfirm(view, dialog);
    return TRUE;
  }
};

// The view is kept until this object goes, even after its window destroyed the widget.
GtkWebView::GtkWebView(GtkWebContext& context)
    : view_(context.takeView()),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view_)))) {
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  // First of the view's handlers, so a held click reaches no other handler before its keys.
  keyClickOrder_ = std::make_unique<GtkKeyClickOrder>(view_);

  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
  messageSignal_ = g_signal_connect(content_, "script-message-with-reply-received::morvi",
                                    G_CALLBACK(&Signals::message), this);
  processSignal_ =
      g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Signals::processEnded), this);
  loadSignal_ = g_signal_connect(view_, "load-changed", G_CALLBACK(&Signals::loadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Signals::decidePolicy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(&Signals::create), nullptr);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&Signals::scriptDialog), nullptr);
}

GtkWebView::~GtkWebView() {
  keyClickOrder_.reset();
  detach();
  if (g_signal_handler_is_connected(view_, loadSignal_)) g_signal_handler_disconnect(view_, loadSignal_);
  g_object_unref(view_);
  g_object_unref(content_);
}

void GtkWebView::load(const std::string& uri) {
  if (!detached_) webkit_web_view_load_uri(view_, uri.c_str());
}

std::string GtkWebView::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void GtkWebView::evaluate(const std::string& script) {
  if (detached_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::onMessage(std::function<void(BridgeMessage)> handler) {
  if (!detached_) messageHandler_ = std::move(handler);
}

void GtkWebView::onProcessEnded(std::function<void()> handler) {
  if (!detached_) processEnded_ = std::move(handler);
}

void GtkWebView::detach() {
  if (detached_) return;
  detached_ = true;
  page_.reset();
  // A destroyed widget has dropped its handlers already.
  if (g_signal_handler_is_connected(content_, messageSignal_))
    g_signal_handler_disconnect(content_, messageSignal_);
  if (g_signal_handler_is_connected(view_, processSignal_))
    g_signal_handler_disconnect(view_, processSignal_);
  webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName);
  messageHandler_ = nullptr;
  processEnded_ = nullptr;
}

GtkWidget* GtkWebView::widget() const {
  return GTK_WIDGET(view_);
}

bool GtkWebView::allowedAddress(const char* uri) {
  if (!uri) return false;
  gchar* scheme = g_uri_parse_scheme(uri);
  const bool allowed = scheme && g_strcmp0(scheme, "morvi") == 0;
  g_free(scheme);
  return allowed;
}

}  // namespace morvi::platform
