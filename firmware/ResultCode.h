// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The outcome of a firmware load or a window command. 100 and up are successes, 200 and up
// failures; ResultMessage gives each its text.
using ResultCode = std::int32_t;

namespace result {
constexpr ResultCode FirmwareLoaded = 100;
constexpr ResultCode FirmwareFlashed = 101;
constexpr ResultCode NoFirmware = 200;
constexpr ResultCode CannotLoad = 201;
constexpr ResultCode ChecksumMismatch = 202;
constexpr ResultCode NotCompatible = 203;
constexpr ResultCode FlashFailed = 204;
constexpr ResultCode NotReady = 205;
constexpr ResultCode NotFirmwareFile = 206;
}  // namespace result
