// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

using aspi::BYTE;

// Both drives complete on the library's thread: target 1 after 30 ms, target 2 (of another make)
// after 500 ms, long enough to be seen pending.
constexpr const char* Drives = R"({"adapters": [{"devices": [
    {"target": 1, "lun": 0, "vendor": "BENQ", "compatible": true, "pendingMs": 30},
    {"target": 2, "lun": 0, "vendor": "OTHER", "pendingMs": 500}
]}]})";

class EmulatorPending : public testing::Test {
  protected:
    TempDir dir;
    EmulatorLibrary library{dir.Write("drives.json", Drives)};
};

TEST_F(EmulatorPending, CompletesLaterWithDataAndStatusThenSetsTheEvent) {
    ScsiCommand inquiry(2, FlagsIn, InquiryCdb(), 6, 255);
    // The block and its buffer belong to the library until the event is set: not read here.
    ASSERT_EQ(library.Send(&inquiry.srb), aspi::SS_PENDING);
    EXPECT_FALSE(inquiry.EventSet());
    EXPECT_EQ(inquiry.Wait(), aspi::SS_COMP);
    EXPECT_EQ(std::string(inquiry.buffer.begin() + 8, inquiry.buffer.begin() + 13), "OTHER");
}

TEST_F(EmulatorPending, AFailureCompletesLaterWithItsSense) {
    ScsiCommand probe(1, FlagsNoData, {0xFD, 0xF1, 'B', 'E', 'N', 'X'}, 12, 0);
    EXPECT_EQ(probe.Run(library), aspi::SS_ERR);
    EXPECT_EQ(probe.srb.SRB_TargStat, CheckCondition);
    EXPECT_EQ(probe.SenseKey(), 0x05);
    EXPECT_EQ(probe.Asc(), 0x24);
}

// These blocks have no event to set, so they complete on return on any drive.
TEST_F(EmulatorPending, AdapterInquiryAndDeviceTypeCompleteOnReturn) {
    aspi::SRB_HAInquiry adapter = HaInquiry(0);
    EXPECT_EQ(library.Send(&adapter), aspi::SS_COMP);
    aspi::SRB_GDEVBlock type = DevType(0, 2, 0);
    EXPECT_EQ(library.Send(&type), aspi::SS_COMP);
    EXPECT_EQ(type.SRB_DeviceType, aspi::DTYPE_CDROM);
}

// Without an event to set, the caller could never learn that the request completed.
TEST_F(EmulatorPending, IsRefusedAtOnceWithoutAnEventToSet) {
    ScsiCommand noEvent(1, FlagsIn, InquiryCdb(), 6, 255);
    noEvent.srb.SRB_PostProc = nullptr;
    EXPECT_EQ(library.Send(&noEvent.srb), aspi::SS_ERR);
    EXPECT_EQ(noEvent.srb.SRB_Status, aspi::SS_ERR);

    ScsiCommand noNotify(1, aspi::SRB_DIR_IN, InquiryCdb(), 6, 255);
    EXPECT_EQ(library.Send(&noNotify.srb), aspi::SS_ERR);
    EXPECT_FALSE(noNotify.EventSet());
    EXPECT_EQ(noNotify.buffer[0], 0xAA);
}

// Unloading the library joins its thread; what was still pending completes first.
TEST_F(EmulatorPending, UnloadingCompletesWhatIsPendingAndLeavesNoThreadBehind) {
    ScsiCommand inquiry(2, FlagsIn, InquiryCdb(), 6, 255);
    ASSERT_EQ(library.Send(&inquiry.srb), aspi::SS_PENDING);
    library.Close();
    EXPECT_FALSE(EmulatorLibrary::IsLoaded());
    EXPECT_TRUE(inquiry.EventSet());
    EXPECT_EQ(inquiry.srb.SRB_Status, aspi::SS_COMP);
    EXPECT_EQ(std::string(inquiry.buffer.begin() + 8, inquiry.buffer.begin() + 13), "OTHER");
}

}  // namespace
}  // namespace emulator_test
