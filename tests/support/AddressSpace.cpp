// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/AddressSpace.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

// The first field of statm counts the whole address space in pages, so it is multiplied by the
// page size before the 2 MiB (2 << 20 bytes) are added.
void CapAddressSpaceNearCurrentUse() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (2 << 20);
    const rlimit cap = {limit, limit};
    setrlimit(RLIMIT_AS, &cap);
}
