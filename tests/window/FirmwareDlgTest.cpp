// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's logic on the framework's test double, with drives from the emulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/testing/FakePlatform.h"
#include "platform/system/FlashHistory.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/EmulatorConfig.h"
#include "tests/support/TempDir.h"
#include "tests/window/LoadedFirmware.h"
#include "texts/ResultMessage.h"
#include "ui/FirmwareDlg.h"
#include "ui/resources/Resource.h"

using framework::CB_ERR;
using framework::IDNO;
using framework::IDOK;
using framework::IDYES;
using framework::testing::FakeDialogWindow;
using framework::testing::FakePlatform;
using nlohmann::json;

namespace {

// Compared with the box's text character by character, so a change of wording in the program has
// to be made here as well.
const std::string warningText =
    "Firmware flashing is a very dangerous process in which you can permanently damage your "
    "drive. Please double check the firmware you are trying to flash the drive with. I (the author "
    "of this program) will not be held responsible for any damage caused by using this program to "
    "your drive. You are flashing at your own risk.\n\nMorvellan is in experimental stage so think "
    "3 times before using it!\n\n Do you want to proceed?";

// The cases fill this by position, showAllDrives first: {false, true} turns off the checking only.
struct Flags {
    bool showAllDrives = false;
    bool disableDriveChecking = false;
};

// The platform outlives the window, as the program's does.
struct Window {
    FakePlatform platform;
    CFirmwareDlg dlg{platform};

    // The switches have to be set before platform.Open, because the warning and the first scan run
    // inside it. Tests read the boxes, the list and the probes as soon as this returns. The
    // warning is off by default, so a test that does not ask for it needs no answer for it.
    FakeDialogWindow& Open(Flags flags = {}, bool showWarning = false) {
        dlg.showInitialWarning = showWarning;
        dlg.showAllDrives = flags.showAllDrives;
        dlg.disableDriveChecking = flags.disableDriveChecking;
        return platform.Open(dlg);
    }
    FakeDialogWindow& W() { return platform.Window(); }
    std::vector<std::string> Labels() { return W().Control(IDC_DRIVE_LIST).items; }
    // The values attached to the list items: each is the drive's index in the scanned table, which
    // differs from the item's position once a drive is filtered out.
    std::vector<std::intptr_t> Slots() { return W().Control(IDC_DRIVE_LIST).itemData; }
    std::string Text(int id) { return W().Control(id).text; }
    bool Enabled(int id) { return W().Control(id).enabled; }
};

// Adapter 0: a BenQ writer, another make's writer, a second BenQ writer.
json ThreeDrives() {
    // The other make sits in the middle on purpose. Leaving it out gives list positions 0 and 1
    // but table slots 0 and 2, so code that confuses the two shows the wrong drive.
    return json::array({{{"devices",
                          {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true),
                           Drive(1, "HL-DT-ST", "DVDRAM GSA-4167B", "DL11", false),
                           Drive(2, "BENQ", "DVD LS DW1655", "BCIB", true)}}}});
}

// Adapter, target and LUN, then the inquiry text. The vendor is padded to 8 characters and the
// product to 16, so DVD DD DW1640 brings three spaces of its own before the separating one, while
// HL-DT-ST fills its field and touches the product.
const std::string label0 = "<0:0:0> - BENQ    DVD DD DW1640    [BSRB]";
const std::string label1 = "<0:1:0> - HL-DT-STDVDRAM GSA-4167B [DL11]";
const std::string label2 = "<0:2:0> - BENQ    DVD LS DW1655    [BCIB]";

}  // namespace

