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
