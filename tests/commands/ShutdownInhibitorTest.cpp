/*
 * Checks against a private bus that the shutdown inhibitor takes a logind lock while it lives and
 * gives it up when destroyed, and that it holds nothing when logind or the bus itself is absent.
 * The lock is looked at from two sides: the list logind returns over D-Bus and the log it writes.
 * Connections are opened by name and closed by that name at the end of a test.
 */
#include "platform/framework/ShutdownInhibitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <chrono>
#include <filesystem>
#include <thread>

#include "PrivateBus.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

struct Inhibitor {
    std::string what, who, why, mode;
};

// What the stand-in logind holds now.
std::vector<Inhibitor> ListInhibitors(const QDBusConnection& bus) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "ListInhibitors");
    QDBusMessage reply = bus.call(call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    std::vector<Inhibitor> held;
    // An error reply carries no list; the failure is already recorded above, and an empty result
    // lets the caller go on.
    if (reply.arguments().size() != 1) {
        return held;
    }
    // Must be const: the non-const beginArray and beginStructure are for writing an argument, the
    // const ones for reading it.
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // The order follows the fields of logind's reply. The two numbers are read only to get
        // past them.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        held.push_back(
            {what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()});
    }
    list.endArray();
    return held;
}

class ShutdownInhibitorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps referring to argc and argv for its whole life, so they are
        // static.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    TempDir folder;
};

TEST_F(ShutdownInhibitorTest, HoldsLogindLockUntilDestroyed) {
    PrivateBus bus(folder.Path(), true);
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "inhibitor-test");
    {
        framework::ShutdownInhibitor inhibitor(connection);
        EXPECT_TRUE(inhibitor.Held());
        const std::vector<Inhibitor> held = ListInhibitors(connection);
        ASSERT_EQ(held.size(), 1U);
        EXPECT_EQ(held[0].what, "shutdown:sleep:idle");
        EXPECT_EQ(held[0].who, "Morvellan");
        EXPECT_EQ(held[0].why, "Flashing drive firmware");
        EXPECT_EQ(held[0].mode, "block");
    }
    // logind drops the lock when it sees the descriptor closed, a moment later.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for at most 10 seconds; the check after the loop fails if the lock is
    // still listed then.
    while (!ListInhibitors(connection).empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ListInhibitors(connection).empty());

    const std::string text = ReadFile(bus.LogindLog());
    EXPECT_NE(text.find("Inhibit \"shutdown:sleep:idle\" \"Morvellan\" \"Flashing drive firmware\" "
                        "\"block\""),
              std::string::npos)
        << text;
    QDBusConnection::disconnectFromBus("inhibitor-test");
}

TEST_F(ShutdownInhibitorTest, WithoutLogindOrBusHoldsNothing) {
    PrivateBus bus(folder.Path(), false);
    // Here the bus answers but nobody owns the login1 name, unlike the second case, where
    // connecting itself fails.
    QDBusConnection noLogind =
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "no-logind");
    ASSERT_TRUE(noLogind.isConnected());
    EXPECT_FALSE(framework::ShutdownInhibitor(noLogind).Held());

    const std::string nowhere = "unix:path=" + folder.Path() + "/no-such-socket";
    QDBusConnection noBus =
        QDBusConnection::connectToBus(QString::fromStdString(nowhere), "no-bus");
    ASSERT_FALSE(noBus.isConnected());
    EXPECT_FALSE(framework::ShutdownInhibitor(noBus).Held());

    QDBusConnection::disconnectFromBus("no-logind");
    QDBusConnection::disconnectFromBus("no-bus");
}

}  // namespace
