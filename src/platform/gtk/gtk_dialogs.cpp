/*
 * Shows message boxes and file choosers over the program's front window and reports the user's
 * answer. alert() blocks until it is dismissed; ask(), openFile() and saveFile() return at once
 * and deliver the answer later through their callback. For those, the callback is moved to the
 * heap, handed to the "response" signal as its data, and freed by the handler before it is called.
 * Both file methods build their chooser and leave the rest to runChooser().
 */
#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <utility>

namespace morvi::platform {

namespace {

// The program's own window in front, so a dialog opens over it rather than on its own; the
// desktop-level windows do not count.
GtkWindow* parentWindow() {
  GtkWindow* parent = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node != nullptr; node = node->next) {
    auto* window = GTK_WINDOW(node->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_NORMAL) continue;
    // The first visible normal window is a fallback, and the active one replaces it wherever it
    // stands in the list. With none the result is null, and the dialog opens without a parent.
    if (parent == nullptr || gtk_window_is_active(window)) parent = window;
  }
  g_list_free(toplevels);
  return parent;
}

using Done = std::function<void(std::optional<std::string>)>;

// Takes over the caller's reference to the chooser and releases it after the response. The
// callback gets the chosen path, or nothing when the user cancels.
void runChooser(GtkFileChooserNative* chooser, Done done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  const auto respond = [](GtkNativeDialog* dialog, gint response, gpointer data) {
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      // A file that has no local path (a remote location) cannot be read or written by us.
      if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        path = chosen;
        g_free(chosen);
      }
    }
    auto* pending = static_cast<Done*>(data);
    // The callback is moved out and the handler disconnected before the holder is deleted, so no
    // later signal can reach freed memory. It runs last and may itself open another dialog.
    Done finish = std::move(*pending);
    g_signal_handlers_disconnect_by_data(dialog, data);
    delete pending;
    // Released from the main loop: the dialog is still emitting this signal.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer dialog) -> gboolean {
          g_object_unref(dialog);
          return G_SOURCE_REMOVE;
        },
        dialog, nullptr);
    if (finish) finish(std::move(path));
  };
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer that
  // G_CALLBACK can cast.
  g_signal_connect(chooser, "response", G_CALLBACK(+respond), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// Each ASCII letter becomes a class of both cases: "*.png" turns into "*.[pP][nN][gG]". Inside an
// existing class no new brackets are added, so "[ab]" gives "[aAbB]". Other bytes, those of UTF-8
// characters included, pass unchanged.
std::string GtkDialogs::caseInsensitive(const std::string& pattern) {
  std::string result;
  bool inClass = false;  // inside "[...]", where both cases join the class as they stand
  for (const char c : pattern) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      if (c == '[') inClass = true;
      if (c == ']') inClass = false;
      result += c;
      continue;
    }
    // The two cases of an ASCII letter differ in bit 0x20 alone: 'P' is 0x50, and 0x50 | 0x20 is
    // 0x70, 'p'.
    const char lower = static_cast<char>(c | 0x20);
    const char upper = static_cast<char>(lower & ~0x20);
    if (!inClass) result += '[';
    result += lower;
    result += upper;
    if (!inClass) result += ']';
  }
  return result;
}

void GtkDialogs::alert(const std::string& message, const std::string& detail) {
  // The text goes in through "%s", because the parameter is a printf format and a percent sign in
  // the message would be read as a directive.
  GtkWidget* dialog = gtk_message_dialog_new(parentWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  if (!detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Morvilane");
  // Runs a nested main loop until the user answers, so timers and idle handlers of the program
  // still fire during the call.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void GtkDialogs::ask(const std::string& message, const std::string& detail,
                     const std::vector<std::string>& buttons,
                     std::function<void(std::optional<size_t> chosen)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(parentWindow(), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Morvilane");
  for (size_t index = 0; index < buttons.size(); ++index) {
    // Button labels read underscores as mnemonics; ours are plain text.
    gchar** parts = g_strsplit(buttons[index].c_str(), "_", -1);
    // Doubling shows a literal underscore: "save_as" is split into "save" and "as" and joined as
    // "save__as", which GTK draws as "save_as".
    gchar* label = g_strjoinv("__", parts);
    g_strfreev(parts);
    // The button's index serves as its response id, which the handler below turns back into the
    // caller's index.
    gtk_dialog_add_button(GTK_DIALOG(dialog), label, static_cast<gint>(index));
    g_free(label);
  }
  // Enter then picks the first button, so the order of the labels matters to callers.
  if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

  struct Pending {
    size_t count;
    std::function<void(std::optional<size_t>)> done;
  };
  const auto respond = [](GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<size_t> chosen;
    // GTK's own responses are negative, such as the one for closing the window, and leave the
    // choice empty. The count bounds the other end.
    if (response >= 0 && static_cast<size_t>(response) < pending->count)
      chosen = static_cast<size_t>(response);
    auto finish = std::move(pending->done);
    g_signal_handlers_disconnect_by_data(dialog, data);
    delete pending;
    // The dialog is gone before the callback runs, so a dialog opened from there cannot pick this
    // one as its parent.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (finish) finish(chosen);
  };
  auto* pending = new Pending{buttons.size(), std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+respond), pending);
  gtk_widget_show(dialog);
}

void GtkDialogs::openFile(const std::string& title, const std::vector<FileFilter>& filters,
                          std::function<void(std::optional<std::string> path)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parentWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  for (const auto& filter : filters) {
    GtkFileFilter* fileFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(fileFilter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) {
      gtk_file_filter_add_pattern(fileFilter, caseInsensitive(pattern).c_str());
    }
    // A new filter starts with a floating reference, which the chooser takes over, so it is not
    // released here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), fileFilter);
  }
  runChooser(chooser, std::move(done));
}

void GtkDialogs::saveFile(const std::string& title, const std::string& suggestedName,
                          std::function<void(std::optional<std::string> path)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parentWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  // The chooser itself asks before it accepts the name of an existing file. Nothing is written
  // here; the callback receives just the path.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!suggestedName.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName.c_str());
  runChooser(chooser, std::move(done));
}

}  // namespace morvi::platform
