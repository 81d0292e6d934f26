// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SignalShield.h"

#include <csignal>
#include <initializer_list>
#include <string>

#include "platform/system/StandardError.h"

namespace {

// The first signal held off, 0 while none was.
volatile std::sig_atomic_t heldOff = 0;
// A plain bool is enough: only TellOfHeldOffSignal touches it, never the handler.
bool told = false;

// The default case is SIGTSTP, the one signal left of the five that Note handles. A signal added
// to that list needs its own case here.
const char* NoteFor(int signal) {
    switch (signal) {
        case SIGINT:
            return "\nmorvellan-cli: Got SIGINT (Ctrl+C), but the flash goes on: ";
        case SIGTERM:
            return "\nmorvellan-cli: Got SIGTERM, but the flash goes on: ";
        case SIGHUP:
            return "\nmorvellan-cli: The terminal went away (SIGHUP), but the flash goes on: ";
        case SIGQUIT:
            return "\nmorvellan-cli: Got SIGQUIT, but the flash goes on: ";
        default:
            return "\nmorvellan-cli: Got SIGTSTP (Ctrl+Z), but the flash goes on: ";
    }
}

// Completes the sentence that NoteFor leaves open after its colon.
constexpr const char* Why =
    "a drive stopped in the middle of its firmware may never start again. The program ends once "
    "the last block is written.\n";

// Runs as the signal handler, so it does no more than set a sig_atomic_t. After SIGINT and then
// SIGTERM, SIGINT is the one told.
void Note(int signal) {
    if (heldOff == 0) {
        heldOff = signal;
    }
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void ShieldFromSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
        Handle(signal, Note);
    }
    // Progress written to a closed pipe, or to the terminal from the background, must not stop
    // or pause the program.
    for (int signal : {SIGPIPE, SIGTTOU, SIGTTIN}) {
        // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the
        // program.
        Handle(signal, SIG_IGN);
    }
}

void TellOfHeldOffSignal() {
    if (heldOff == 0 || told) {
        return;
    }
    told = true;
    WriteStandardError(std::string(NoteFor(heldOff)) + Why);
}
