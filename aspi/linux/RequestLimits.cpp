// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/RequestLimits.h"

#include "drive/Aspi.h"

namespace aspilinux {

// Keeps time limits by device address in a map, with one mutex held for each access so threads can
// share it. Setting zero removes the entry, which brings back the default.
void RequestLimits::Set(const ScsiAddress& address, unsigned seconds) {
    std::lock_guard<std::mutex> guard(lock);
    if (seconds == 0) {
        limits.erase(address);
    } else {
        limits[address] = seconds;
    }
}

unsigned RequestLimits::For(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = limits.find(address);
    return found != limits.end() ? found->second : aspi::RequestLimitDefault;
}

}  // namespace aspilinux
