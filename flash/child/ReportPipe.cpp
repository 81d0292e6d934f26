// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/ReportPipe.h"

#include <unistd.h>

#include <cerrno>
#include <string>

// Turns each flash report into one encoded line and writes it whole to a descriptor that this
// object owns. A descriptor of -1 means closed, whether by Close or by a failed write, and Send
// then does nothing.
ReportPipe::~ReportPipe() {
    Close();
}

void ReportPipe::Close() {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

void ReportPipe::Send(const FlashReport& report) {
    const std::string line = EncodeReport(report);
    std::size_t sent = 0;
    while (fd >= 0 && sent < line.size()) {
        const ssize_t n = ::write(fd, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // EPIPE: nobody reads any more. Nothing later would reach anyone either.
            ::close(fd);
            fd = -1;
            return;
        }
        // A pipe may take only part of a line, so the loop goes on from this offset.
        sent += static_cast<std::size_t>(n);
    }
}