TEST(WindowStart, SetsCaptionAndIconsAndEndsTheFirstRefreshWithExitOnlyOffered) {
    EmulatedDrives drives(ThreeDrives());
    Window window;
    FakeDialogWindow& w = window.Open();

    EXPECT_EQ(w.caption, "Morvellan v0.7.2 [by Tavrin]");
    EXPECT_EQ(w.bigIcon, framework::HICON{IDR_MAINFRAME});
    EXPECT_EQ(w.smallIcon, framework::HICON{IDR_MAINFRAME});
    EXPECT_EQ(window.dlg.OnQueryDragIcon(), framework::HICON{IDR_MAINFRAME});
    EXPECT_FALSE(w.Ended());
    EXPECT_TRUE(window.platform.boxes.empty());

    // The first item is selected without any action of the user, and the name and version texts
    // follow from it.
    EXPECT_EQ(w.Control(IDC_DRIVE_LIST).curSel, 0);
    // The name is the full 24 characters of vendor and product, with the trailing padding kept.
    EXPECT_EQ(window.Text(IDC_DRIVE_NAME), "BENQ    DVD DD DW1640   ");
    EXPECT_EQ(window.Text(IDC_DRIVE_VERSION), "BSRB");
    EXPECT_EQ(window.Text(IDC_IMAGE_MODEL), "");
    EXPECT_EQ(window.Text(IDC_IMAGE_VERSION), "");
    EXPECT_EQ(window.Text(IDC_FILE_NAME), "");
    EXPECT_TRUE(window.Enabled(IDC_EXIT));
    EXPECT_FALSE(window.Enabled(IDC_FLASH));
    EXPECT_TRUE(window.Enabled(IDC_OPEN_FIRMWARE));
    EXPECT_FALSE(window.dlg.firmwareImage.firmwareLoaded);
}

// The dialog inside Window was built while the icons were still available, so a second one is
// built after they are cleared. It does not go through Window::Open and has to turn the warning
// off itself.
TEST(WindowStart, WithoutTheIconResourceTheWindowHasNoIconAndSaysNothing) {
    EmulatedDrives drives(ThreeDrives());
    Window window;
    window.platform.availableIcons.clear();
    CFirmwareDlg dlg(window.platform);
    dlg.showInitialWarning = false;
    FakeDialogWindow& w = window.platform.Open(dlg);

    EXPECT_FALSE(w.bigIcon);
    EXPECT_FALSE(w.smallIcon);
    EXPECT_TRUE(window.platform.boxes.empty());
}

// The answers are handed to the platform in the order the boxes ask for them. NotAsked has none,
// as no box may appear.
struct WarningCase {
    const char* name;
    bool showWarning;
    std::vector<int> answers;
    bool boxShown;
    bool runEnded;
};

// GoogleTest finds this overload by its argument and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.name;
}

class WarningBox : public ::testing::TestWithParam<WarningCase> {};

// Answering No does not cut the start short: the scan, the probes and the filling of the list
// still happen, and the run is over by the time Open returns. The probes are therefore checked the
// same way for all three cases.
TEST_P(WarningBox, IsAskedBeforeTheScanAndNoEndsTheRunOnlyAfterIt) {
    const WarningCase& c = GetParam();
    EmulatedDrives drives(ThreeDrives());
    Window window;
    // The answers must be in place before Open, since the box is asked during it.
    window.platform.messageBoxAnswers.assign(c.answers.begin(), c.answers.end());
    FakeDialogWindow& w = window.Open({}, c.showWarning);

    // Stops the test on a wrong count, as boxes[0] is read next.
    ASSERT_EQ(window.platform.boxes.size(), c.boxShown ? 1U : 0U);
    if (c.boxShown) {
        const framework::testing::ShownBox& box = window.platform.boxes[0];
        // The warning is the window's own box, unlike those about the drives, which are
        // application boxes.
        EXPECT_FALSE(box.applicationBox);
        EXPECT_EQ(box.text, warningText);
        EXPECT_EQ(box.caption, "Read carefully before proceeding!");
        EXPECT_EQ(box.style, framework::MB_YESNO | framework::MB_ICONQUESTION);
    }
    EXPECT_EQ(w.Ended(), c.runEnded);
    if (c.runEnded) {
        // A run ended by No still reports IDOK, the same result as the Exit button gives.
        EXPECT_EQ(w.EndResult(), IDOK);
    }
    // Whatever the answer, the drives were scanned and probed and the list filled.
    EXPECT_EQ(drives.Probes(),
              (std::vector<std::string>{"0:fdf1", "0:fdf2", "1:fdf1", "2:fdf1", "2:fdf2"}));
    EXPECT_EQ(window.Labels(), (std::vector<std::string>{label0, label2}));
}

