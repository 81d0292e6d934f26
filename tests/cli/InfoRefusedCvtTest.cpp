// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace {

using fwtest::Bytes;

// A CVT stores its checksum in its last 4 bytes, so a report of one whose image is refused still
// shows it, as it does for an updater refused after its checksum field; the image itself stays
// unknown.
TEST(InfoRefusedCvt, ShowsTheStoredChecksumButNoImage) {
    const Bytes header = fwtest::Header("DW1650", "BCIC");
    const Bytes block(16384, 0x5A);
    struct Case {
        const char* name;
        Bytes file;
        nlohmann::json code;
        std::string storedChecksum;
    };
    const Case cases[] = {
        {"one byte more than a block",
         fwtest::Cvt(header, fwtest::Concat({block, {7}}), 0x01020304), 201, "01020304"},
        {"more than 255 blocks", fwtest::Cvt(header, Bytes(256 * 16384, 0), 0xA1B2C3D4), nullptr,
         "a1b2c3d4"},
        // 37 bytes: the size wraps; the last 4 bytes lie inside the header.
        {"shorter than header and checksum", fwtest::Concat({header, {0xEE}}), 201, "eeeeeeee"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunCli({"info", "--json", dir.Write("refused.cvt", c.file)});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const nlohmann::json report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["code"], c.code);
        EXPECT_EQ(report["loaded"], false);
        EXPECT_EQ(report["model"], "DW1650");
        EXPECT_EQ(report["storedChecksum"], c.storedChecksum);
        EXPECT_TRUE(report["imageSize"].is_null());
        EXPECT_TRUE(report["computedChecksum"].is_null());
    }
}

}  // namespace
