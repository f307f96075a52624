#include "platform/fake/fake_platform.h"

namespace morvi::platform {

FakePlatform::FakePlatform(const std::filesystem::path& configHome)
    : defaults(configHome / "Morvilane" / "defaults.json"), platform_{queue,   screens,  windows, dialogs,
                                                                      shell,   settings, events,  statusItem,
                                                                      hotKeys, notifier, defaults} {}

FakePlatform::FakePlatform()
    : platform_{queue,  screens,    windows, dialogs,  shell,   settings,
                events, statusItem, hotKeys, notifier, defaults} {}

}  // namespace morvi::platform
