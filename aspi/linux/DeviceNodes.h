// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aspi/linux/Adapters.h"
#include "aspi/linux/DeviceIdentity.h"
#include "aspi/linux/PowerSettings.h"

namespace aspilinux {

// The device nodes this process has open. Nodes opened for requests stay open between them:
// closing a CD/DVD block node makes the kernel send the drive a command of its own, which must
// not happen between two firmware blocks. A drive held for a flash has each of its nodes open
// exclusively, and every request to it goes through them: no other program (a second flash, a
// scan) can open its SCSI generic node meanwhile, the sr driver stops its media polling, and no
// one can mount it. Safe to use from the caller's thread and the worker's at once.
class DeviceNodes {
  public:
    DeviceNodes() = default;
    // Closes everything: unloading the library ends every hold and sets power back.
    ~DeviceNodes();
    DeviceNodes(const DeviceNodes&) = delete;
    DeviceNodes& operator=(const DeviceNodes&) = delete;

    struct Opened {
        int fd;            // an open descriptor, or -errno
        std::string node;  // the node opened, or the first one tried when none could be
    };
    // The descriptor for a request to the device at address: a held node when it is held,
    // else the first of its nodes (choices, in the order to try them) this process may open. A
    // SCSI generic node closed to this user gives way to the block node, through which INQUIRY
    // and TEST UNIT READY still pass; any other failure is the answer.
    Opened ForRequest(const ScsiAddress& address, const std::vector<std::string>& choices);
    // Forgets a node whose device went away, so that a later request opens it anew.
    void Close(const std::string& node);
    // Closes the nodes kept open for requests, not the held ones, so that another process can
    // hold the device.
    void CloseForRequests(const std::vector<std::string>& nodes);

    // Holds the device: its SCSI generic and block nodes (either may be missing) opened
    // read-write and exclusively, and what of power may put it to sleep kept at full power
    // where this process may change it. One of aspi::HOLD_*.
    int Hold(const ScsiAddress& address, const std::string& sgNode, const std::string& blockNode,
             const DrivePower& power);
    void Release(const ScsiAddress& address);
    // The device the held nodes reach; nothing when the address is not held or its nodes reach
    // no device any more.
    std::optional<DeviceIdentity> HeldIdentity(const ScsiAddress& address);
    bool IsHeld(const ScsiAddress& address);
    // Whether another process holds the device exclusively, so that its SCSI generic node
    // refuses us (EBUSY). Sends nothing to the device.
    bool HeldElsewhere(const ScsiAddress& address, const std::string& sgNode);

  private:
    struct Held {
        std::string sgNode;
        int sgFd = -1;
        std::string blockNode;
        int blockFd = -1;
        std::vector<ChangedSetting> power;  // set back when the hold ends
    };

    // An open descriptor for the node, read-write and non-blocking; -errno when it can't be
    // opened. Called with the lock held.
    int OpenForRequests(const std::string& node);
    void CloseOpen(const std::string& node);

    std::mutex lock;
    std::map<std::string, int> open;  // node, descriptor
    std::map<ScsiAddress, Held> held;
};

}  // namespace aspilinux
