// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Puts /dev/null on whichever of standard input, output and error the program was started
// without, so that nothing it opens later (a drive's device node, the flash history) takes one
// of their numbers and receives what is written for a terminal. The first call in main.
void OpenStandardDescriptors();
