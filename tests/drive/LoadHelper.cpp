// SPDX-License-Identifier: GPL-3.0-or-later
// Runs CDriveAccess steps named on the command line against whichever libwnaspi32.so the
// loader finds, and prints what happened, one "key=value" line each, for LoadAspiTest.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "drive/DriveAccess.h"
#include "platform/winapi/Event.h"
#include "tests/drive/LogNote.h"

namespace {

class PrintingMessageBox final : public framework::AppMessageBox {
  public:
    void AfxMessageBox(const std::string& text) override {
        std::string escaped;
        for (char c : text) {
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        std::printf("message=%s\n", escaped.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A wait that never ends shows as the helper ended by SIGALRM.
    ::alarm(30);
    int pumpCalls = 0;
    winapi::SetWaitPump([&pumpCalls] { ++pumpCalls; });

    PrintingMessageBox messages;
    auto drive = std::make_unique<CDriveAccess>(messages);
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "load") {
            std::printf("load=%d\n", drive->LoadAspi() ? 1 : 0);
        } else if (step == "vendor") {
            std::printf("vendor=%d\n", drive->CanSendVendorCommands() ? 1 : 0);
        } else if (step == "request") {
            constexpr std::uint8_t testUnitReady[6] = {};
            const bool completed = drive->ExecuteNoData(testUnitReady, 6, 0, 0, 0);
            std::printf("request=%d\nwaited=%d\n", completed ? 1 : 0, pumpCalls > 0 ? 1 : 0);
        } else if (step == "release") {
            drive->ReleaseAspi();
            NoteInLog("released");
        } else if (step == "delete") {
            drive.reset();
            NoteInLog("deleted");
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
