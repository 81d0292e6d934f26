// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/ShutdownLock.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// logind answers at once; a bus that does not answer must not hold up the flash for long.
constexpr std::uint64_t InhibitTimeoutUs = 3'000'000;

void SayNotHeld(const std::string& why) {
    std::fprintf(stderr,
                 "Could not stop the computer from shutting down or sleeping during the flash "
                 "(%s). Keep it on until the flash has finished.\n",
                 why.c_str());
}

}  // namespace

ShutdownLock::ShutdownLock() {
    sd_bus* bus = nullptr;
    int failed = sd_bus_open_system(&bus);
    if (failed < 0) {
        SayNotHeld(std::string("no system bus: ") + std::strerror(-failed));
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    failed = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                            "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", "Inhibit");
    if (failed >= 0) {
        failed = sd_bus_message_append(call, "ssss", "shutdown:sleep:idle", "Morvellan",
                                       "Flashing drive firmware", "block");
    }
    if (failed >= 0) {
        failed = sd_bus_call(bus, call, InhibitTimeoutUs, &error, &reply);
    }
    int descriptor = -1;
    if (failed < 0) {
        SayNotHeld(std::string("logind: ") +
                   (error.message != nullptr ? error.message : std::strerror(-failed)));
    } else if (sd_bus_message_read(reply, "h", &descriptor) < 0) {
        SayNotHeld("logind gave no lock");
    } else {
        // The reply's own copy is closed with the message; keep one of ours.
        lock = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        if (lock < 0) {
            SayNotHeld("the lock could not be kept");
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
}

ShutdownLock::~ShutdownLock() {
    if (lock >= 0) {
        ::close(lock);
    }
}
