#include "platform/gtk/gtk_web_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <utility>


namespace morvi::platform {

namespace {

constexpr const char* kHandlerName = "morvi";

// Keeps a page's pending reply until the native side answers; an unanswered reply resolves the
// page's promise with undefined when it goes.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;

  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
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

// Answers the message with the reply's JSON, as text when the message asked for text, while the
// page that sent it is still shown. The page may be long gone: a sign-in answers after minutes.
std::function<void(const std::string&)> replier(WebKitScriptMessageReply* reply, JSCValue* message,
                                                const std::shared_ptr<unsigned long>& page) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  return [pending, text = wantsText(message), page = std::weak_ptr<unsigned long>(page),
          number = *page](const std::string& replyJson) {
    const auto shown = page.lock();
    if (!shown || *shown != number) return;
    JSCValue* answer = text ? jsc_value_new_string(pending->context, replyJson.c_str())
                            : jsc_value_new_from_json(pending->context, replyJson.c_str());
    if (!answer) answer = jsc_value_new_null(pending->context);
    webkit_script_message_reply_return_value(pending->reply, answer);
    g_object_unref(answer);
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
    message.reply = replier(reply, value, self->page_);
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
