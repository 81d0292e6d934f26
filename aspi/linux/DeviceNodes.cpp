// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/DeviceNodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "aspi/linux/DriveHold.h"
#include "drive/Aspi.h"

namespace aspilinux {

namespace {

void CloseIfOpen(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Why an exclusive open of one of the drive's nodes failed.
int HoldRefusal(int error, const std::string& node, bool blockNode) {
    switch (error) {
        case EBUSY:
            return blockNode ? BlockNodeBusyReason(node) : aspi::HOLD_IN_USE;
        case EACCES:
        case EPERM:
        case EROFS:
            return aspi::HOLD_NO_RIGHT;
        default:
            return aspi::HOLD_FAILED;
    }
}

}  // namespace

DeviceNodes::~DeviceNodes() {
    for (const auto& [node, fd] : open) {
        ::close(fd);
    }
    for (const auto& [address, hold] : held) {
        SetBack(hold.power);
        CloseIfOpen(hold.sgFd);
        CloseIfOpen(hold.blockFd);
    }
}

int DeviceNodes::OpenForRequests(const std::string& node) {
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

void DeviceNodes::CloseOpen(const std::string& node) {
    if (const auto found = open.find(node); found != open.end()) {
        ::close(found->second);
        open.erase(found);
    }
}

DeviceNodes::Opened DeviceNodes::ForRequest(const ScsiAddress& address,
                                            const std::vector<std::string>& choices) {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = held.find(address); found != held.end()) {
        const Held& hold = found->second;
        // The SCSI generic node passes every command; the block node only some without root.
        return hold.sgFd >= 0 ? Opened{hold.sgFd, hold.sgNode}
                              : Opened{hold.blockFd, hold.blockNode};
    }
    if (choices.empty()) {
        return {-ENOENT, {}};
    }
    const int first = OpenForRequests(choices.front());
    if (first >= 0 || (first != -EACCES && first != -EPERM)) {
        return {first, choices.front()};
    }
    for (auto node = choices.begin() + 1; node != choices.end(); ++node) {
        if (const int fd = OpenForRequests(*node); fd >= 0) {
            return {fd, *node};
        }
    }
    return {first, choices.front()};
}

void DeviceNodes::Close(const std::string& node) {
    std::lock_guard<std::mutex> guard(lock);
    CloseOpen(node);
}

void DeviceNodes::CloseForRequests(const std::vector<std::string>& nodes) {
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& node : nodes) {
        CloseOpen(node);
    }
}

int DeviceNodes::Hold(const ScsiAddress& address, const std::string& sgNode,
                      const std::string& blockNode, const DrivePower& power) {
    if (sgNode.empty() && blockNode.empty()) {
        return aspi::HOLD_FAILED;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (held.count(address) != 0) {
        return aspi::HOLD_TAKEN;
    }
    // Our own plain descriptor would make the exclusive open of the SCSI generic node fail.
    CloseOpen(sgNode);
    Held hold{sgNode, -1, blockNode, -1, {}};
    // O_NONBLOCK: a drive without a disc opens, nothing is asked of the drive, and a node that
    // is in use is refused at once instead of waited for.
    constexpr int Exclusive = O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC;
    if (!sgNode.empty()) {
        hold.sgFd = ::open(sgNode.c_str(), Exclusive);
        if (hold.sgFd < 0) {
            return HoldRefusal(errno, sgNode, false);
        }
    }
    if (!blockNode.empty()) {
        hold.blockFd = ::open(blockNode.c_str(), Exclusive);
        if (hold.blockFd < 0) {
            const int refusal = HoldRefusal(errno, blockNode, true);
            CloseIfOpen(hold.sgFd);
            return refusal;
        }
    }
    // Requests now go through the held nodes; the block node's plain descriptor goes only now,
    // so that closing it is not its last close (which sends the drive a command).
    CloseOpen(blockNode);
    // A link that goes to sleep between blocks may be reset, and a drive that suspends takes
    // its time to come back: neither while it takes its firmware.
    hold.power = KeepAwake(power);
    held.emplace(address, hold);
    return aspi::HOLD_TAKEN;
}

void DeviceNodes::Release(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = held.find(address); found != held.end()) {
        SetBack(found->second.power);
        CloseIfOpen(found->second.sgFd);
        CloseIfOpen(found->second.blockFd);
        held.erase(found);
    }
}

std::optional<DeviceIdentity> DeviceNodes::HeldIdentity(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = held.find(address);
    if (found == held.end()) {
        return std::nullopt;
    }
    const Held& hold = found->second;
    return IdentityOfOpenNodes(hold.sgFd, hold.sgNode, hold.blockFd, hold.blockNode);
}

bool DeviceNodes::IsHeld(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    return held.count(address) != 0;
}

bool DeviceNodes::HeldElsewhere(const ScsiAddress& address, const std::string& sgNode) {
    if (sgNode.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    // While we have the node open, no other process can have it exclusively.
    if (held.count(address) != 0 || open.count(sgNode) != 0) {
        return false;
    }
    return OpenForRequests(sgNode) == -EBUSY;
}

}  // namespace aspilinux
