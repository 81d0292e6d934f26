// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>

#include "platform/winapi/Event.h"
#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

aspi::BYTE StatusNow(aspi::SRB_ExecSCSICmd& srb) {
    return std::atomic_ref<aspi::BYTE>(srb.SRB_Status).load(std::memory_order_acquire);
}

const std::vector<aspi::BYTE> testUnitReady{0x00, 0, 0, 0, 0, 0};

// All finish on the library's thread: target 1 at once, target 2 a little later, target 3 late
// enough that a wait that ends at once finds it still pending.
constexpr const char* Drives = R"({"adapters": [{"devices": [
    {"target": 1, "lun": 0, "pendingMs": 0},
    {"target": 2, "lun": 0, "pendingMs": 2},
    {"target": 3, "lun": 0, "pendingMs": 200}
]}]})";

// The program sends every request with one event, and takes a request whose status is already
// final when it looks as done, without waiting. The library may set the event for that request
// only afterwards, even after the program reset it for the next one: that set must not end the
// wait for the next request.
TEST(EmulatorSharedEvent, ASetLeftByAnEarlierRequestDoesNotEndTheNextWait) {
    TempDir dir;
    EmulatorLibrary library(dir.Write("drives.json", Drives));
    ScsiCommand slow(3, FlagsNoData, testUnitReady, 6, 0);
    winapi::SetEvent(slow.event);
    ASSERT_EQ(library.Send(&slow.srb), aspi::SS_PENDING);
    winapi::WaitForSingleObject(slow.event, winapi::INFINITE);
    EXPECT_EQ(StatusNow(slow.srb), aspi::SS_COMP) << "the wait ended before the request did";
    while (StatusNow(slow.srb) == aspi::SS_PENDING) {
    }
}

// The same as the program meets it: the late set comes from the library's thread.
TEST(EmulatorSharedEvent, AQuickRequestSeenDoneEarlyDoesNotEndTheNextWait) {
    TempDir dir;
    EmulatorLibrary library(dir.Write("drives.json", Drives));
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        ScsiCommand quick(1, FlagsNoData, testUnitReady, 6, 0);
        ScsiCommand slow(2, FlagsNoData, testUnitReady, 6, 0);
        slow.srb.SRB_PostProc = quick.event;

        winapi::ResetEvent(quick.event);
        library.Send(&quick.srb);
        while (StatusNow(quick.srb) == aspi::SS_PENDING) {
        }
        ASSERT_EQ(StatusNow(quick.srb), aspi::SS_COMP);

        winapi::ResetEvent(quick.event);
        ASSERT_EQ(library.Send(&slow.srb), aspi::SS_PENDING);
        winapi::WaitForSingleObject(quick.event, winapi::INFINITE);
        EXPECT_EQ(StatusNow(slow.srb), aspi::SS_COMP) << "the wait ended before the request did";
        // The slow block must be done with before it goes out of scope, whatever happened.
        while (StatusNow(slow.srb) == aspi::SS_PENDING) {
        }
    }
}

}  // namespace
}  // namespace emulator_test
