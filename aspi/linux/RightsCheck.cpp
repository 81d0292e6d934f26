// SPDX-License-Identifier: GPL-3.0-or-later
// morvellan-rights LIBRARY: asks the Linux ASPI library whether this process can reach the
// optical drives, for scripts/run to choose real or emulated drives by the same test the window
// makes. Prints why on the first line and, when the drives are out of reach, what gives the
// right. Exit status: 0 reachable, 1 out of reach, 2 no optical drive, 3 the library can't tell.

#include <cstdio>

#include "drive/Aspi.h"
#include "drive/RightsAdvice.h"
#include "platform/winapi/Library.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvellan-rights LIBRARY\n");
        return 3;
    }
    winapi::HMODULE library = winapi::LoadLibraryA(argv[1]);
    auto getRights = reinterpret_cast<aspi::AspiGetRightsFn>(
        library != nullptr ? winapi::GetProcAddress(library, aspi::AspiGetRightsName) : nullptr);
    aspi::AspiRights rights{};
    if (getRights == nullptr || getRights(&rights) != 1) {
        std::fprintf(stderr, "morvellan-rights: %s answers no rights query\n", argv[1]);
        return 3;
    }
    rights.node[sizeof rights.node - 1] = '\0';
    rights.group[sizeof rights.group - 1] = '\0';
    std::printf("%s\n", RightsReason(rights).c_str());
    switch (rights.verdict) {
        case aspi::ASPI_RIGHTS_ALLOWED:
            return 0;
        case aspi::ASPI_RIGHTS_NO_DRIVE:
            return 2;
        default:
            std::printf("%s",
                        RightsStepsText(rights, "sudo -E scripts/run", TerminalLayout).c_str());
            return 1;
    }
}
