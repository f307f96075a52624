#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace morvi::platform {

// Alerts as GtkMessageDialog; open and save panels as GtkFileChooserNative, which goes through
// the desktop portal where the session offers one. Main thread only.
class GtkDialogs : public Dialogs {
 public:
  void alert(const std::string& message, const std::string& detail) override;
  void ask(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
           std::function<void(std::optional<size_t> chosen)> done) override;
  void openFile(const std::string& title, const std::vector<FileFilter>& filters,
                std::function<void(std::optional<std::string> path)> done) override;
  void saveFile(const std::string& title, const std::string& suggestedName,
                std::function<void(std::optional<std::string> path)> done) override;

  // "*.png" as a pattern that also takes "PHOTO.PNG": GTK 3 matches file names case-sensitively.
  static std::string caseInsensitive(const std::string& pattern);
};

}  // namespace morvi::platform
