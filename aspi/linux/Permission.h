// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace aspilinux {

// Whether this process has CAP_SYS_RAWIO in its effective set: the kernel sends vendor
// commands through a block node only for such a process.
bool HasRawIoCapability();

// Whether vendor commands can reach a device at all: with CAP_SYS_RAWIO, or through a SCSI
// generic node this process may open read-write, which the kernel passes every command through.
bool CanSendVendorCommands();

// Prints "<what>: run as root, e.g. with sudo" on standard error, the first time only: one
// refused request tells the user what to do, the next ones would only repeat it.
void ReportRefusal(const std::string& what);

}  // namespace aspilinux
