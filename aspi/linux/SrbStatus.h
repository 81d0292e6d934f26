// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include "drive/Aspi.h"

namespace aspilinux {

// The caller reads SRB_Status while the worker may be writing it: the final status goes in as
// a shared value, after everything else the request writes.
inline void StoreStatus(aspi::BYTE& field, aspi::BYTE status) {
    std::atomic_ref<aspi::BYTE>(field).store(status, std::memory_order_release);
}

}  // namespace aspilinux
