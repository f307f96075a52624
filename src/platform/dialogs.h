#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvi::platform {

// A kind of file the open panel offers, by name patterns ("*.png").
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// System dialogs. Main thread only; the answers arrive on the main thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal warning with one button; returns once it was dismissed. Used before anything else runs.
  virtual void alert(const std::string& message, const std::string& detail) = 0;
  // An open panel for one file; none when cancelled.
  virtual void openFile(const std::string& title, const std::vector<FileFilter>& filters,
                        std::function<void(std::optional<std::string> path)> done) = 0;
  // A save panel proposing a file name; none when cancelled.
  virtual void saveFile(const std::string& title, const std::string& suggestedName,
                        std::function<void(std::optional<std::string> path)> done) = 0;
};

}  // namespace morvi::platform
