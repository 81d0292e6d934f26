// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "firmware/FirmwareImage.h"
#include "platform/winapi/File.h"

using ImageLoader = Outcome (FirmwareImage::*)(winapi::CFile&);
using LoadVerdict = std::function<bool(const Outcome&, const FirmwareImage&)>;

// For a death-test child: opens path, caps the address space near what the process holds, loads
// the file with load and ends the process. It exits 0 after printing passWords when verdict
// accepts the outcome, 1 after printing the load's words when it does not, 2 when the file
// cannot be opened.
[[noreturn]] void LoadWithLittleMemory(const std::string& path, ImageLoader load,
                                       const LoadVerdict& verdict, const char* passWords);
