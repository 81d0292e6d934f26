// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "tests/support/EmulatedDrives.h"

// The one BenQ drive of WriteEmulatedDrive and UseEmulatedDrive, with the fault a case needs.

// Its readiness test (TEST UNIT READY) gets this sense (key, ASC, ASCQ) every time.
EmulatedDrive DriveWithReadinessSense(const std::vector<int>& sense);
// Not ready: in the process of becoming ready (sense 2/04/01).
EmulatedDrive NotReadyDrive();
// Its readiness test fails on the way and brings no sense.
EmulatedDrive DriveFailingReadinessWithoutSense();
// Reset: a unit attention (6/29/00) for its first readiness test only.
EmulatedDrive DriveResetBeforeReadiness();
// It refuses the BenQ identification probes.
EmulatedDrive IncompatibleDrive();
// It cannot be held for a flash: reason is "mounted" (its disc is) or "in-use" (another program
// has it open).
EmulatedDrive DriveHoldRefused(const std::string& reason);
// Another program holds it, a flash of another Morvellan say: nothing may be sent to it.
EmulatedDrive DriveHeldByAnotherProgram();
// It refuses the write of block (counted from 0).
EmulatedDrive DriveFailingBlock(int block);
// It misbehaves at the write of block times times: kind is "unitAttention", "busy", "hang" or
// "vanish".
EmulatedDrive DriveWithBlockFault(const std::string& kind, int block, int times = 1);
// Each of its requests pends for ms before it ends.
EmulatedDrive SlowDrive(int ms);
