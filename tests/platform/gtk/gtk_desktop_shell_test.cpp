#include "platform/gtk/gtk_desktop_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/fake_client_list.h"
#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/root_messages.h"

namespace morvi::platform {
namespace {

// Only an absolute address with a scheme reaches the default handler: never a path, a bare word,
// or text with blanks or line breaks smuggled into it.
TEST(GtkDesktopShell, OpensOnlyAbsoluteAddresses) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  GtkDesktopShell shell;
  for (const char* refused : {"", "not a uri", "/etc/passwd", "relative/path", "://no-scheme",
                              "https://example.com/a b", "https://example.com/\n--flag", "-version"}) {
    EXPECT_FALSE(shell.openUri(refused)) << refused;
  }
  for (const char* accepted :
       {"https://example.com/path?q=1#f", "mailto:someone@example.com", "file:///tmp"}) {
    EXPECT_TRUE(GtkDesktopShell::isAbsoluteUri(accepted)) << accepted;
  }
}

// The window manager's client list names the windows; the titles of the visible ones come back,
// from either title property, without our own windows and without windows that are gone.
TEST(GtkDesktopShell, ListsTheTitlesOfOtherVisibleWindows) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  GtkDesktopShell shell;
  // Xvfb runs no window manager: no client list, so no titles, and nothing to fail on.
  EXPECT_TRUE(shell.windowTitles().empty());

  GtkWidget* ours = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ours), "Morvilane");
  {
    const test::FakeClientList clients({{.title = "Zoom – is sharing your screen"},
                                        {.title = "xterm", .modernTitle = false},
                                        {.title = "Minimized", .minimized = true}},
                                       {ours});
    EXPECT_EQ(shell.windowTitles(), (std::vector<std::string>{"Zoom – is sharing your screen", "xterm"}));
  }
  gtk_widget_destroy(ours);
}

// Each press asks the window manager for the opposite of what it says the desktop shows now; a
// window manager that says nothing gets the opposite of the previous press.
TEST(GtkDesktopShell, TogglesTheShownDesktop) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  GtkDesktopShell shell;
  test::RootMessages requests;
  const auto asked = [&] {
    shell.toggleDesktop();
    const auto message = requests.next("_NET_SHOWING_DESKTOP");
    return message ? message->data[0] : -1L;
  };

  test::setRootCardinal("_NET_SHOWING_DESKTOP", std::nullopt);
  EXPECT_EQ(asked(), 1) << "shows the desktop";
  EXPECT_EQ(asked(), 0) << "a second press brings the windows back";
  EXPECT_EQ(asked(), 1);

  test::setRootCardinal("_NET_SHOWING_DESKTOP", 1);
  EXPECT_EQ(asked(), 0) << "the window manager says the desktop shows";
  test::setRootCardinal("_NET_SHOWING_DESKTOP", 0);
  EXPECT_EQ(asked(), 1) << "the user brought a window back meanwhile";
  test::setRootCardinal("_NET_SHOWING_DESKTOP", std::nullopt);
}

}  // namespace
}  // namespace morvi::platform
