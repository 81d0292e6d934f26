// SPDX-License-Identifier: GPL-3.0-or-later
// How --drive names a drive, and which listed drive a name finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/DriveName.h"
#include "tests/support/TempDir.h"

namespace {

using Form = DriveName::Form;

struct ParseCase {
    const char* text;
    std::optional<Form> form;  // none: not a drive name
    std::vector<unsigned> numbers;
};

TEST(ParseDriveName, TakesTheFormsUsersCopy) {
    const ParseCase cases[] = {
        {"0:1:0", Form::Address, {0, 1, 0}},
        {"<0:1:0>", Form::Address, {0, 1, 0}},
        {"255:15:7", Form::Address, {255, 15, 7}},
        {"2:0:1:0", Form::ScsiPlace, {2, 0, 1, 0}},
        {"[2:0:1:0]", Form::ScsiPlace, {2, 0, 1, 0}},
        {"[300:0:1:9]", Form::ScsiPlace, {300, 0, 1, 9}},
        {"/dev/sr0", Form::DeviceNode, {}},
        {"/dev/sg12", Form::DeviceNode, {}},
        // Out of the address's fields, or of a SCSI number's.
        {"256:0:0", std::nullopt, {}},
        {"0:16:0", std::nullopt, {}},
        {"0:0:8", std::nullopt, {}},
        {"[4294967296:0:0:0]", std::nullopt, {}},
        // Brackets of the other form, or only one of them.
        {"[0:1:0]", std::nullopt, {}},
        {"<2:0:1:0>", std::nullopt, {}},
        {"<0:1:0", std::nullopt, {}},
        {"0:1:0]", std::nullopt, {}},
        {"<>", std::nullopt, {}},
        {"0:1", std::nullopt, {}},
        {"0:1:0:0:0", std::nullopt, {}},
        {"0::0", std::nullopt, {}},
        {"0:+1:0", std::nullopt, {}},
        {" 0:1:0", std::nullopt, {}},
        {"sr0", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<DriveName> name = ParseDriveName(c.text);
        ASSERT_EQ(name.has_value(), c.form.has_value());
        if (name) {
            EXPECT_EQ(name->form, *c.form);
            EXPECT_EQ(name->numbers, c.numbers);
            EXPECT_EQ(name->node, *c.form == Form::DeviceNode ? c.text : "");
        }
    }
}

// Two drives as the Linux library places them, the second one's nodes character devices that
// exist on every machine, so that a link to one names it by its device number.
std::vector<ListedDrive> TwoDrives() {
    const auto at = [](unsigned target, const char* sg, const char* block) {
        CDriveAccess::Location location;
        location.host = 2;
        location.target = target;
        location.sgNode = sg;
        location.blockNode = block;
        return location;
    };
    return {{0, 0, 0, at(0, "/dev/sg-gone", "/dev/sr-gone")},
            {0, 1, 0, at(1, "/dev/null", "/dev/zero")}};
}

TEST(MatchDriveName, FindsTheDriveByAddressPlaceOrNode) {
    TempDir folder;
    const std::string link = folder.File("cdrom");
    std::filesystem::create_symlink("/dev/zero", link);
    struct Case {
        std::string name;
        std::optional<std::size_t> position;
    };
    const Case cases[] = {
        {"0:1:0", 1},
        {"<0:0:0>", 0},
        {"0:2:0", std::nullopt},
        {"[2:0:1:0]", 1},
        {"2:0:0:0", 0},
        {"[2:1:0:0]", std::nullopt},
        {"/dev/null", 1},
        {"/dev/zero", 1},
        {link, 1},  // a link, as /dev/cdrom is, by the device it names
        // Where no file exists, by the path the library gave.
        {"/dev/sr-gone", 0},
        {"/dev/sg-gone", 0},
        {"/dev/sr-other", std::nullopt},
        {"/dev/full", std::nullopt},  // a device, but none of these drives'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DriveName> name = ParseDriveName(c.name);
        ASSERT_TRUE(name.has_value());
        const NamedDriveMatch match = MatchDriveName(*name, TwoDrives());
        EXPECT_EQ(match.position, c.position);
        EXPECT_EQ(match.refusal.empty(), c.position.has_value()) << match.refusal;
    }
}

TEST(MatchDriveName, RefusesInWordsThatSayHowToNameTheDrive) {
    const NamedDriveMatch noAddress = MatchDriveName(*ParseDriveName("0:2:0"), TwoDrives());
    EXPECT_EQ(noAddress.refusal,
              "There is no CD/DVD drive at 0:2:0; morvellan-cli list shows the drives and their "
              "addresses.");
    const NamedDriveMatch noNode = MatchDriveName(*ParseDriveName("/dev/sr7"), TwoDrives());
    EXPECT_EQ(noNode.refusal,
              "No listed CD/DVD drive is reached through /dev/sr7; morvellan-cli list shows each "
              "drive's place [host:channel:target:lun] and its device nodes.");
    // Drives the library cannot place (the emulated ones) are found by their address only.
    const std::vector<ListedDrive> unplaced{{0, 0, 0, std::nullopt}};
    EXPECT_EQ(MatchDriveName(*ParseDriveName("0:0:0"), unplaced).position, 0U);
    const NamedDriveMatch unplacedNode = MatchDriveName(*ParseDriveName("[0:0:0:0]"), unplaced);
    EXPECT_FALSE(unplacedNode.position.has_value());
    EXPECT_EQ(unplacedNode.refusal,
              "No listed drive can be found as [0:0:0:0]: the drives' library does not tell "
              "where its drives sit in the system (emulated drives sit nowhere). Name the drive "
              "by its address as morvellan-cli list shows it, such as 0:1:0.");
}

}  // namespace