INSTANTIATE_TEST_SUITE_P(Answers, WarningBox,
                         ::testing::Values(WarningCase{"Yes", true, {IDYES}, true, false},
                                           WarningCase{"No", true, {IDNO}, true, true},
                                           WarningCase{"NotAsked", false, {}, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EmptyCase {
    const char* name;
    json adapters;
    std::vector<std::string> boxes;  // the application's boxes, in order
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyDriveList : public ::testing::TestWithParam<EmptyCase> {};

// Runs for each way the list can end up empty. The warning is off, so the boxes collected here are
// those that explain the empty list, compared by text, number and order.
TEST_P(EmptyDriveList, SelectsNothingAndKeepsFlashOffEvenWithFirmware) {
    EmulatedDrives drives(GetParam().adapters);
    Window window;
    window.Open();

    // Why the list is empty, once: the scan's own box, or a word of the window's.
    std::vector<std::string> boxes;
    for (const framework::testing::ShownBox& box : window.platform.boxes) {
        EXPECT_TRUE(box.applicationBox);
        boxes.push_back(box.text);
    }
    EXPECT_EQ(boxes, GetParam().boxes);
    EXPECT_TRUE(window.Labels().empty());
    // With no items the selection is CB_ERR, and the drive texts must be blank rather than left
    // over or read from the table.
    EXPECT_EQ(window.W().Control(IDC_DRIVE_LIST).curSel, CB_ERR);
    EXPECT_EQ(window.Text(IDC_DRIVE_NAME), "");
    EXPECT_EQ(window.Text(IDC_DRIVE_VERSION), "");
    EXPECT_EQ(window.Text(IDC_FILE_NAME), "");
    EXPECT_TRUE(window.Enabled(IDC_EXIT));
    EXPECT_FALSE(window.Enabled(IDC_FLASH));

    // A firmware loaded later shows its texts, but there is still nothing to flash.
    LoadTestFirmware(window.dlg.firmwareImage, "DW1640", "BSRB");
    // There is no item to select, so the handler is called directly. Loading the test firmware
    // only fills the image; this call is what brings its texts to the window.
    window.dlg.OnDriveSelected();
    EXPECT_EQ(window.Text(IDC_IMAGE_MODEL), "DW1640");
    EXPECT_EQ(window.Text(IDC_IMAGE_VERSION), "BSRB");
    EXPECT_TRUE(window.Enabled(IDC_EXIT));
    EXPECT_FALSE(window.Enabled(IDC_FLASH));
    // Click returns false for a disabled button, so the refusal is checked as well as the button's
    // state.
    EXPECT_FALSE(window.W().Click(IDC_FLASH));
}

// Marked compatible, so that when it is missing from the list the reason can only be that it is
// busy, not that it failed the check.
json BusyDrive(int target) {
    json busy = Drive(target, "BENQ", "DVD LS DW1655", "BCIB", true);
    busy["busy"] = true;
    return busy;
}

// The number given to EmptyDriveListText counts optical drives that were found but not listed. The
// disk of type 0 is not counted, so that case expects 0. With two other makes and a busy drive,
// the box for the busy one comes first and the count is 2. A busy drive alone brings only its own
// box. Its label has empty texts, since no inquiry text was obtained from it.
INSTANTIATE_TEST_SUITE_P(
    Tables, EmptyDriveList,
    ::testing::Values(
        EmptyCase{"NoAdapters", json::array(), {EmptyDriveListText(0)}},
        EmptyCase{"NoOpticalDrive",
                  json::array({{{"devices",
                                 {{{"target", 0},
                                   {"lun", 0},
                                   {"type", 0},
                                   {"vendor", "ATA"},
                                   {"product", "DISK"},
                                   {"revision", "1.00"}}}}}}),
                  {EmptyDriveListText(0)}},
        // The scan's failure says it: no word of the window's besides.
        EmptyCase{"AdapterInquiryFails",
                  json::array({{{"inquiryFails", true},
                                {"devices", {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true)}}}}),
                  {"Host adapter inquiry failed."}},
        EmptyCase{
            "OnlyOtherMakes",
            json::array({{{"devices", {Drive(1, "HL-DT-ST", "DVDRAM GSA-4167B", "DL11", false)}}}}),
            {EmptyDriveListText(1)}},
        // The drive another program holds is named on its own and is not counted.
        EmptyCase{
            "OtherMakesAndABusyDrive",
            json::array({{{"devices",
                           {Drive(0, "HL-DT-ST", "DVDRAM GSA-4167B", "DL11", false),
                            Drive(1, "PLEXTOR", "DVDR   PX-716A", "1.11", false), BusyDrive(2)}}}}),
            {BusyDrivesText({"<0:2:0> -  []"}), EmptyDriveListText(2)}},
        EmptyCase{"OnlyABusyDrive",
                  json::array({{{"devices", {BusyDrive(0)}}}}),
                  {BusyDrivesText({"<0:0:0> -  []"})}}),
    [](const auto& info) { return std::string(info.param.name); });

// The labels and slots run in parallel: slots[i] is the table index behind labels[i]. The probes
// are those the opening scan sends, in order.
struct FilterCase {
    const char* name;
    Flags flags;
    std::vector<std::string> labels;
    std::vector<std::intptr_t> slots;
    std::vector<std::string> probes;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class DriveListFilter : public ::testing::TestWithParam<FilterCase> {};

// Filtering must not renumber the drives. Without a switch the labels are those of targets 0 and 2
// and the slots are {0, 2}, so the second item leads to table entry 2.
TEST_P(DriveListFilter, ListsInTableOrderWithTheSlotAttached) {
    const FilterCase& c = GetParam();
    EmulatedDrives drives(ThreeDrives());
    Window window;
    window.Open(c.flags);

    EXPECT_EQ(window.Labels(), c.labels);
    EXPECT_EQ(window.Slots(), c.slots);
    EXPECT_EQ(drives.Probes(), c.probes);
}

// Either switch alone lists all three drives, and then the scan sends no probe at all, as its
// result would not change the list. Without a switch, target 1 fails fdf1 and is never sent fdf2.
INSTANTIATE_TEST_SUITE_P(
    Switches, DriveListFilter,
    ::testing::Values(
        // The second probe goes only to a drive that passed the first.
        FilterCase{"NoSwitch",
                   {},
                   {label0, label2},
                   {0, 2},
                   {"0:fdf1", "0:fdf2", "1:fdf1", "2:fdf1", "2:fdf2"}},
        FilterCase{"ShowAllDrives", {true, false}, {label0, label1, label2}, {0, 1, 2}, {}},
        FilterCase{"DisableDriveChecking", {false, true}, {label0, label1, label2}, {0, 1, 2}, {}},
        FilterCase{"Both", {true, true}, {label0, label1, label2}, {0, 1, 2}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive another program holds (a flash of another process, say) is sent nothing: it gets no
// probe, is not listed, whatever the switches, and one box names it.
TEST(DriveListFilter, DriveAnotherProgramHoldsIsLeftOutAndNamed) {
    // Compatible as well as busy, so neither the check nor a switch explains its absence.
    json busy = Drive(2, "BENQ", "DVD LS DW1655", "BCIB", true);
    busy["busy"] = true;
    EmulatedDrives drives(
        json::array({{{"devices", {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true), busy}}}}));
    // The emulator stays the same for the three passes while each gets a new window. The
    // transcript therefore gathers the requests of all passes and is checked once after the loop.
    for (const Flags flags : {Flags{}, Flags{true, false}, Flags{false, true}}) {
        SCOPED_TRACE(std::to_string(flags.showAllDrives) +
                     std::to_string(flags.disableDriveChecking));
        Window window;
        window.platform.messageBoxAnswers = {IDOK};
        window.Open(flags);
        EXPECT_EQ(window.Labels(), std::vector<std::string>{label0});
        ASSERT_EQ(window.platform.boxes.size(), 1U);
        EXPECT_TRUE(window.platform.boxes[0].applicationBox);
        EXPECT_EQ(window.platform.boxes[0].text, BusyDrivesText({"<0:2:0> -  []"}));
    }
    // Commands to the held drive may appear in the transcript, but none with status 1 and none
    // whose first byte is fd, which both vendor probes start with. The request kind is tested
    // first, so that the other fields are read only from exec entries.
    for (const json& request : drives.Transcript()) {
        if (request["request"] == "exec" && request["target"] == 2) {
            EXPECT_NE(request["status"], 1) << request;  // refused before the drive
            EXPECT_NE(request["cdb"].get<std::string>().substr(0, 2), "fd") << request;
        }
    }
}

// Item 1 carries slot 2. Using the list position as the table index would show the HL-DT-ST drive
// here instead of the DW1655.
TEST(DriveListFilter, SelectingAnItemShowsTheTableEntryItCarries) {
    EmulatedDrives drives(ThreeDrives());
    Window window;
    window.Open();

    ASSERT_TRUE(window.W().Select(IDC_DRIVE_LIST, 1));
    EXPECT_EQ(window.Text(IDC_DRIVE_NAME), "BENQ    DVD LS DW1655   ");
    EXPECT_EQ(window.Text(IDC_DRIVE_VERSION), "BCIB");
    ASSERT_TRUE(window.W().Select(IDC_DRIVE_LIST, 0));
    EXPECT_EQ(window.Text(IDC_DRIVE_NAME), "BENQ    DVD DD DW1640   ");
    // Without firmware a selection sends no probe.
    EXPECT_EQ(drives.Probes().size(), 5U);
}

namespace {

// Standard INQUIRY data whose text (from byte 8) ends at a zero byte after the given text.
std::string PaddedInquiryHex(std::string text) {
    // 28 is the 8 characters of vendor, 16 of product and 4 of revision in INQUIRY data. A shorter
    // text is filled with zero bytes, not spaces, which is what makes it end early; a longer one
    // would be cut.
    text.resize(28, '\0');
    return InquiryHex(text);
}

// Gives the raw inquiry data instead of separate vendor, product and revision fields, so a test
// can choose texts shorter than the fields.
json DeviceWithInquiry(int target, const std::string& text) {
    return {{"target", target},
            {"lun", 0},
            {"inquiryHex", PaddedInquiryHex(text)},
            {"compatible", true}};
}

}  // namespace

// The name is at most the first 24 characters, and the revision is the last four of the text,
// wherever it ends. For the 11 characters of "BENQ    DVD" the name is the whole text and the
// revision is " DVD", so the two overlap. With three characters both are "ABC".
TEST(DriveTexts, ShortAndEmptyInquiryTextsAreShownWholeAndUntrimmed) {
    struct Row {
        std::string label;
        std::string name;
        std::string revision;
    };
    const std::vector<Row> rows = {
        {"<0:0:0> - BENQ    DVD [ DVD]", "BENQ    DVD", " DVD"},
        {"<0:1:0> - ABC [ABC]", "ABC", "ABC"},
        {"<0:2:0> -  []", "", ""},
        {"<1:15:7> - PLEXTOR DVDR   PX-716A   [1.11]", "PLEXTOR DVDR   PX-716A  ", "1.11"},
    };
    // A drive whose inquiry fails keeps its place in the list with empty texts, while a busy drive
    // is left out.
    json failing = Drive(2, "BENQ", "DVD DD DW1640", "BSRB", true);
    failing["inquiryFails"] = true;
    // Target 15 and LUN 7 on the second adapter check that all three parts of the address reach
    // the label, as <1:15:7>.
    json lastAddress = Drive(15, "PLEXTOR", "DVDR   PX-716A", "1.11", false);
    lastAddress["lun"] = 7;
    EmulatedDrives drives(json::array(
        {{{"devices", {DeviceWithInquiry(0, "BENQ    DVD"), DeviceWithInquiry(1, "ABC"), failing}}},
         {{"devices", {lastAddress}}}}));
    Window window;
    // Showing all drives keeps the incompatible one listed, so the rows match the table one to
    // one.
    window.Open({true, false});

    ASSERT_EQ(window.Labels().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(window.Labels()[i], rows[i].label);
        ASSERT_TRUE(window.W().Select(IDC_DRIVE_LIST, static_cast<int>(i)));
        EXPECT_EQ(window.Text(IDC_DRIVE_NAME), rows[i].name);
        EXPECT_EQ(window.Text(IDC_DRIVE_VERSION), rows[i].revision);
    }
}

// The other switches may widen the list or skip the probes, but without firmware none of them may
// enable Flash.
TEST(FlashButton, IsNeverEnabledBeforeFirmwareIsLoaded) {
    const std::vector<Flags> every = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Flags& flags : every) {
        SCOPED_TRACE(testing::Message() << "showAllDrives " << flags.showAllDrives
                                        << ", disableDriveChecking " << flags.disableDriveChecking);
        EmulatedDrives drives(ThreeDrives());
        Window window;
        window.Open(flags);
        const int items = static_cast<int>(window.Labels().size());
        ASSERT_GT(items, 0);
        // Item 0 is already selected after Open. Going down from the last item makes every step a
        // real change of selection.
        for (int i = items - 1; i >= 0; --i) {
            ASSERT_TRUE(window.W().Select(IDC_DRIVE_LIST, i));
            EXPECT_FALSE(window.Enabled(IDC_FLASH)) << "item " << i;
            EXPECT_TRUE(window.Enabled(IDC_EXIT)) << "item " << i;
            EXPECT_FALSE(window.W().Click(IDC_FLASH));
        }
    }
}

// The item is a position in the list, not a table slot: without a switch, item 1 is target 2, as
// its probes show.
struct LoadedCase {
    const char* name;
    Flags flags;
    int item;
    bool flashEnabled;
    std::vector<std::string> refreshProbes;  // sent by the refresh after the selection
};

void PrintTo(const LoadedCase& c, std::ostream* os) {
    *os << c.name;
}

class FlashWithFirmware : public ::testing::TestWithParam<LoadedCase> {};

// With firmware loaded, a selection probes the drive again, even when the scan had skipped the
// probes because all drives are shown. Only disableDriveChecking stops this, and Flash is then
// enabled for another make too.
TEST_P(FlashWithFirmware, FollowsTheSelectedDrivesProbesUnlessCheckingIsOff) {
    const LoadedCase& c = GetParam();
    EmulatedDrives drives(ThreeDrives());
    Window window;
    window.Open(c.flags);
    LoadTestFirmware(window.dlg.firmwareImage, "DW1640", "BSRB");
    // Probes() returns everything since the emulator was set up, so the count taken here marks
    // where the probes of the selection begin.
    const std::size_t probesBefore = drives.Probes().size();

    ASSERT_TRUE(window.W().Select(IDC_DRIVE_LIST, c.item));
    EXPECT_EQ(window.Enabled(IDC_FLASH), c.flashEnabled);
    EXPECT_TRUE(window.Enabled(IDC_EXIT));
    EXPECT_EQ(window.Text(IDC_IMAGE_MODEL), "DW1640");
    EXPECT_EQ(window.Text(IDC_IMAGE_VERSION), "BSRB");
    const std::vector<std::string> probes = drives.Probes();
    EXPECT_EQ(
        std::vector<std::string>(probes.begin() + static_cast<long>(probesBefore), probes.end()),
        c.refreshProbes);
}

// The first case selects the DW1655 while the image names DW1640, and Flash is still enabled: the
// button depends on the probes, not on a match of models. The other make fails fdf1, so fdf2 is
// not sent and Flash stays off.
INSTANTIATE_TEST_SUITE_P(
    Drives, FlashWithFirmware,
    ::testing::Values(LoadedCase{"CompatibleDrive", {}, 1, true, {"2:fdf1", "2:fdf2"}},
                      LoadedCase{"ShowAllCompatible", {true, false}, 0, true, {"0:fdf1", "0:fdf2"}},
                      LoadedCase{"ShowAllOtherMake", {true, false}, 1, false, {"1:fdf1"}},
                      LoadedCase{"CheckingOffOtherMake", {false, true}, 1, true, {}},
                      LoadedCase{"CheckingOffCompatible", {false, true}, 2, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs with and without firmware, as Exit must leave the same empty image either way.
TEST(Exit, DiscardsTheFirmwareAndEndsTheRunWithOk) {
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "firmware loaded" : "nothing loaded");
        EmulatedDrives drives(ThreeDrives());
        Window window;
        window.Open();
        if (loaded) {
            LoadTestFirmware(window.dlg.firmwareImage, "DW1640", "BSRB");
        }

        ASSERT_TRUE(window.W().Click(IDC_EXIT));
        EXPECT_EQ(window.W().EndResult(), IDOK);
        // The dialog object belongs to Window and outlives the ended run, so its image can still
        // be looked at.
        const FirmwareImage& image = window.dlg.firmwareImage;
        EXPECT_FALSE(image.firmwareLoaded);
        EXPECT_EQ(image.imageBytes, nullptr);
        EXPECT_EQ(image.blockTable, nullptr);
        EXPECT_EQ(image.headerBytes, nullptr);
        // Exit asks nothing, even when firmware is loaded.
        EXPECT_TRUE(window.platform.boxes.empty());
    }
}

TEST(MinimisedIcon, IsCentredWithDivisionTruncatingTowardZero) {
    struct Row {
        framework::ClientSize client;
        framework::ClientSize icon;
        int x;
        int y;
    };
    // The rows fit (client - icon + 1) / 2: 323 gives 292 / 2 = 146, and 322 gives 291 / 2 = 145.
    // Below zero the division drops the fraction: 2 gives -29 / 2 = -14 and 0 gives -31 / 2 = -15,
    // where rounding down would give -15 and -16.
    const std::vector<Row> rows = {
        {{1, 1}, {32, 32}, -15, -15},  // -31 / 2 is -15, not -16
        {{2, 0}, {32, 32}, -14, -15},     {{64, 64}, {32, 32}, 16, 16},
        {{323, 322}, {32, 32}, 146, 145},  // the window's own size
        {{33, 48}, {32, 16}, 1, 16},
    };
    for (const Row& row : rows) {
        const IconPoint at = MinimisedIconPosition(row.client, row.icon);
        EXPECT_EQ(at.x, row.x) << row.client.cx << " - " << row.icon.cx;
        EXPECT_EQ(at.y, row.y) << row.client.cy << " - " << row.icon.cy;
    }
}

TEST(MinimisedIcon, IsDrawnOnlyWhileTheWindowIsMinimised) {
    EmulatedDrives drives(ThreeDrives());
    Window window;
    FakeDialogWindow& w = window.Open();

    // Painting a window of normal size must neither draw the icon nor erase its background.
    window.dlg.OnPaint();
    EXPECT_TRUE(w.iconsDrawn.empty());
    EXPECT_EQ(w.iconBackgroundErased, 0);

    w.iconic = true;
    // With a 32 pixel icon, x is (1 - 32 + 1) / 2 = -15 and y is (40 - 32 + 1) / 2 = 4.
    w.clientSize = {1, 40};
    window.dlg.OnPaint();
    EXPECT_EQ(w.iconBackgroundErased, 1);
    EXPECT_EQ(w.iconsDrawn, (std::vector<std::pair<int, int>>{{-15, 4}}));
}

namespace {

// What the history holds of one attempt, written as the programs write it.
struct Attempt {
    int target = 0;  // on adapter 0, LUN 0
    std::string text = "BENQ    DVD DD DW1640   BSRB";
    bool emulated = true;
    bool writesBegan = false;
    std::optional<std::string> result;  // none: the program ended first
};

// Follows the order of a real flash: the entry is made first, then the start of the writes, then
// the outcome. Without a result the entry is destroyed with no outcome recorded, which stands for
// a program that ended halfway.
void Record(const Attempt& attempt, const std::string& file) {
    FlashAttemptStart start;
    start.program = "morvellan";
    start.target = static_cast<std::uint8_t>(attempt.target);
    start.driveText = attempt.text;
    start.emulated = attempt.emulated;
    start.file = file;
    start.model = "DVD DD DW1640";
    start.version = "BSRC";
    start.blocks = 64;
    FlashHistoryEntry entry(start);
    if (attempt.writesBegan) {
        entry.WritesBegin();
    }
    if (attempt.result) {
        entry.Outcome({*attempt.result, std::nullopt, attempt.writesBegan ? 3U : 0U});
    }
}

// The window reads a history of the test's own.
class HistoryAtStart : public ::testing::Test {
  protected:
    HistoryAtStart() {
        // The value is copied into a string, because the pointer from getenv may no longer be
        // valid after setenv.
        if (const char* set = std::getenv("XDG_STATE_HOME")) {
            before = set;
        }
        ::setenv("XDG_STATE_HOME", state.File("state").c_str(), 1);
    }
    // Puts back the earlier value, or removes the variable if there was none, since an empty value
    // is not the same as an unset one.
    ~HistoryAtStart() override {
        if (before) {
            ::setenv("XDG_STATE_HOME", before->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }

    TempDir state;
    std::optional<std::string> before;
};

}  // namespace

// After the warning and the scan, the window names each listed drive whose last attempt in the
// history did not finish: the program ended before its outcome, or it failed once the block
// writes had begun.
TEST_F(HistoryAtStart, NamesEachListedDriveWhoseLastFlashDidNotFinish) {
    struct Case {
        const char* name;
        std::vector<Attempt> attempts;  // oldest first, each of its own file
        std::string box;                // empty: none
    };
    // The number is the attempt's position in its case, not the drive's target. In OnTwoDrives
    // this file belongs to target 2, and target 0 has 1.cvt.
    const std::string file0 = "/firmware/0.cvt";
    // The flag in each expected entry says whether the block writes had begun. Only a drive's last
    // attempt counts, so a later success silences an earlier failure, and a refusal before the
    // writes is a finished attempt. The address alone does not identify a drive: its text and
    // whether it is emulated must match too. OnTwoDrives records target 2 first but expects the
    // box in list order, target 0 before target 2.
    const std::vector<Case> cases = {
        {"InterruptedDuringTheWrites",
         {{0, "BENQ    DVD DD DW1640   BSRB", true, true, std::nullopt}},
         UnfinishedFlashText({{label0, file0, true}})},
        {"BlockFailed",
         {{0, "BENQ    DVD DD DW1640   BSRB", true, true, "blockFailed"}},
         UnfinishedFlashText({{label0, file0, true}})},
        {"InterruptedBeforeTheWrites",
         {{0, "BENQ    DVD DD DW1640   BSRB", true, false, std::nullopt}},
         UnfinishedFlashText({{label0, file0, false}})},
        {"Flashed", {{0, "BENQ    DVD DD DW1640   BSRB", true, true, "flashed"}}, ""},
        {"RefusedBeforeTheWrites",
         {{0, "BENQ    DVD DD DW1640   BSRB", true, false, "notReady"}},
         ""},
        {"FlashedAgainSince",
         {{0, "BENQ    DVD DD DW1640   BSRB", true, true, "blockFailed"},
          {0, "BENQ    DVD DD DW1640   BSRB", true, true, "flashed"}},
         ""},
        // A real drive's attempt is not an emulated one's, whatever its address and text.
        {"OfARealDrive", {{0, "BENQ    DVD DD DW1640   BSRB", false, true, std::nullopt}}, ""},
        {"OfAnotherDriveAtTheAddress",
         {{0, "BENQ    DVD DD DW1620   B7W9", true, true, std::nullopt}},
         ""},
        // Another make's drive is not listed without /showAllDrives.
        {"OfADriveNotListed", {{1, "HL-DT-STDVDRAM GSA-4167BDL11", true, true, std::nullopt}}, ""},
        {"OnTwoDrives",
         {{2, "BENQ    DVD LS DW1655   BCIB", true, true, std::nullopt},
          {0, "BENQ    DVD DD DW1640   BSRB", true, false, std::nullopt}},
         UnfinishedFlashText({{label0, "/firmware/1.cvt", false}, {label2, file0, true}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty history; otherwise the attempts of the previous one would
        // still count.
        std::filesystem::remove_all(state.File("state"));
        for (std::size_t i = 0; i < c.attempts.size(); ++i) {
            // All attempts are recorded before the window opens, because it reads the history
            // during its start.
            Record(c.attempts[i], "/firmware/" + std::to_string(i) + ".cvt");
        }
        EmulatedDrives drives(ThreeDrives());
        Window window;
        window.Open();

        if (c.box.empty()) {
            EXPECT_TRUE(window.platform.boxes.empty());
            continue;
        }
        // The warning is off and the list is not empty, so the one box can only be about the
        // history. Several drives share that box.
        ASSERT_EQ(window.platform.boxes.size(), 1U);
        EXPECT_TRUE(window.platform.boxes[0].applicationBox);
        EXPECT_EQ(window.platform.boxes[0].text, c.box);
        EXPECT_EQ(window.Labels(), (std::vector<std::string>{label0, label2}));
    }
}

// A user who answers No to the first warning is told as well: the window closes, and a drive
// left with part of its firmware must not be restarted.
TEST_F(HistoryAtStart, IsToldAfterNoToTheWarningToo) {
    // The writes had begun and no outcome followed, the case in which the drive may hold only part
    // of its firmware.
    Record({0, "BENQ    DVD DD DW1640   BSRB", true, true, std::nullopt}, "/firmware/0.cvt");
    EmulatedDrives drives(ThreeDrives());
    Window window;
    window.platform.messageBoxAnswers = {IDNO};
    FakeDialogWindow& w = window.Open({}, true);

    // The order matters: the warning is answered first, and the unfinished flash is named after
    // it, although No has already settled that the window closes.
    ASSERT_EQ(window.platform.boxes.size(), 2U);
    EXPECT_EQ(window.platform.boxes[0].text, warningText);
    EXPECT_EQ(window.platform.boxes[1].text,
              UnfinishedFlashText({{label0, "/firmware/0.cvt", true}}));
    EXPECT_TRUE(w.Ended());
}
