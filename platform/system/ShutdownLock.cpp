// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/ShutdownLock.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system/StandardError.h"

namespace {

// logind answers at once; a bus that does not answer must not hold up the flash for long.
constexpr std::uint64_t InhibitTimeoutUs = 3'000'000;

// Said as the block writes begin: never waited for.
void SayNotHeld(const std::string& why) {
    SayOnStandardError(
        "Could not stop the computer from shutting down or sleeping during the "
        "flash (" +
        why + "). Keep it on until the flash has finished.");
}

// libsystemd is loaded only when a lock is taken: linking it would load it and six libraries
// of its own at every start of the programs, which costs more than most of what they do.
struct SdBus {
    decltype(&sd_bus_open_system) openSystem;
    decltype(&sd_bus_message_new_method_call) newMethodCall;
    decltype(&sd_bus_message_append) append;
    decltype(&sd_bus_call) call;
    decltype(&sd_bus_message_read) read;
    decltype(&sd_bus_error_free) errorFree;
    decltype(&sd_bus_message_unref) messageUnref;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Null, with the reason said, when the library or one of its functions is missing. The library
// stays loaded for the rest of the run.
const SdBus* LoadSdBus() {
    static const SdBus* const loaded = []() -> const SdBus* {
        void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            SayNotHeld(std::string("libsystemd could not be loaded: ") + ::dlerror());
            return nullptr;
        }
        static SdBus functions;
        if (!Find(library, "sd_bus_open_system", functions.openSystem) ||
            !Find(library, "sd_bus_message_new_method_call", functions.newMethodCall) ||
            !Find(library, "sd_bus_message_append", functions.append) ||
            !Find(library, "sd_bus_call", functions.call) ||
            !Find(library, "sd_bus_message_read", functions.read) ||
            !Find(library, "sd_bus_error_free", functions.errorFree) ||
            !Find(library, "sd_bus_message_unref", functions.messageUnref) ||
            !Find(library, "sd_bus_flush_close_unref", functions.flushCloseUnref)) {
            SayNotHeld("libsystemd lacks sd-bus");
            return nullptr;
        }
        return &functions;
    }();
    return loaded;
}

}  // namespace

ShutdownLock::ShutdownLock() {
    const SdBus* sd = LoadSdBus();
    if (sd == nullptr) {
        return;
    }
    sd_bus* bus = nullptr;
    int failed = sd->openSystem(&bus);
    if (failed < 0) {
        SayNotHeld(std::string("no system bus: ") + std::strerror(-failed));
        return;
    }
    sd_bus_error error{};  // all empty, as SD_BUS_ERROR_NULL
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    failed = sd->newMethodCall(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit");
    if (failed >= 0) {
        failed = sd->append(call, "ssss", "shutdown:sleep:idle", "Morvellan",
                            "Flashing drive firmware", "block");
    }
    if (failed >= 0) {
        failed = sd->call(bus, call, InhibitTimeoutUs, &error, &reply);
    }
    int descriptor = -1;
    if (failed < 0) {
        SayNotHeld(std::string("logind: ") +
                   (error.message != nullptr ? error.message : std::strerror(-failed)));
    } else if (sd->read(reply, "h", &descriptor) < 0) {
        SayNotHeld("logind gave no lock");
    } else {
        // The reply's own copy is closed with the message; keep one of ours.
        lock = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        if (lock < 0) {
            SayNotHeld("the lock could not be kept");
        }
    }
    sd->errorFree(&error);
    sd->messageUnref(reply);
    sd->messageUnref(call);
    sd->flushCloseUnref(bus);
}

ShutdownLock::~ShutdownLock() {
    if (lock >= 0) {
        ::close(lock);
    }
}
