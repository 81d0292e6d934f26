// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// While it lives, holds a systemd-logind lock that blocks shutdown, sleep and idle, so that the
// machine does not go down in the middle of a flash. It asks logind on the system bus (the one
// DBUS_SYSTEM_BUS_ADDRESS names, if set). Where there is no logind or no system bus it holds
// nothing and says so on standard error; the flash goes on either way.
class ShutdownLock {
  public:
    ShutdownLock();
    ~ShutdownLock();
    ShutdownLock(const ShutdownLock&) = delete;
    ShutdownLock& operator=(const ShutdownLock&) = delete;

    bool Held() const { return lock >= 0; }

  private:
    int lock = -1;  // logind keeps the lock until this descriptor is closed
};
