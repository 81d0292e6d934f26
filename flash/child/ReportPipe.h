// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "flash/child/FlashReport.h"

// The flasher's end of the report pipe. Once the window has gone, reports are dropped and the
// flash goes on.
class ReportPipe {
  public:
    explicit ReportPipe(int fd) : fd(fd) {}
    ~ReportPipe();
    ReportPipe(const ReportPipe&) = delete;
    ReportPipe& operator=(const ReportPipe&) = delete;

    void Send(const FlashReport& report);
    // After the last report: the window's reading ends here, not at this program's end.
    void Close();

  private:
    int fd;
};
