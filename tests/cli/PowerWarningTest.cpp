// SPDX-License-Identifier: GPL-3.0-or-later
// The line beside the last warning (of morvellan-cli and of the window) about what could put the
// drive to sleep during the writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "texts/ResultMessage.h"

namespace {

using Setting = CDriveAccess::PowerSetting;
using Settings = CDriveAccess::PowerSettings;

// The settings below carry these paths as plain text, and the expected messages are built from the
// same constants.
const std::string LinkFile = "/sys/class/scsi_host/host1/link_power_management_policy";
const std::string PmFile = "/sys/bus/scsi/devices/1:0:0:0/power/control";

// Whole texts are compared, so a changed word, full stop or blank line in the message fails the
// case.
TEST(PowerWarning, SaysWhatMaySleepAndWhoKeepsItAwake) {
    struct Case {
        const char* name;
        std::optional<Settings> power;
        std::string text;
    };
    const Setting linkAwake{"max_performance", LinkFile, false};
    const Setting linkSleeps{"med_power_with_dipm", LinkFile, false};
    const Setting pmAwake{"on", PmFile, false};
    const Setting pmSleeps{"auto", PmFile, false};
    // The changeable copies differ from the sleeping ones in the flag alone, so a switch from the
    // "run first" text to the "keeps" text can come from nothing else.
    Setting linkChangeable = linkSleeps;
    linkChangeable.changeable = true;
    Setting pmChangeable = pmSleeps;
    pmChangeable.changeable = true;
    const std::string keptLink =
        "While it flashes, Morvellan keeps the drive's SATA link at full power (" + LinkFile +
        " says med_power_with_dipm) and sets it back afterwards.";
    // The path appears twice, as the file that was read and as the target of tee; the echoed value
    // is the one linkAwake holds.
    const std::string askLink =
        "Between blocks the drive's SATA link may be put to sleep (" + LinkFile +
        " says med_power_with_dipm). To keep it awake for the flash, run first:\n"
        "echo max_performance | sudo tee " +
        LinkFile;
    const std::string keptPm = "While it flashes, Morvellan keeps the drive at full power (" +
                               PmFile + " says auto) and sets it back afterwards.";
    const std::string askPm = "Between blocks the drive may be put to sleep (" + PmFile +
                              " says auto). To keep it awake for the flash, run first:\n"
                              "echo on | sudo tee " +
                              PmFile;
    // Settings lists the link first, then runtime PM, and the texts follow that order with an
    // empty line between. A value that keeps the drive awake adds nothing even when it can't be
    // changed, as pmAwake in the last case shows.
    const Case cases[] = {
        {"unknown", std::nullopt, ""},
        {"neither file", Settings{}, ""},
        {"both awake", Settings{linkAwake, pmAwake}, ""},
        {"a USB drive, runtime PM kept on as root", Settings{std::nullopt, pmChangeable}, keptPm},
        {"both changed as root", Settings{linkChangeable, pmChangeable},
         keptLink + "\n\n" + keptPm},
        {"neither changeable", Settings{linkSleeps, pmSleeps}, askLink + "\n\n" + askPm},
        {"the link only, not changeable", Settings{linkSleeps, pmAwake}, askLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PowerWarningText(c.power), c.text);
    }
}

// The values come from files: their bytes reach the terminal escaped.
TEST(PowerWarning, ShowsControlBytesOfTheFilesEscaped) {
    // The flag is true, so the "keeps" text is the one under test here.
    const Settings power{Setting{"min_power\x1b[2J", LinkFile, true}, std::nullopt};
    const std::string text = PowerWarningText(power);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // The escape byte must come out as the four characters \x1b, not be dropped; the closing
    // bracket pins the end of the value.
    EXPECT_NE(text.find("says min_power\\x1b[2J)"), std::string::npos) << text;
}

}  // namespace
