// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>

namespace aspilinux {

// The device nodes opened so far, kept open: closing a CD/DVD block node makes the kernel send
// the drive a command of its own, which must not happen between two firmware blocks.
class DeviceNodes {
  public:
    DeviceNodes() = default;
    ~DeviceNodes();
    DeviceNodes(const DeviceNodes&) = delete;
    DeviceNodes& operator=(const DeviceNodes&) = delete;

    // An open descriptor for the node, read-write and non-blocking; -errno when it can't be
    // opened.
    int Open(const std::string& node);
    // Forgets a node whose device went away, so that a later request opens it anew.
    void Close(const std::string& node);

  private:
    std::map<std::string, int> open;
};

}  // namespace aspilinux
