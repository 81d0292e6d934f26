// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/ShutdownLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/Files.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempDir.h"

namespace {

// The lock asks the bus DBUS_SYSTEM_BUS_ADDRESS names: here, one of the test's own.
void UseSystemBus(const std::string& address) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

// Takes the lock on a private bus that has a logind, and checks it from the other side, through
// the bus's list of inhibitors and logind's log. The inner scope ends the lock's life before the
// release is checked.
TEST(ShutdownLockTest, HoldsLogindLockUntilDestroyed) {
    TempDir folder;
    PrivateBus bus(folder.Path(), true);
    UseSystemBus(bus.Address());
    {
        ShutdownLock lock;
        EXPECT_TRUE(lock.Held());
        const std::vector<PrivateBus::Inhibitor> held = bus.ListInhibitors();
        ASSERT_EQ(held.size(), 1U);
        EXPECT_EQ(held[0].what, "shutdown:sleep:idle");
        EXPECT_EQ(held[0].who, "Morvellan");
        EXPECT_EQ(held[0].why, "Flashing drive firmware");
        EXPECT_EQ(held[0].mode, "block");
    }
    // logind drops the lock when it sees the descriptor closed, a moment later.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The release is seen with a delay, so the list is polled every 20 ms for up to ten seconds.
    // The check after the loop decides, since the loop also ends at the deadline.
    while (!bus.ListInhibitors().empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(bus.ListInhibitors().empty());

    const std::string text = ReadFile(bus.LogindLog());
    EXPECT_NE(text.find("Inhibit \"shutdown:sleep:idle\" \"Morvellan\" \"Flashing drive firmware\" "
                        "\"block\""),
              std::string::npos)
        << text;
}

// Two separate failures must both end in a lock that is not held, without an exception: first a
// bus that answers but has no logind, then an address with no socket behind it.
TEST(ShutdownLockTest, WithoutLogindOrBusHoldsNothing) {
    TempDir folder;
    PrivateBus noLogind(folder.Path(), false);
    UseSystemBus(noLogind.Address());
    EXPECT_FALSE(ShutdownLock().Held());

    UseSystemBus("unix:path=" + folder.Path() + "/no-such-socket");
    EXPECT_FALSE(ShutdownLock().Held());
}

}  // namespace
