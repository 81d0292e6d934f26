// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/DeviceNodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "aspi/linux/MountInfo.h"
#include "drive/Aspi.h"

namespace aspilinux {

namespace {

void CloseIfOpen(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// A read of a SCSI generic node waits for its request's answer only on a blocking descriptor;
// the node is opened non-blocking so that the open itself never waits.
void MakeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

NodeChoices DeviceNodes::ChoicesLocked(const ScsiAddress& address) {
    if (const auto known = found.find(address); known != found.end()) {
        return known->second;
    }
    NodeChoices choices = DeviceNodeChoices(address);
    if (!choices.Empty()) {
        found.emplace(address, choices);
    }
    return choices;
}

NodeChoices DeviceNodes::ChoicesFor(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    return ChoicesLocked(address);
}

bool DeviceNodes::Known(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    return found.count(address) != 0 || held.count(address) != 0;
}

int DeviceNodes::OpenForRequests(const std::string& node, bool generic) {
    if (const auto known = open.find(node); known != open.end()) {
        return known->second;
    }
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    if (generic) {
        MakeBlocking(fd);
    }
    open.emplace(node, fd);
    return fd;
}

void DeviceNodes::CloseOpen(const std::string& node) {
    if (const auto known = open.find(node); known != open.end()) {
        ::close(known->second);
        open.erase(known);
    }
}

DeviceNodes::Opened DeviceNodes::ForRequest(const ScsiAddress& address,
                                            const NodeChoices& choices) {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto hold = held.find(address); hold != held.end()) {
        const Held& nodes = hold->second;
        // The SCSI generic node passes every command; the block node only some without root.
        return nodes.sgFd >= 0 ? Opened{nodes.sgFd, nodes.sgNode, true}
                               : Opened{nodes.blockFd, nodes.blockNode, false};
    }
    if (choices.Empty()) {
        return {-ENOENT, {}, false};
    }
    if (choices.sg.empty()) {
        return {OpenForRequests(choices.block, false), choices.block, false};
    }
    const int sg = OpenForRequests(choices.sg, true);
    if (sg >= 0 || (sg != -EACCES && sg != -EPERM) || choices.block.empty()) {
        return {sg, choices.sg, true};
    }
    if (const int block = OpenForRequests(choices.block, false); block >= 0) {
        return {block, choices.block, false};
    }
    return {sg, choices.sg, true};
}

void DeviceNodes::Forget(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto known = found.find(address); known != found.end()) {
        CloseOpen(known->second.sg);
        CloseOpen(known->second.block);
        found.erase(known);
    }
}

void DeviceNodes::CloseForRequests(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    const NodeChoices choices = ChoicesLocked(address);
    CloseOpen(choices.sg);
    CloseOpen(choices.block);
}

int DeviceNodes::Hold(const ScsiAddress& address, const NodeChoices& nodes,
                      const DrivePower& power) {
    if (nodes.Empty()) {
        return aspi::HOLD_FAILED;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (held.count(address) != 0) {
        return aspi::HOLD_TAKEN;
    }
    // The hold looks at what is there now, not at what an earlier request found.
    found[address] = nodes;
    // Our own plain descriptor would make the exclusive open of the SCSI generic node fail.
    CloseOpen(nodes.sg);
    Held hold{nodes.sg, -1, nodes.block, -1, {}};
    // O_NONBLOCK: a drive without a disc opens, nothing is asked of the drive, and a node that
    // is in use is refused at once instead of waited for.
    constexpr int Exclusive = O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC;
    if (!nodes.sg.empty()) {
        hold.sgFd = ::open(nodes.sg.c_str(), Exclusive);
        if (hold.sgFd < 0) {
            return HoldRefusal(errno, nodes.sg, false);
        }
        MakeBlocking(hold.sgFd);
    }
    if (!nodes.block.empty()) {
        hold.blockFd = ::open(nodes.block.c_str(), Exclusive);
        if (hold.blockFd < 0) {
            const int refusal = HoldRefusal(errno, nodes.block, true);
            CloseIfOpen(hold.sgFd);
            return refusal;
        }
    }
    // Requests now go through the held nodes; the block node's plain descriptor goes only now,
    // so that closing it is not its last close (which sends the drive a command).
    CloseOpen(nodes.block);
    // A link that goes to sleep between blocks may be reset, and a drive that suspends takes
    // its time to come back: neither while it takes its firmware.
    hold.power = KeepAwake(power);
    held.emplace(address, hold);
    return aspi::HOLD_TAKEN;
}

void DeviceNodes::Release(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto hold = held.find(address); hold != held.end()) {
        SetBack(hold->second.power);
        CloseIfOpen(hold->second.sgFd);
        CloseIfOpen(hold->second.blockFd);
        held.erase(hold);
    }
}

std::optional<DeviceIdentity> DeviceNodes::HeldIdentity(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    const auto hold = held.find(address);
    if (hold == held.end()) {
        return std::nullopt;
    }
    const Held& nodes = hold->second;
    return IdentityOfOpenNodes(nodes.sgFd, nodes.sgNode, nodes.blockFd, nodes.blockNode);
}

bool DeviceNodes::IsHeld(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    return held.count(address) != 0;
}

bool DeviceNodes::HeldElsewhere(const ScsiAddress& address) {
    std::lock_guard<std::mutex> guard(lock);
    const NodeChoices choices = ChoicesLocked(address);
    // While we have the node open, no other process can have it exclusively.
    if (choices.sg.empty() || held.count(address) != 0 || open.count(choices.sg) != 0) {
        return false;
    }
    return OpenForRequests(choices.sg, true) == -EBUSY;
}

}  // namespace aspilinux
