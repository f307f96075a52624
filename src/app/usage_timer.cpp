// The daily anonymous usage report of the application model and the two timers that offer it.

#include <memory>
#include <string>
#include <vector>

#include "app/app_model.h"
#include "core/services/usage_report.h"
#include "core/support/crypto.h"
#include "core/support/days.h"

namespace morvi {

namespace {

constexpr double kReportPeriod = 21600;  // six hours
constexpr double kFirstReport = 90;

// A random (version 4) UUID in lower case.
std::string randomUuid() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    size_t digit = Crypto::uniformIndex(16);
    if (i == 12) digit = 4;
    if (i == 16) digit = 8 + (digit & 3);
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += digits[digit];
  }
  return text;
}

}  // namespace

void AppModel::scheduleUsageReports() {
  const std::weak_ptr<bool> alive = alive_;
  const auto report = [this, alive] {
    if (alive.lock()) reportUsage();
  };
  platform_.main.every(kReportPeriod, report);
  platform_.main.after(kFirstReport, report);
}

void AppModel::reportUsage() {
  const Settings settings = store_->settings();
  if (!settings.shareUsage || !settings.onboarded) return;
  const std::string today = Days::string(clock_(), Days::utc());
  if (platform_.defaults.string("usageDay") == today) return;

  std::string install = platform_.defaults.string("usageInstall").value_or("");
  if (install.empty()) {
    install = randomUuid();
    platform_.defaults.set("usageInstall", install);
  }

  std::vector<std::string> providers;
  for (const auto& source : store_->sources()) providers.emplace_back(providerId(source.provider));
  const auto dashboards = store_->dashboards();
  const auto current = dashboards.find(settings.defaultDashboard);
  const Usage::Report report =
      Usage::report(install, info_.version, providers, static_cast<int64_t>(dashboards.size()),
                    current == dashboards.end() ? nullptr : &current->second,
                    static_cast<int64_t>(platform_.screens.list().size()));

  auto sent = std::make_shared<bool>(false);
  offMain([report, sent] { *sent = Usage::send(report); },
          [this, sent, today](std::exception_ptr) {
            if (*sent) platform_.defaults.set("usageDay", today);
          });
}

}  // namespace morvi
