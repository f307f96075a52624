#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace morvi::test {

// Plays the window manager's part on the test's X server: windows of another client with titles,
// listed in the root window's _NET_CLIENT_LIST until the object goes.
class FakeClientList {
 public:
  struct Client {
    std::string title;
    bool modernTitle = true;  // _NET_WM_NAME; else the older WM_NAME
    bool minimized = false;
  };

  // The list holds the clients in order, then each of `ownWindows`, then a window that is gone.
  FakeClientList(const std::vector<Client>& clients, const std::vector<GtkWidget*>& ownWindows);
  ~FakeClientList();
  FakeClientList(const FakeClientList&) = delete;
  FakeClientList& operator=(const FakeClientList&) = delete;

 private:
  std::vector<unsigned long> windows_;
};

}  // namespace morvi::test
