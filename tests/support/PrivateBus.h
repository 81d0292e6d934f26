// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A D-Bus daemon of the test's own, optionally with a stand-in logind (python3-dbusmock's logind
// template) on it, so that tests never touch the machine's real system bus.
class PrivateBus {
  public:
    // Starts the daemon; with withLogind, also the stand-in, logging its method calls to
    // logindLog, and waits until it owns its name.
    PrivateBus(const std::string& folder, bool withLogind);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return address; }
    const std::string& LogindLog() const { return logindLog; }

    struct Inhibitor {
        std::string what, who, why, mode;
    };
    // The locks the stand-in logind holds now.
    std::vector<Inhibitor> ListInhibitors() const;

  private:
    pid_t daemon = -1;
    pid_t logind = -1;
    std::string address;
    std::string logindLog;
};
