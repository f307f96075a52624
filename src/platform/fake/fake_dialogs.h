#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/main_queue.h"

namespace morvi::platform {

// Dialogs answered from a script: each open or save panel takes the next scripted answer (a
// cancel when none is left) and answers through the main queue, as a real panel answers later.
class FakeDialogs : public Dialogs {
 public:
  struct Alert {
    std::string message;
    std::string detail;
  };
  struct Question {
    std::string message;
    std::string detail;
    std::vector<std::string> buttons;
  };
  struct Panel {
    std::string title;
    std::vector<FileFilter> filters;  // open panels
    std::string suggestedName;        // save panels
  };

  explicit FakeDialogs(MainQueue& queue) : queue_(queue) {}

  void alert(const std::string& message, const std::string& detail) override {
    alerts_.push_back(Alert{message, detail});
  }
  // Answers with the next scripted choice, none when none is left, as the dialog closed.
  void ask(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
           std::function<void(std::optional<size_t> chosen)> done) override;
  void openFile(const std::string& title, const std::vector<FileFilter>& filters,
                std::function<void(std::optional<std::string> path)> done) override;
  void saveFile(const std::string& title, const std::string& suggestedName,
                std::function<void(std::optional<std::string> path)> done) override;

  void answerNextQuestion(std::optional<size_t> chosen) { questionAnswers_.push_back(chosen); }
  void answerNextOpen(std::optional<std::string> path) { openAnswers_.push_back(std::move(path)); }
  void answerNextSave(std::optional<std::string> path) { saveAnswers_.push_back(std::move(path)); }

  const std::vector<Alert>& alerts() const { return alerts_; }
  const std::vector<Question>& questions() const { return questions_; }
  const std::vector<Panel>& openPanels() const { return openPanels_; }
  const std::vector<Panel>& savePanels() const { return savePanels_; }

 private:
  MainQueue& queue_;
  std::vector<Alert> alerts_;
  std::vector<Question> questions_;
  std::deque<std::optional<size_t>> questionAnswers_;
  std::vector<Panel> openPanels_;
  std::vector<Panel> savePanels_;
  std::deque<std::optional<std::string>> openAnswers_;
  std::deque<std::optional<std::string>> saveAnswers_;
};

}  // namespace morvi::platform
