#pragma once

namespace morvi::LoginItem {

// Registers (on) or removes (off) the program's autostart entry; never throws, failures are logged.
void set(bool on);
// Whether the autostart entry is in place.
bool enabled();

}  // namespace morvi::LoginItem
