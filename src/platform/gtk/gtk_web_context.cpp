#include "platform/gtk/gtk_web_context.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "platform/gtk/webkit_compositing.h"

namespace morvi::platform {

namespace {

constexpr const char* kScheme = "morvi";

// How often each web process measures its own memory to decide whether to free its caches. The
// measurement reads the process's whole memory map (tens of milliseconds for a page drawn through
// software GL), and a dashboard's memory moves slowly, so WebKit's default of 30 s would be most
// of what a resting page costs.
constexpr double kMemoryCheckSeconds = 300;

// Ephemeral: nothing a page stores survives the run.
WebKitWebContext* newContext() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryCheckSeconds);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", memory, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(memory);
  return context;
}

void failRequest(WebKitURISchemeRequest* request, SchemeResponse::Failure failure) {
  const bool denied = failure == SchemeResponse::Failure::noPermission;
  GError* error =
      g_error_new_literal(G_IO_ERROR, denied ? G_IO_ERROR_PERMISSION_DENIED : G_IO_ERROR_INVALID_ARGUMENT,
                          denied ? "The file may not be read." : "The address is not valid.");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answerRequest(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);

  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

struct GtkWebContext::Scheme {
  SchemeHandler handler;

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<Scheme*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!scheme->handler || !uri) {
      failRequest(request, SchemeResponse::Failure::badAddress);
      return;
    }
    const SchemeResponse answer = scheme->handler(uri);
    if (answer.failure != SchemeResponse::Failure::none) {
      failRequest(request, answer.failure);
    } else {
      answerRequest(request, answer);
    }
  }
};

GtkWebContext::GtkWebContext() : context_(newContext()), scheme_(new Scheme) {
  webkit_web_context_register_uri_scheme(context_, kScheme, &Scheme::serve, scheme_,
                                         [](gpointer data) { delete static_cast<Scheme*>(data); });
  // Secure, so the page counts as a secure context; CORS-enabled, so module scripts and fetch
  // work within the scheme.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

GtkWebContext::~GtkWebContext() {
  dropStartedView();
  // Views still alive keep the context, and with it the scheme; they get no further answers.
  scheme_->handler = nullptr;
  g_object_unref(context_);
}

void GtkWebContext::setSchemeHandler(SchemeHandler handler) {
  scheme_->handler = std::move(handler);
}

WebKitWebView* GtkWebContext::takeView() {
  if (started_) return std::exchange(started_, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!WebKitCompositing::enabled())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                            "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_ref_sink(view);
  return view;
}

void GtkWebContext::startView() {
  if (started_) return;
  started_ = takeView();
  // Running a script needs the view's content process, so WebKit launches it now rather than at
  // the first load; the script itself does nothing, and no page is loaded or kept in the history.
  webkit_web_view_evaluate_javascript(started_, "", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebContext::dropStartedView() {
  if (started_) g_object_unref(std::exchange(started_, nullptr));
}

}  // namespace morvi::platform
