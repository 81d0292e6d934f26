// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// `morvellan-cli history`: lists the flash attempts of the flash history, newest first, on
// standard output. Returns the exit status.
int RunHistory(bool json);
