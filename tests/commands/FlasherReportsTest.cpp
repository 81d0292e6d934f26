// SPDX-License-Identifier: GPL-3.0-or-later
// The window trusts only reports that follow the flash's own order, and a flasher that ends
// without an outcome is never taken for a success: after its first block write it counts as a
// failed block, before it the drive is known to be unchanged.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <ostream>

#include "WindowFixture.h"
#include "flash/child/FlashReport.h"
#include "tests/support/Program.h"
#include "texts/ResultMessage.h"

namespace {

// Checks both ends of the report pipe: the window against shell scripts standing in for the
// flasher, the report lines through EncodeReport and DecodeReport, and the flasher program itself
// when it is started wrongly. In the window tests an image is loaded, the script's path is put in
// flasherProgram and the box answers are queued, all before Flash is clicked. The script's
// standard output then drives the progress bar and decides the second box. The "writing" report is
// the turning point: a flasher lost after it may have left part of an image in the drive.
struct LostFlasher {
    const char* name;
    const char* script;  // what the stand-in flasher does, in sh, its reports on standard output
    std::string box;
    std::vector<int> positions;
    std::string detail;  // below the box's text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LostFlasher. A failing case then prints its name instead of the bytes of the struct.
void PrintTo(const LostFlasher& lost, std::ostream* out) {
    *out << lost.name;
}

// Expected in the cases whose script got as far as "writing", whatever came after it.
const std::string FlashFailed = ResultMessage(result::FlashFailed);

// What the box says below "Flash command failed." when the flasher ended after its first block
// write, or may have: how it ended, and not to restart.
std::string MayHoldPart(const std::string& how, int reported) {
    // The 4 is the size given to LoadGoodImage in these tests, so the two change together. With
    // "ended with status 0 without an outcome" and 4, the text begins "The flasher ended with
    // status 0 without an outcome; 4 of 4 blocks had been reported written."
    return "The flasher " + how + "; " + std::to_string(reported) +
           " of 4 blocks had been reported written.\n\n" + PartialFlashAdvice +
           " Open the same file again and press Flash.";
}

// Status 0 fits because the scripts that use this text end in a printf that succeeds.
const std::string OutOfOrder = "ended with status 0 after a report out of order";

// WithParamInterface adds only the parameter, as the fixture already brings the GoogleTest base.
// The plain TEST_F tests below share this class and must not call GetParam, which has a value only
// in a TEST_P.
class LostFlasherTest : public WindowFixture, public ::testing::WithParamInterface<LostFlasher> {};

TEST_P(LostFlasherTest, WindowShowsWhatTheDriveMayHold) {
    OpenWindow();
    LoadGoodImage(4);
    // Checked first, so that a Flash button left disabled is not mistaken for a fault in handling
    // the reports.
    ASSERT_TRUE(Enabled(IDC_FLASH));
    const std::string flasher =
        folder.Write("flasher", std::string("#!/bin/sh\n") + GetParam().script + "\n");
    // The window starts the script as a program, so its owner needs the right to execute it.
    ASSERT_EQ(::chmod(flasher.c_str(), 0700), 0);
    dlg->flasherProgram = flasher;

    // Queued before the click, in the order the boxes come up: Yes for the first, OK for the
    // second, which tells the result.
    platform.messageBoxAnswers = {framework::IDYES, framework::IDOK};
    ASSERT_TRUE(window->Click(IDC_FLASH));

    // Stops the test here if a box is missing, since the next lines index the second one.
    ASSERT_EQ(platform.boxes.size(), 2U);
    EXPECT_EQ(platform.boxes[1].text, GetParam().box);
    EXPECT_EQ(platform.boxes[1].detail, GetParam().detail);
    // The whole history is compared: each block report accepted in order moves the bar once, and a
    // report out of order does not move it.
    EXPECT_EQ(window->Control(IDC_PROGRESS).positions, GetParam().positions);
    EXPECT_FALSE(platform.quitCode.has_value());
    // The image is dropped after every one of these endings, even where nothing was written, so
    // Flash stays disabled until a file is opened again.
    EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_FALSE(Enabled(IDC_FLASH));
}

// Each case gives the name, script, box text, bar positions and detail. In
// SuccessClaimedBeforeTheLastBlock only block 1 of 4 is reported when the outcome claims success:
// the outcome is refused, the bar stays at 1 and the detail says 1 of 4. An "accepted" count other
// than 4 spoils everything after it, so even five well-ordered blocks leave the bar unmoved. The
// names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ends, LostFlasherTest,
    ::testing::Values(
        LostFlasher{"KilledDuringTheWrites",
                    "printf 'accepted 4\\nwriting\\nblock 1\\nblock 2\\n'; kill -KILL $$",
                    FlashFailed,
                    {1, 2},
                    MayHoldPart("was ended by signal 9 (Killed) without an outcome", 2)},
        LostFlasher{"EndedWithoutOutcomeAfterTheLastBlock",
                    "printf 'accepted 4\\nwriting\\nblock 1\\nblock 2\\nblock 3\\nblock 4\\n'",
                    FlashFailed,
                    {1, 2, 3, 4},
                    MayHoldPart("ended with status 0 without an outcome", 4)},
        LostFlasher{"SuccessClaimedBeforeTheLastBlock",
                    "printf 'accepted 4\\nwriting\\nblock 1\\noutcome flashed 4 0 held 0 0 1 0 0 "
                    "0000000000000000000000000000 60 0\\n'",
                    FlashFailed,
                    {1},
                    MayHoldPart(OutOfOrder, 1)},
        LostFlasher{"BlockReportedOutOfOrder",
                    "printf 'accepted 4\\nwriting\\nblock 2\\noutcome flashed 4 0 held 0 0 1 0 0 "
                    "0000000000000000000000000000 60 0\\n'",
                    FlashFailed,
                    {},
                    MayHoldPart(OutOfOrder, 0)},
        LostFlasher{"GarbledLineDuringTheWrites",
                    "printf 'accepted 4\\nwriting\\nblock 1\\nblock one\\noutcome flashed 4 0 held "
                    "0 0 1 0 0 0000000000000000000000000000 60 0\\n'",
                    FlashFailed,
                    {1},
                    MayHoldPart(OutOfOrder, 1)},
        LostFlasher{"EndedBeforeTheWrites",
                    "printf 'accepted 4\\n'; exit 3",
                    FlasherFailureText(FlasherFailure::EndedEarly,
                                       "the flasher ended with status 3 without an outcome"),
                    {},
                    ""},
        LostFlasher{"DriveNotIdentified",
                    "printf 'refused not-compatible\\n'; exit 1",
                    ResultMessage(result::NotCompatible),
                    {},
                    "The drive did not answer BenQ's identification, which the flasher sent "
                    "before the flash (standard error has its answer), so nothing was written to "
                    "it. Check that it is the BenQ drive you meant."},
        LostFlasher{"DriveNotFoundAgain",
                    "printf 'refused no-drive\\n'; exit 1",
                    FlasherFailureText(FlasherFailure::NoDrive, ""),
                    {},
                    ""},
        // The window handed over 4 blocks: a flasher that counts other blocks flashed something
        // else, or lies, and its success is not believed.
        LostFlasher{
            "CountsFewerBlocksThanTheImage",
            "printf 'accepted 2\\nwriting\\nblock 1\\nblock 2\\noutcome flashed 2 0 held 0 0 1 0 "
            "0 0000000000000000000000000000 60 0\\n'",
            FlashFailed,
            {},
            MayHoldPart(OutOfOrder, 0)},
        LostFlasher{"CountsMoreBlocksThanTheImage",
                    "printf 'accepted 5\\nwriting\\n'; for b in 1 2 3 4 5; do echo block $b; "
                    "done; printf 'outcome flashed 5 0 held 0 0 1 0 0 "
                    "0000000000000000000000000000 60 0\\n'",
                    FlashFailed,
                    {},
                    MayHoldPart(OutOfOrder, 0)},
        LostFlasher{"ReadinessFailureReported",
                    "printf 'accepted 4\\noutcome notReady 0 146432 held 1 0 4 0 2 "
                    "70000200000000000000003a0000 60 0\\n'; exit 1",
                    ResultMessage(result::NotReady),
                    {},
                    "The readiness test (TEST UNIT READY) gave sense key 0x2 (Not Ready), ASC "
                    "0x00, ASCQ 0x00 (No additional sense information).\n\nThe drive is busy "
                    "(taking in a disc, say) or reports a fault, so nothing was written to it. "
                    "Wait until the drive is idle, its light off, then open the file and flash "
                    "again."}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the flasher has told its outcome, its end (after its history line, which may wait for a
// lock) is not waited for: the box comes at once.
TEST_F(LostFlasherTest, OutcomeIsShownWithoutWaitingForTheFlashersEnd) {
    OpenWindow();
    LoadGoodImage(4);
    const std::string pid = folder.File("flasher.pid");
    // The process id is written before the first report, so the file is there once the outcome has
    // been read. Closing standard output ends the pipe while the process lives on, and exec puts
    // sleep in the shell's place under the same id, so the kill at the end reaches it.
    const std::string flasher = folder.Write(
        "flasher", "#!/bin/sh\necho $$ > '" + pid +
                       "'\nprintf 'accepted 4\\nwriting\\nblock 1\\nblock 2\\nblock 3\\nblock 4\\n"
                       "outcome flashed 4 0 held 0 0 1 0 0 0000000000000000000000000000 60 0\\n'\n"
                       "exec >&-\nexec sleep 600\n");
    ASSERT_EQ(::chmod(flasher.c_str(), 0700), 0);
    dlg->flasherProgram = flasher;

    platform.messageBoxAnswers = {framework::IDYES, framework::IDOK};
    ASSERT_TRUE(window->Click(IDC_FLASH));

    ASSERT_EQ(platform.boxes.size(), 2U);
    EXPECT_EQ(platform.boxes[1].text, ResultMessage(result::FirmwareFlashed));
    // A success closes the window with code 1, whereas the failures above leave no quit code.
    EXPECT_EQ(platform.quitCode, 1);
    const std::string left = ReadFile(pid);
    // std::stoi throws on an empty string, so a missing id has to stop the test first.
    ASSERT_FALSE(left.empty());
    ::kill(std::stoi(left), SIGKILL);
}

TEST_F(LostFlasherTest, MissingFlasherIsToldAndNothingIsSent) {
    OpenWindow();
    LoadGoodImage(4);
    dlg->flasherProgram = folder.File("no-such-flasher");
    // Counted after the image is loaded, so that only what the click causes is looked at.
    const std::size_t before = RequestCount();

    platform.messageBoxAnswers = {framework::IDYES, framework::IDOK};
    ASSERT_TRUE(window->Click(IDC_FLASH));

    ASSERT_EQ(platform.boxes.size(), 2U);
    EXPECT_EQ(platform.boxes[1].text,
              FlasherFailureText(FlasherFailure::NotStarted,
                                 folder.File("no-such-flasher") + ": No such file or directory"));
    // The window let go of the drive for the flasher, and nothing reached it.
    for (const nlohmann::json& request : RequestsSince(before)) {
        // The loop also passes when there are no requests: it forbids others and does not demand a
        // close.
        EXPECT_EQ(request["request"], "close");
    }
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_FALSE(dlg->firmwareImage.firmwareLoaded);
}

// Every field of an outcome survives the pipe, for every result: a field added to FlashOutcome
// and forgotten in the report shows here.
TEST(FlashReportLines, OutcomeRoundTripsForEveryResult) {
    // The results are listed by hand, so a FlashResult added later is tested only once it is put
    // here too.
    for (const FlashResult result :
         {FlashResult::Flashed, FlashResult::NoFirmware, FlashResult::ChecksumMismatch,
          FlashResult::TooLarge, FlashResult::NotHeld, FlashResult::DriveChanged,
          FlashResult::NotReady, FlashResult::NotCompatible, FlashResult::BlockFailed,
          FlashResult::LastBlockUnanswered}) {
        FlashReport report;
        report.kind = ReportKind::Outcome;
        // 4294967295 is the largest 32-bit number, which a signed 32-bit field on either side
        // would not carry.
        report.outcome = {result, 4294967295U, 0x023A01, DriveHold::Mounted, {}};
        // The fields from here on get values that are not zero and differ from each other, so one
        // left out of the line or swapped with its neighbour is noticed.
        report.outcome.answer.sent = true;
        report.outcome.answer.opcode = 0xFA;
        report.outcome.answer.status = 0x04;
        report.outcome.answer.hostStatus = 0x11;
        report.outcome.answer.targetStatus = 0x02;
        // 14 bytes, written as 28 hex digits. The small ones show that leading zeros are kept and
        // 0xFF that a high byte is not sign-extended.
        report.outcome.answer.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x0C, 0xFF};
        report.outcome.answer.timeLimit = 3600;
        report.outcome.repeated = 7;
        const std::string line = EncodeReport(report);
        ASSERT_EQ(line.back(), '\n');
        // EncodeReport ends the line with a newline and DecodeReport takes it without one, so the
        // last character is cut off.
        const std::optional<FlashReport> back = DecodeReport(line.substr(0, line.size() - 1));
        ASSERT_TRUE(back.has_value()) << line;
        EXPECT_EQ(back->kind, ReportKind::Outcome);
        EXPECT_EQ(back->outcome.result, result) << line;
        EXPECT_EQ(back->outcome.blocksWritten, 4294967295U) << line;
        EXPECT_EQ(back->outcome.readiness, 0x023A01U) << line;
        EXPECT_EQ(back->outcome.hold, DriveHold::Mounted) << line;
        EXPECT_TRUE(back->outcome.answer.sent) << line;
        EXPECT_EQ(back->outcome.answer.opcode, 0xFA) << line;
        EXPECT_EQ(back->outcome.answer.status, 0x04) << line;
        EXPECT_EQ(back->outcome.answer.hostStatus, 0x11) << line;
        EXPECT_EQ(back->outcome.answer.targetStatus, 0x02) << line;
        EXPECT_EQ(back->outcome.answer.sense, report.outcome.answer.sense) << line;
        EXPECT_EQ(back->outcome.answer.timeLimit, 3600U) << line;
        EXPECT_EQ(back->outcome.repeated, 7U) << line;
    }
}

TEST(FlashReportLines, AnythingButAnExactReportIsRefused) {
    // Each line is close to a good report. Signs, a 0x prefix and stray spaces are refused around
    // numbers, and 4294967296 is one more than 32 bits hold. In the outcomes, 26 digits are one
    // sense byte short, 256 is one more than a byte holds, and "6O" ends in a letter.
    for (const char* line :
         {"",
          "block",
          "block -1",
          "block +1",
          "block 1 2",
          "block 1 ",
          " block 1",
          "block 0x1",
          "accepted 4294967296",
          "writing now",
          "outcome flashed 1",
          "outcome flashed 1 0 0",
          "outcome flashed 1 0 held held",
          "outcome flashed 1 0 holding",
          "outcome flashed 1 0 held 2 0 0 0 0 0000000000000000000000000000 60 0",
          "outcome flashed 1 0 held 0 256 0 0 0 0000000000000000000000000000 60 0",
          "outcome flashed 1 0 held 0 0 0 0 0 00000000000000000000000000 60 0",
          "outcome flashed 1 0 held 0 0 0 0 0 000000000000000000000000000G 60 0",
          "outcome flashed 1 0 held 0 0 0 0 0 0000000000000000000000000000 60",
          "outcome flashed 1 0 held 0 0 0 0 0 0000000000000000000000000000 6O 0",
          "outcome flashed 1 0 held 0 0 0 0 0 0000000000000000000000000000 60 -1",
          "outcome done 1 0",
          "refused",
          "refused what",
          "Block 1"}) {
        EXPECT_FALSE(DecodeReport(line).has_value()) << "'" << line << "'";
    }
}

}  // namespace

namespace {

// The flasher takes its image only from a sealed memory file: a plain file, or a memory file
// still open to writes, could change between the window's check and the writes. Its reports go
// only into a pipe, where the window reads them. Anything else is refused before the ASPI
// library is even opened.
TEST(Flasher, RefusesAnythingButASealedImageAndAReportPipe) {
    TempDir folder;
    // No adapters are needed, as the flasher should stop before it looks for any. The emulator's
    // transcript is what matters: it would show that the library had been opened.
    const EmulatorFiles emulator =
        WriteEmulatorConfig(folder, {{"adapters", nlohmann::json::array()}});
    // The plain file and the memory file get the same bytes, so the two image cases differ only in
    // the kind of file handed over.
    const std::vector<std::uint8_t> bytes = TestImage(2);
    const std::string file = folder.Write("image.bin", bytes);
    const std::string reports = folder.File("reports");
    // Inherited by the shell below, which hands it over as the image.
    const int unsealed = ::memfd_create("unsealed", 0);
    // Created with flags 0, the descriptor lacks MFD_CLOEXEC and so survives the exec, and the
    // file lacks MFD_ALLOW_SEALING and so cannot be sealed later.
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(::write(unsealed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    struct Case {
        const char* name;
        std::string image;    // standard input's redirection
        bool reportsToAPipe;  // else standard output is a plain file
        int exitCode;
        std::string reported;
        std::string said;
    };
    // The last case is wrong on both counts, yet only standard output is complained of: the report
    // pipe is checked before the image. Without that pipe there is nowhere to send a "refused"
    // line, so the reports stay empty and the exit code is 2 instead of 1.
    const Case cases[] = {
        {"a plain file as the image", "<\"$1\"", true, 1, "refused bad-image\n",
         "the image handed over is not sealed whole blocks; the drive is unchanged."},
        {"a memory file open to writes as the image", "<&" + std::to_string(unsealed), true, 1,
         "refused bad-image\n",
         "the image handed over is not sealed whole blocks; the drive is unchanged."},
        {"a plain file for the reports", "<&" + std::to_string(unsealed), false, 2, "",
         "standard output is not the window's report pipe; the drive is unchanged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case left, so old reports cannot pass for new ones.
        std::filesystem::remove(reports);
        ProgramOptions options;
        options.env["MORVELLAN_EMULATOR"] = emulator.config;
        // PIPESTATUS needs bash. A pipeline's own status would be that of cat, so the flasher's is
        // picked out as element 0, which also works when there is no pipe. After -c and the
        // script, the arguments become $0 for the flasher, $1 for the image file, $2 for the
        // reports and $3 for the header. Bash waits for cat as well, so the reports are complete
        // when they are read.
        const ProgramRun run = RunProgram(
            "/bin/bash",
            {"-c",
             "\"$0\" --drive 0:0:0 --drive-text '' --checksum 0 --image-fd 0 --report-fd 1 "
             "--file f --header \"$3\" " +
                 c.image + (c.reportsToAPipe ? " | cat >\"$2\"" : " >\"$2\"") +
                 "; exit ${PIPESTATUS[0]}",
             MORVELLAN_FLASHER, file, reports, std::string(72, '0')},
            options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(ReadFile(reports), c.reported);
        // Compared in full, so any further message on standard error fails the case too.
        EXPECT_EQ(run.err, "morvellan-flasher: " + c.said + "\n");
        EXPECT_FALSE(std::filesystem::exists(emulator.transcript)) << "the ASPI library was opened";
    }
    ::close(unsealed);
}

TEST(Flasher, RunByHandSaysWhatToUseInstead) {
    const ProgramRun run = RunProgram(MORVELLAN_FLASHER, {"--drive", "0:0:0"});
    // A list with only the drive address is refused as a whole, and the program ends with 2, the
    // same code as for a wrong report descriptor.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("morvellan-cli"), std::string::npos) << run.err;
}

}  // namespace
