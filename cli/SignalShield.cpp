// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SignalShield.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t told = 0;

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

constexpr const char* Why =
    "a drive stopped in the middle of its firmware may never start again. The program ends once "
    "the last block is written.\n";

// Only async-signal-safe calls here: write(2) and the flags.
void Note(int signal) {
    if (told) {
        return;
    }
    told = 1;
    const char* note = NoteFor(signal);
    ssize_t ignored = ::write(STDERR_FILENO, note, std::strlen(note));
    ignored = ::write(STDERR_FILENO, Why, std::strlen(Why));
    (void)ignored;
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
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
        Handle(signal, SIG_IGN);
    }
}
