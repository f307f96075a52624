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
  // A question with a few buttons, the first one the default; done gets the index of the button
  // chosen, none when the dialog was closed without one. A backend without such dialogs answers
  // none at once.
  virtual void ask(const std::string& /*message*/, const std::string& /*detail*/,
                   const std::vector<std::string>& /*buttons*/,
                   std::function<void(std::optional<size_t> chosen)> done) {
    done(std::nullopt);
  }
  // An open panel for one file; none when cancelled.
  virtual void openFile(const std::string& title, const std::vector<FileFilter>& filters,
                        std::function<void(std::optional<std::string> path)> done) = 0;
  // A save panel proposing a file name; none when cancelled.
  virtual void saveFile(const std::string& title, const std::string& suggestedName,
                        std::function<void(std::optional<std::string> path)> done) = 0;
};

}  // namespace morvi::platform
