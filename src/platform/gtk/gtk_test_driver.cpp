/*
 * Serves script requests from a socket inherited from the parent process, one JSON line at a time
 * on the GLib main loop. A readable channel leads to readRequests(), then to answer(), which finds
 * the web view by the "mode" in its address and starts the script there. Bad requests are answered
 * at once; a script's result is sent later from scriptDone(), so answers may come in another order
 * than the requests and are matched by id. The channel is reference counted, and the socket closes
 * when the last holder lets go.
 */
#include "platform/gtk/gtk_test_driver.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/support/json_codec.h"
#include "platform/gtk/gtk_web_view.h"

namespace morvi::platform {

namespace {

constexpr const char* kVariable = "MORVI_TEST_DRIVER_FD";

// The inherited descriptor the variable names, when it is a socket.
std::optional<int> handedSocket() {
  const char* text = std::getenv(kVariable);
  if (!text || !*text) return std::nullopt;
  int fd = -1;
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, fd);
  // The whole text must be a number: "7" passes, "7x" stops before the end and is refused.
  // Descriptors 0 to 2 are the standard streams.
  if (error != std::errc() || last != end || fd < 3) return std::nullopt;
  struct stat status {};
  // fstat also fails for a number that names no open descriptor.
  if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
  // The web processes and anything else the program starts do not get it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

void collectViews(GtkWidget* widget, gpointer data) {
  auto* views = static_cast<std::vector<WebKitWebView*>*>(data);
  // Tested before the container case because a WebKitWebView is itself a GTK container; the walk
  // ends there.
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    views->push_back(WEBKIT_WEB_VIEW(widget));
  } else if (GTK_IS_CONTAINER(widget)) {
    // Unlike gtk_container_foreach, this also visits internal children.
    gtk_container_forall(GTK_CONTAINER(widget), &collectViews, data);
  }
}

// The "mode" of a page address of the private scheme.
std::string modeOf(const char* uri) {
  if (!GtkWebView::allowedAddress(uri)) return "";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "";
  std::string mode;
  if (const char* query = g_uri_get_query(parsed)) {
    if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      // The looked-up text belongs to the table, so it is copied before the table is released.
      if (const auto* value = static_cast<const char*>(g_hash_table_lookup(params, "mode"))) mode = value;
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(parsed);
  return mode;
}

// The first page of that mode in any of the program's windows, shown or not.
WebKitWebView* pageOf(const std::string& mode) {
  std::vector<WebKitWebView*> views;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) collectViews(GTK_WIDGET(item->data), &views);
  // Frees the list alone; the windows in it are not ours.
  g_list_free(windows);
  for (WebKitWebView* view : views) {
    if (modeOf(webkit_web_view_get_uri(view)) == mode) return view;
  }
  return nullptr;
}

void send(GIOChannel* channel, const Json& reply) {
  // The newline ends the answer for a reader that splits on lines.
  const std::string line = JsonCodec::dumpCompact(reply) + "\n";
  g_io_channel_write_chars(channel, line.data(), static_cast<gssize>(line.size()), nullptr, nullptr);
  // The channel buffers its output, and without the flush the test could wait for an answer that
  // was never sent.
  g_io_channel_flush(channel, nullptr);
}

Json failure(const Json& id, const std::string& error) {
  return Json{{"id", id}, {"ok", false}, {"error", error}};
}

// A script on its way: the answer goes out on the channel, which it keeps open until then.
struct Running {
  GIOChannel* channel;
  Json id;
};

void scriptDone(GObject* source, GAsyncResult* outcome, gpointer data) {
  auto* running = static_cast<Running*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
  if (value) {
    gchar* json = jsc_value_to_json(value, 0);
    // An undefined result has no JSON form, so the conversion returns null and the answer carries
    // a JSON null.
    Json result = json ? JsonCodec::parse(json).value_or(Json()) : Json();
    g_free(json);
    g_object_unref(value);
    send(running->channel, Json{{"id", running->id}, {"ok", true}, {"value", std::move(result)}});
  } else {
    send(running->channel, failure(running->id, error ? error->message : "the script gave no result"));
    g_clear_error(&error);
  }
  // Releases the reference taken in answer(). If the driver is already gone, the last script to
  // finish closes the socket here.
  g_io_channel_unref(running->channel);
  delete running;
}

}  // namespace

struct GtkTestDriver::Signals {
  static gboolean readable(GIOChannel*, GIOCondition condition, gpointer data) {
    auto* self = static_cast<GtkTestDriver*>(data);
    // A hang-up or error with nothing left to read ends the watch. If input is pending as well, it
    // is read first.
    if ((condition & G_IO_IN) == 0) {
      self->watch_ = 0;
      return G_SOURCE_REMOVE;
    }
    self->readRequests();
    // readRequests() sets watch_ to 0 when the stream ends. Returning G_SOURCE_REMOVE then
    // destroys the source, and the destructor will not remove it again.
    return self->watch_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

std::unique_ptr<GtkTestDriver> GtkTestDriver::startIfAsked() {
  const auto fd = handedSocket();
  if (!fd) return nullptr;
  return std::unique_ptr<GtkTestDriver>(new GtkTestDriver(*fd));
}

GtkTestDriver::GtkTestDriver(int fd) : channel_(g_io_channel_unix_new(fd)) {
  // No encoding means raw bytes. With the default UTF-8, an invalid byte would be a read error,
  // which ends the watch.
  g_io_channel_set_encoding(channel_, nullptr, nullptr);
  g_io_channel_set_close_on_unref(channel_, TRUE);
  watch_ = g_io_add_watch(channel_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &Signals::readable, this);
}

GtkTestDriver::~GtkTestDriver() {
  // Scripts still running are not stopped; they use their own channel reference and not this
  // object.
  if (watch_ != 0) g_source_remove(watch_);
  g_io_channel_unref(channel_);
}

void GtkTestDriver::readRequests() {
  gchar* line = nullptr;
  gsize length = 0;
  // Takes one line per call. Further lines already in the channel's buffer still count as
  // readable, so the main loop calls again for them.
  const GIOStatus status = g_io_channel_read_line(channel_, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_NORMAL && line) answer(std::string(line, length));
  g_free(line);
  // The test has gone: nothing more will come.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) watch_ = 0;
}

void GtkTestDriver::answer(const std::string& line) {
  const auto request = JsonCodec::parse(line);
  if (!request || !request->is_object()) {
    // The id could not be read, so the answer carries null in its place.
    send(channel_, failure(nullptr, "a request is one JSON object per line"));
    return;
  }
  // Echoed back as it came, whatever its JSON type; a request without one gets null.
  const Json id = request->value("id", Json());
  const auto page = request->find("page");
  const auto script = request->find("script");
  if (page == request->end() || !page->is_string() || script == request->end() || !script->is_string()) {
    send(channel_, failure(id, "a request names its \"page\" and its \"script\""));
    return;
  }
  WebKitWebView* view = pageOf(page->get<std::string>());
  if (!view) {
    send(channel_, failure(id, "no " + page->get<std::string>() + " page is open"));
    return;
  }
  const std::string body = script->get<std::string>();
  // Called without a cancellable, so the script may finish after the driver is destroyed. That is
  // why Running gets a channel reference and a copy of the id.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, &scriptDone,
                                                 new Running{g_io_channel_ref(channel_), id});
}

}  // namespace morvi::platform
