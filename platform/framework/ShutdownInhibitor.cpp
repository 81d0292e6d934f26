/*
 * Asks logind over the system bus for a blocking inhibitor lock and holds it as a file descriptor
 * for as long as the object lives. The constructor does all the work in one pass: each step that
 * fails prints a warning and leaves the descriptor negative, which is also what tells the
 * destructor there is nothing to close.
 */
#include "platform/framework/ShutdownInhibitor.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <cstdio>

namespace framework {

namespace {
// logind answers at once; a bus that does not answer must not hold up the flash for long.
constexpr int inhibitTimeoutMs = 3000;

void SayNotHeld(const QString& why) {
    std::fprintf(stderr,
                 "Could not stop the computer from shutting down or sleeping during the flash "
                 "(%s). Keep it on until the flash has finished.\n",
                 why.toLocal8Bit().constData());
}
}  // namespace

ShutdownInhibitor::ShutdownInhibitor(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        SayNotHeld("no system bus: " + bus.lastError().message());
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("shutdown:sleep:idle") << QString("Morvellan")
         << QString("Flashing drive firmware") << QString("block");
    // A timeout comes back as an error message too, so it takes the same path as a refusal.
    const QDBusMessage reply = bus.call(call, QDBus::Block, inhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        SayNotHeld("logind: " + reply.errorMessage());
        return;
    }
    const QList<QVariant> answer = reply.arguments();
    // qvariant_cast yields an invalid descriptor for an argument of another type, so a wrong count
    // and a wrong type both end at the check below.
    const auto descriptor = answer.size() == 1
                                ? qvariant_cast<QDBusUnixFileDescriptor>(answer.front())
                                : QDBusUnixFileDescriptor();
    if (!descriptor.isValid()) {
        SayNotHeld("logind gave no lock");
        return;
    }
    // The reply's own copy is closed with the message; keep one of ours.
    lock = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
        SayNotHeld("the lock could not be kept");
    }
}

ShutdownInhibitor::~ShutdownInhibitor() {
    if (lock >= 0) {
        ::close(lock);
    }
}

}  // namespace framework
