// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <cstdlib>

// Appends one line to the file FAKE_ASPI_LOG names, if any. The fake libraries note their load
// and unload there and the helper its own steps, so a test reads one timeline.
inline void NoteInLog(const char* event) {
    const char* path = std::getenv("FAKE_ASPI_LOG");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", event);
        std::fclose(log);
    }
}
