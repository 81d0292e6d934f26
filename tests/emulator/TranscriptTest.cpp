// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/Files.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

using aspi::BYTE;

// The transcript is named relative to the configuration file. Target 2 completes later.
constexpr const char* Drives = R"({"transcript": "requests.jsonl", "adapters": [{"devices": [
    {"target": 1, "lun": 0, "compatible": true},
    {"target": 2, "lun": 3, "pendingMs": 20}
]}]})";

TEST(EmulatorTranscript, EmptiedWhenTheConfigurationIsLoaded) {
    TempDir dir;
    dir.Write("drives.json", Drives);
    dir.Write("requests.jsonl", "left from an earlier run\n");
    EmulatorLibrary library(dir.File("drives.json"));
    EXPECT_EQ(library.loadMessages,
              "morvellan emulator: emulated drives from " + dir.File("drives.json") + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir.File("requests.jsonl")));
    EXPECT_EQ(ReadFile(dir.File("requests.jsonl")), "");
}

// Emptying a transcript through a link would empty whatever file the link names: in a shared
// folder such as /tmp, one that someone else chose. The library says so and offers no drives.
TEST(EmulatorTranscript, ALinkInPlaceOfTheTranscriptIsNotFollowed) {
    TempDir dir;
    dir.Write("drives.json", Drives);
    const std::string victim = dir.Write("someone-elses", "left alone\n");
    std::filesystem::create_symlink(victim, dir.File("requests.jsonl"));
    EmulatorLibrary library(dir.File("drives.json"));
    EXPECT_EQ(library.loadMessages,
              "morvellan emulator: " + dir.File("drives.json") + ": transcript " +
                  dir.File("requests.jsonl") +
                  " is a symbolic link, which is not followed. No adapters are "
                  "offered until this is fixed.\n");
    EXPECT_EQ(library.supportInfo, static_cast<aspi::DWORD>(aspi::SS_NO_ADAPTERS) << 8);
    EXPECT_EQ(ReadFile(victim), "left alone\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("requests.jsonl")));
}

// The window's flasher, a child process, loads the library on the same configuration: its lines
// go after the window's. Which process wrote what travels in the environment; here the child is
// played by a value naming another process.
TEST(EmulatorTranscript, KeptForAChildOfTheProcessThatHasItOpen) {
    TempDir dir;
    dir.Write("drives.json", Drives);
    dir.Write("requests.jsonl", "the parent's line\n");
    struct stat file {};
    ASSERT_EQ(::stat(dir.File("requests.jsonl").c_str(), &file), 0);
    const std::string identity = std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
    ::setenv("MORVELLAN_EMULATOR_TRANSCRIPT", (identity + ":1").c_str(), 1);

    {
        EmulatorLibrary library(dir.File("drives.json"));
        aspi::SRB_HAInquiry adapter = HaInquiry(0);
        library.Send(&adapter);
    }
    EXPECT_EQ(ReadLines(dir.File("requests.jsonl")),
              (std::vector<std::string>{
                  "the parent's line", R"({"request":"ha_inquiry","ha":0,"flags":0,"status":1})"}));

    // Another file of the same name is no one's open transcript: emptied as usual.
    ::setenv("MORVELLAN_EMULATOR_TRANSCRIPT", "1:1:1", 1);
    { EmulatorLibrary library(dir.File("drives.json")); }
    EXPECT_EQ(ReadFile(dir.File("requests.jsonl")), "");

    // The library loaded again in this same process starts afresh, as it always has.
    dir.Write("requests.jsonl", "left from the last load\n");
    { EmulatorLibrary library(dir.File("drives.json")); }
    EXPECT_EQ(ReadFile(dir.File("requests.jsonl")), "");
    ::unsetenv("MORVELLAN_EMULATOR_TRANSCRIPT");
}

// One line per request, in order, each written when its request completed.
TEST(EmulatorTranscript, OneLinePerRequestWithItsFieldsAndFinalStatus) {
    TempDir dir;
    dir.Write("drives.json", Drives);
    EmulatorLibrary library(dir.File("drives.json"));

    aspi::SRB_HAInquiry adapter = HaInquiry(0);
    library.Send(&adapter);
    aspi::SRB_GDEVBlock type = DevType(0, 2, 3);
    library.Send(&type);
    ScsiCommand inquiry(1, FlagsIn, InquiryCdb(), 6, 255);
    inquiry.Run(library);
    ScsiCommand block(1, FlagsOut, BlockWriteCdbBytes(0x11223344, 3, 64), 12, BlockSize);
    for (std::size_t i = 0; i < block.buffer.size(); ++i) {
        block.buffer[i] = static_cast<BYTE>(i * 7);
    }
    block.Run(library);
    ScsiCommand pending(2, FlagsNoData, {0x00, 0, 0, 0, 0, 0}, 6, 0);
    pending.srb.SRB_Lun = 3;
    ASSERT_EQ(pending.Run(library), aspi::SS_COMP);
    ScsiCommand refused(1, FlagsNoData, {0x00}, 0, 0);
    refused.Run(library);

    const auto crc = ::crc32(::crc32(0L, Z_NULL, 0), block.buffer.data(), BlockSize);
    const std::vector<std::string> expected{
        R"({"request":"ha_inquiry","ha":0,"flags":0,"status":1})",
        R"({"request":"get_dev_type","ha":0,"target":2,"lun":3,"flags":64,"status":1})",
        R"({"request":"exec","ha":0,"target":1,"lun":0,"flags":72,"cdb":"12000000ff00","buflen":255,"status":1})",
        R"({"request":"exec","ha":0,"target":1,"lun":0,"flags":80,"cdb":"fa221144330301221144334)"
        R"(0","buflen":16384,"crc32":)" +
            std::to_string(crc) + R"(,"status":4})",
        R"({"request":"exec","ha":0,"target":2,"lun":3,"flags":64,"cdb":"000000000000","buflen":0,"status":1})",
        R"({"request":"exec","ha":0,"target":1,"lun":0,"flags":64,"cdb":"","buflen":0,"status":224})"};
    EXPECT_EQ(ReadLines(dir.File("requests.jsonl")), expected);
}

}  // namespace
}  // namespace emulator_test
