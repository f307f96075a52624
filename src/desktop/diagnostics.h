#pragma once

#include <functional>
#include <string>

namespace morvi {

class AppModel;

namespace Diagnostics {

// The report text: versions, system, settings, sources, screens, power, login item and log tails.
std::string report(AppModel& app);
// Asks where to save the report and writes it there; done(true) once written.
void exportReport(AppModel& app, std::function<void(bool saved)> done);

}  // namespace Diagnostics
}  // namespace morvi
