#include "platform/gtk/gtk_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

// The dialog of the given type that is on screen now, when there is exactly one.
template <typename Check>
GtkWidget* shownDialog(Check isType) {
  GtkWidget* found = nullptr;
  int count = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node != nullptr; node = node->next) {
    auto* widget = GTK_WIDGET(node->data);
    if (isType(widget) && gtk_widget_get_visible(widget)) {
      found = widget;
      ++count;
    }
  }
  g_list_free(toplevels);
  return count == 1 ? found : nullptr;
}

bool accepts(const std::string& pattern, const char* fileName) {
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  gtk_file_filter_add_pattern(filter, GtkDialogs::caseInsensitive(pattern).c_str());
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = fileName;
  const bool accepted = gtk_file_filter_filter(filter, &info) != FALSE;
  g_object_unref(filter);
  return accepted;
}

// The open panel's filters take a picture whatever the case of its extension.
TEST(GtkDialogs, FilterPatternsIgnoreCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool accepted;
  } cases[] = {
      {"*.png", "photo.png", true},  {"*.png", "PHOTO.PNG", true}, {"*.png", "photo.Png", true},
      {"*.png", "photo.jpg", false}, {"*.jpeg", "a.JPEG", true},   {"*.[ch]", "main.C", true},
      {"*.[ch]", "main.x", false},   {"*.webp", "b.WebP", true},   {"*.json", "x.json.bak", false},
  };
  for (const auto& [pattern, name, accepted] : cases)
    EXPECT_EQ(accepts(pattern, name), accepted) << pattern << " " << name;
}

// The button chosen comes back by its position; closing the dialog chooses none. Labels are plain
// text, underscores included.
TEST(GtkDialogs, AskAnswersTheButtonChosen) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  GtkDialogs dialogs;
  const auto isMessage = [](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget); };
  for (const auto& [response, expected] :
       {std::pair{1, std::optional<size_t>(1)},
        std::pair{int{GTK_RESPONSE_DELETE_EVENT}, std::optional<size_t>()}}) {
    int answers = 0;
    std::optional<size_t> chosen;
    dialogs.ask("A new version of Morvilane is available", "Details", {"Open Release Page", "Skip_This"},
                [&](std::optional<size_t> answer) {
                  ++answers;
                  chosen = answer;
                });
    GtkWidget* dialog = shownDialog(isMessage);
    ASSERT_NE(dialog, nullptr);
    GtkWidget* skip = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1);
    ASSERT_NE(skip, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(skip)), "Skip__This");
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    test::runPending();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(shownDialog(isMessage), nullptr);
  }
}

}  // namespace
}  // namespace morvi::platform
