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

DeviceNodes::Opened DeviceNodes::OpenFirstAllowed(const std::vector<std::string>& choices) {
    if (choices.empty()) {
        return {-ENOENT, {}};
    }
    const int first = Open(choices.front());
    if (first >= 0 || (first != -EACCES && first != -EPERM)) {
        return {first, choices.front()};
    }
    for (auto node = choices.begin() + 1; node != choices.end(); ++node) {
        if (const int fd = Open(*node); fd >= 0) {
            return {fd, *node};
        }
    }
    return {first, choices.front()};
}

void DeviceNodes::Close(const std::string& node) {
    if (const auto found = open.find(node); found != open.end()) {
        ::close(found->second);
        open.erase(found);
    }
}

}  // namespace aspilinux
