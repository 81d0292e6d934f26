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
#include "aspi/linux/Sysfs.h"

namespace aspilinux {

// The device nodes this process uses. Each device's nodes are looked up in sysfs when it is
// first addressed and kept until a request finds them gone, so that a request costs no look-up.
// Nodes opened for requests stay open between them: closing a CD/DVD block node makes the
// kernel send the drive a command of its own, which must not happen between two firmware
// blocks. A drive held for a flash has each of its nodes open exclusively, and every request to
// it goes through them: no other program (a second flash, a scan) can open its SCSI generic
// node meanwhile, the sr driver stops its media polling, and no one can mount it. Safe to use
// from the caller's thread and the worker's at once.
class DeviceNodes {
  public:
    DeviceNodes() = default;
    // Closes everything: unloading the library ends every hold and sets power back.
    ~DeviceNodes();
    DeviceNodes(const DeviceNodes&) = delete;
    DeviceNodes& operator=(const DeviceNodes&) = delete;

    // The nodes of the device at address: looked up the first time, then kept. Empty when the
    // device has none.
    NodeChoices ChoicesFor(const ScsiAddress& address);
    // Whether the device at address is known from an earlier look-up, or held.
    bool Known(const ScsiAddress& address);

    struct Opened {
        int fd;            // an open descriptor, or -errno
        std::string node;  // the node opened, or the first one tried when none could be
        bool generic;      // the node is a SCSI generic one
    };
    // The descriptor for a request to the device at address: a held node when it is held,
    // else the first of its nodes (choices) this process may open. A SCSI generic node closed
    // to this user gives way to the block node, through which INQUIRY and TEST UNIT READY still
    // pass; any other failure is the answer. SCSI generic nodes are made blocking once open,
    // so that a read waits for its answer.
    Opened ForRequest(const ScsiAddress& address, const NodeChoices& choices);
    // The device's node went away: its plain descriptors are closed and its nodes looked up
    // anew next time.
    void Forget(const ScsiAddress& address);
    // Closes the device's nodes kept open for requests, not the held ones, so that another
    // process can hold the device.
    void CloseForRequests(const ScsiAddress& address);

    // Holds the device: its SCSI generic and block nodes (either may be missing) opened
    // read-write and exclusively, and what of power may put it to sleep kept at full power
    // where this process may change it. One of aspi::HOLD_*.
    int Hold(const ScsiAddress& address, const NodeChoices& nodes, const DrivePower& power);
    void Release(const ScsiAddress& address);
    // The device the held nodes reach; nothing when the address is not held or its nodes reach
    // no device any more.
    std::optional<DeviceIdentity> HeldIdentity(const ScsiAddress& address);
    bool IsHeld(const ScsiAddress& address);
    // Whether another process holds the device exclusively, so that its SCSI generic node
    // refuses us (EBUSY). Sends nothing to the device.
    bool HeldElsewhere(const ScsiAddress& address);

  private:
    struct Held {
        std::string sgNode;
        int sgFd = -1;
        std::string blockNode;
        int blockFd = -1;
        std::vector<ChangedSetting> power;  // set back when the hold ends
    };

    // Called with the lock held.
    NodeChoices ChoicesLocked(const ScsiAddress& address);
    int OpenForRequests(const std::string& node, bool generic);
    void CloseOpen(const std::string& node);

    std::mutex lock;
    std::map<ScsiAddress, NodeChoices> found;
    std::map<std::string, int> open;  // node, descriptor
    std::map<ScsiAddress, Held> held;
};

}  // namespace aspilinux
