// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/DeviceNodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace aspilinux {

DeviceNodes::~DeviceNodes() {
    for (const auto& [node, fd] : open) {
        ::close(fd);
    }
}

int DeviceNodes::Open(const std::string& node) {
    if (const auto found = open.find(node); found != open.end()) {
        return found->second;
    }
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    open.emplace(node, fd);
    return fd;
}

void DeviceNodes::Close(const std::string& node) {
    if (const auto found = open.find(node); found != open.end()) {
        ::close(found->second);
        open.erase(found);
    }
}

}  // namespace aspilinux
