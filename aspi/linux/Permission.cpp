// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/Permission.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "aspi/linux/Sysfs.h"

namespace aspilinux {

// Works out whether vendor commands can get through: first from the process's effective
// capabilities, which capget reports, then from whether a SCSI generic node is open to it.
// Refusals share one message for the whole process.
bool HasRawIoCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

bool CanSendVendorCommands() {
    if (HasRawIoCapability()) {
        return true;
    }
    for (const ScsiAddress& device : ListScsiDevices()) {
        const std::string node = GenericNode(device);
        // AT_EACCESS tests the effective ids, as open does; the default would test the real ones.
        if (!node.empty() && faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
            return true;
        }
    }
    return false;
}

void ReportRefusal(const std::string& what) {
    static std::atomic<bool> reported{false};
    // exchange reads and sets in one step, so threads refused together print once.
    if (reported.exchange(true)) {
        return;
    }
    std::fprintf(stderr, "%s: run as root, e.g. with sudo\n", what.c_str());
}

}  // namespace aspilinux
