// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a drive could be held for a flash, and if not, why.
enum class DriveHold { Held, Mounted, InUse, NoRight, Failed };
