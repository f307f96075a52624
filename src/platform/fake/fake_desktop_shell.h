#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace morvi::platform {

// A desktop that records what it was asked and tells what the test set.
class FakeDesktopShell : public DesktopShell {
 public:
  bool openUri(const std::string& uri) override {
    openedUris_.push_back(uri);
    return opens_;
  }
  void toggleDesktop() override {
    ++toggleCount_;
    showingDesktop_ = !showingDesktop_;
  }
  std::optional<std::string> desktopPicture() const override { return picture_; }
  std::vector<std::string> windowTitles() const override { return windowTitles_; }
  void quit() override { ++quitCount_; }

  // Whether openUri finds a handler (it does unless told otherwise).
  void setOpens(bool opens) { opens_ = opens; }
  void setPicture(std::optional<std::string> picture) { picture_ = std::move(picture); }
  void setWindowTitles(std::vector<std::string> titles) { windowTitles_ = std::move(titles); }

  const std::vector<std::string>& openedUris() const { return openedUris_; }
  int toggleDesktopCount() const { return toggleCount_; }
  bool showingDesktop() const { return showingDesktop_; }
  int quitCount() const { return quitCount_; }

 private:
  bool opens_ = true;
  std::optional<std::string> picture_;
  std::vector<std::string> windowTitles_;
  std::vector<std::string> openedUris_;
  int toggleCount_ = 0;
  bool showingDesktop_ = false;
  int quitCount_ = 0;
};

}  // namespace morvi::platform
