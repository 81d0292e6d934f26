// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LowMemoryLoad.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/AddressSpace.h"

// Runs one load under a tight address-space cap and reports it by exit code. The file is opened
// before the cap, so only the load meets it. Ending with _Exit skips destructors and exit
// handlers.
void LoadWithLittleMemory(const std::string& path, ImageLoader load, const LoadVerdict& verdict,
                          const char* passWords) {
    winapi::CFile file;
    if (!file.Open(path)) {
        std::fprintf(stderr, "open failed\n");
        std::_Exit(2);
    }
    CapAddressSpaceNearCurrentUse();
    FirmwareImage image;
    const Outcome outcome = (image.*load)(file);
    const bool passed = verdict(outcome, image);
    std::fprintf(stderr, "%s\n", passed ? passWords : outcome.problem.c_str());
    std::_Exit(passed ? 0 : 1);
}
