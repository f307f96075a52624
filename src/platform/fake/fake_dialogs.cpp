#include "platform/fake/fake_dialogs.h"

#include <utility>

namespace morvi::platform {

namespace {

std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
  if (answers.empty()) return std::nullopt;
  auto answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

void FakeDialogs::ask(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
                      std::function<void(std::optional<size_t> chosen)> done) {
  questions_.push_back(Question{message, detail, buttons});
  std::optional<size_t> chosen;
  if (!questionAnswers_.empty()) {
    chosen = questionAnswers_.front();
    questionAnswers_.pop_front();
  }
  queue_.post([done = std::move(done), chosen] { done(chosen); });
}

void FakeDialogs::openFile(const std::string& title, const std::vector<FileFilter>& filters,
                           std::function<void(std::optional<std::string> path)> done) {
  openPanels_.push_back(Panel{title, filters, {}});
  queue_.post([done = std::move(done), answer = next(openAnswers_)] { done(answer); });
}

void FakeDialogs::saveFile(const std::string& title, const std::string& suggestedName,
                           std::function<void(std::optional<std::string> path)> done) {
  savePanels_.push_back(Panel{title, {}, suggestedName});
  queue_.post([done = std::move(done), answer = next(saveAnswers_)] { done(answer); });
}

}  // namespace morvi::platform
