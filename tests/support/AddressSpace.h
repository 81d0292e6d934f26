// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Caps this process's address space at what it holds now and 2 MiB more, so that a large buffer
// cannot be had. For a death-test child only: the cap cannot be raised again.
void CapAddressSpaceNearCurrentUse();
