#pragma once

#include <QDBusConnection>

namespace framework {

// While it lives, holds a systemd-logind lock that blocks shutdown, sleep and idle, so that the
// machine does not go down in the middle of a flash. Where there is no logind or no system bus it
// holds nothing and says so on standard error; the flash goes on either way.
class ShutdownInhibitor {
  public:
    explicit ShutdownInhibitor(const QDBusConnection& bus = QDBusConnection::systemBus());
    ~ShutdownInhibitor();
    ShutdownInhibitor(const ShutdownInhibitor&) = delete;
    ShutdownInhibitor& operator=(const ShutdownInhibitor&) = delete;

    bool Held() const { return lock >= 0; }

  private:
    int lock = -1;  // logind keeps the lock until this descriptor is closed
};

}  // namespace framework
