#include "desktop/auto_privacy.h"

#include <string>

#include "app/app_model.h"
#include "core/support/log.h"

namespace morvi {

void AutoPrivacy::displayAttached(AppModel& app, double now) {
  const Settings settings = app.store().settings();
  if (!settings.autoPrivacyDisplays) return;
  windowEnd_ = now + attachWindow;
  if (settings.privacy == "off") app.setPrivacy(settings.privacyLevel, true);
}

void AutoPrivacy::evaluate(AppModel& app, const Probes& probes) {
  const Settings settings = app.store().settings();
  bool displays = false;
  if (settings.autoPrivacyDisplays)
    displays = probes.mirrored() || (windowEnd_ && probes.now() < *windowEnd_);
  const bool sharing = settings.autoPrivacySharing && probes.sharing();
  if (sharing != sharing_) {
    sharing_ = sharing;
    Log::info(std::string("screen sharing detected: ") + (sharing ? "true" : "false"));
  }
  if (sharing || displays) {
    if (settings.privacy == "off") app.setPrivacy(settings.privacyLevel, true);
  } else if (app.autoPrivacy()) {
    app.setPrivacy("off", false);
  }
}

}  // namespace morvi
