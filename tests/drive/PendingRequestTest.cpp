// SPDX-License-Identifier: GPL-3.0-or-later
// Requests that the library completes later on its own thread: what the caller reads (status,
// sense, data) must be the completed request's, however soon the library finishes it.

#include <gtest/gtest.h>

#include <string>

#include "tests/drive/EmulatorRun.h"

namespace {

using nlohmann::json;

constexpr std::uint8_t NoDiscLater = 0;
constexpr std::uint8_t Immediate = 1;  // pends, but its thread finishes it at once

TEST(PendingRequests, TheCallerReadsTheCompletedRequest) {
    const json config = {
        {"adapters",
         {{{"devices",
            {Device(NoDiscLater, 0, {{"pendingMs", 30}, {"turSense", {2, 0x3A, 0}}}),
             Device(Immediate, 0,
                    {{"pendingMs", 0},
                     {"vendor", "BENQ"},
                     {"product", "DVD DD DW1670"},
                     {"revision", "BSLB"},
                     {"turSense", {2, 4, 1}}})}}}}}};
    OnEmulatedDrives(config, [](EmulatorRun& run) {
        ASSERT_TRUE(run.drive.ScanDrives());
        ASSERT_EQ(run.drive.driveCount, 2);
        EXPECT_EQ(run.drive.driveText[Immediate], "BENQ    DVD DD DW1670   BSLB");

        // The sense arrives with the completion, not with the pending return.
        EXPECT_EQ(run.drive.TestUnitReady(NoDiscLater), 0x023A00U);

        // Many short requests, so that the library often finishes before the caller looks.
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(run.drive.ReadInquiryText(0, Immediate, 0), "BENQ    DVD DD DW1670   BSLB")
                << "request " << i;
            ASSERT_EQ(run.drive.TestUnitReady(Immediate), 0x020401U) << "request " << i;
        }
    });
}

}  // namespace
