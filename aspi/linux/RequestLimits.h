// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <mutex>

#include "aspi/linux/Adapters.h"

namespace aspilinux {

// How long a request to each device may take, in seconds: aspi::RequestLimitDefault unless the
// caller set another. The kernel aborts a request at its limit, so that every request ends.
class RequestLimits {
  public:
    void Set(const ScsiAddress& address, unsigned seconds);
    unsigned For(const ScsiAddress& address);

  private:
    std::mutex lock;
    std::map<ScsiAddress, unsigned> limits;
};

}  // namespace aspilinux
