// SPDX-License-Identifier: GPL-3.0-or-later
// LoadAspi, ReleaseAspi and ExecuteAndWait against small ASPI libraries built with the tests.
// Each case runs LoadHelper in a process of its own, with LD_LIBRARY_PATH naming the library.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace {

// Each fake library has a folder of its own below this one, and the library names in the tables
// are those folder names.
const std::string FakesRoot = MORVELLAN_FAKE_ASPI_ROOT;

struct HelperRun {
    ProgramRun child;
    std::vector<std::string> messages;
    std::string log;  // what the library and the helper noted, in order

    // The value printed as "key=value", or "" when the helper printed none.
    std::string Value(const std::string& key) const {
        // With the equals sign in the prefix, asking for "load" cannot match a line whose key
        // merely begins with load. The first matching line wins, so a step that is run twice would
        // report its first value.
        const std::string prefix = key + "=";
        std::size_t start = 0;
        while (start < child.out.size()) {
            std::size_t end = child.out.find('\n', start);
            if (end == std::string::npos) {
                end = child.out.size();
            }
            const std::string line = child.out.substr(start, end - start);
            // Searching backwards from position 0 can match only at the start of the line, so the
            // same text further along is ignored.
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
            start = end + 1;
        }
        return "";
    }
};

// libraryDir "" stands for a directory without any ASPI library.
HelperRun RunHelper(
    const std::string& library, const std::vector<std::string>& steps,
    const std::map<std::string, std::optional<std::string>>& extraEnvironment = {}) {
    // The folder disappears when this function returns, so the log is read into the result before
    // that. It also serves as the library folder without a library.
    TempDir scratch;
    const std::string libraryDir = library.empty() ? scratch.Path() : FakesRoot + "/" + library;
    ProgramOptions options;
    options.env = extraEnvironment;
    // Assigned after extraEnvironment is copied, so a test cannot override the library folder or
    // the log path by accident.
    options.env["LD_LIBRARY_PATH"] = libraryDir;
    options.env["FAKE_ASPI_LOG"] = scratch.File("log");
    options.clearEnvironment = true;

    HelperRun run;
    run.child = RunProgram(MORVELLAN_LOAD_HELPER, steps, options);
    run.log = ReadFile(scratch.File("log"));
    std::size_t start = 0;
    const std::string& out = run.child.out;
    // The helper prints each message on one line, with its line breaks written as a backslash and
    // an n. The 8 skips "message=", and the inner loop restores the breaks, so that the texts
    // equal the ones in loadCases.
    for (std::size_t at = out.find("message=", start); at != std::string::npos;
         at = out.find("message=", start)) {
        const std::size_t end = out.find('\n', at);
        std::string text = out.substr(at + 8, end - at - 8);
        for (std::size_t nl = text.find("\\n"); nl != std::string::npos; nl = text.find("\\n")) {
            text.replace(nl, 2, "\n");
        }
        run.messages.push_back(text);
        // If the last line has no newline, end is npos: substr takes the rest of the text and the
        // next find ends the loop.
        start = end;
    }
    return run;
}

struct LoadCase {
    const char* name;
    const char* library;
    const char* supportInfo;  // what GetASPI32SupportInfo returns
    const char* message;      // the one message shown, or nullptr when LoadAspi succeeds
};

// The status is bits 8 to 15 of supportInfo and the adapter count bits 0 to 7; higher bits must be
// ignored. 0xFFFF0103 thus reads as status 0x01 with 3 adapters and loads, while 0x1234E305 reads
// as status 0xE3 and fails. In 0x01E3 the E3 is only a count, and even a count of 0 loads as long
// as the status is 0x01.
const LoadCase loadCases[] = {
    {"no library", "", "0x0101",
     "LoadLibrary(WNASPI32.DLL) Failed.\n\nlibwnaspi32.so: cannot open shared object file: No "
     "such file or directory\n\nReinstall Morvellan: its drive library, libwnaspi32.so, belongs "
     "in the lib/morvellan folder beside the program's own. For the emulated drives, name their "
     "folder in LD_LIBRARY_PATH (build/aspi/emulator in a build tree, /usr/lib/morvellan/emulator "
     "where installed)."},
    {"neither required entry point", "no-required", "0x0101",
     "GetProcAddress:\nGetASPI32SupportInfo not fount."},
    {"no GetASPI32SupportInfo", "no-support-info", "0x0101",
     "GetProcAddress:\nGetASPI32SupportInfo not fount."},
    {"no SendASPI32Command", "no-send", "0x0101", "GetProcAddress:\nSendASPI32Command not found."},
    {"without the three optional entry points", "no-optional", "0x0101", nullptr},
    {"status SS_COMP, adapter count 0", "full", "0x0100", nullptr},
    {"status SS_COMP, bits 16-31 set", "full", "0xFFFF0103", nullptr},
    {"status SS_COMP, adapter count byte 0xE3", "full", "0x01E3", nullptr},
    {"status SS_NO_ASPI", "full", "0xE300", "Could not find the ASPI manager."},
    {"status SS_ILLEGAL_MODE", "full", "0xE200", "ASPI for Windows does not support real mode."},
    {"status SS_OLD_MANAGER", "full", "0xE100", "Old ASPI manager."},
    {"status SS_NO_ADAPTERS", "full", "0xE800",
     "Error initializing ASPI.\n\nThe ASPI library found no SCSI host adapter (status 0xE8). "
     "Connect the drive, or load the driver of its controller."},
    {"status SS_ERR", "full", "0x0401",
     "Error initializing ASPI.\n\nThe ASPI library answered status 0x04."},
    {"status SS_PENDING, bits 16-31 set", "full", "0xFFFF0001",
     "Error initializing ASPI.\n\nThe ASPI library answered status 0x00."},
    {"status SS_NO_ASPI, bits 16-31 set", "full", "0x1234E305", "Could not find the ASPI manager."},
};

TEST(LoadAspi, ShowsOnlyTheFirstFailureAndAllowsRequestsOnlyWhenLoaded) {
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.name);
        // The request step runs after a failed load too, to show that it returns 0 without adding
        // a message or a "send" to the log.
        const HelperRun run = RunHelper(c.library, {"load", "request", "delete"},
                                        {{"FAKE_ASPI_SUPPORT", c.supportInfo}});
        ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;

        const bool loads = c.message == nullptr;
        EXPECT_EQ(run.Value("load"), loads ? "1" : "0");
        const std::vector<std::string> expected =
            loads ? std::vector<std::string>{} : std::vector<std::string>{c.message};
        EXPECT_EQ(run.messages, expected);

        // A request reaches the library only on a loaded object; otherwise it fails quietly.
        EXPECT_EQ(run.Value("request"), loads ? "1" : "0");
        // The empty name is the case without a library, where nothing can note a load or an
        // unload.
        const bool libraryOpened = c.library[0] != '\0';
        std::string expectedLog;
        if (libraryOpened) {
            // A library that was opened but rejected is still unloaded once, before the object is
            // gone. Only the "send" line tells the two logs apart.
            expectedLog = loads ? "load\nsend\nunload\ndeleted\n" : "load\nunload\ndeleted\n";
        } else {
            expectedLog = "deleted\n";
        }
        EXPECT_EQ(run.log, expectedLog);
    }
}

TEST(ReleaseAspi, FreesTheLibraryExactlyOnce) {
    struct Case {
        std::vector<std::string> steps;
        const char* log;
    };
    // The position of "unload" shows who freed the library: before "released" it was ReleaseAspi,
    // before "deleted" without a release it was the destructor. "released" is noted by the helper
    // after each call, even one that had nothing to free.
    const Case cases[] = {
        {{"load", "delete"}, "load\nunload\ndeleted\n"},
        {{"load", "release", "delete"}, "load\nunload\nreleased\ndeleted\n"},
        {{"load", "release", "release", "delete"}, "load\nunload\nreleased\nreleased\ndeleted\n"},
        // After the release the entry points are gone: the request is refused, nothing sent.
        {{"load", "release", "request", "delete"}, "load\nunload\nreleased\ndeleted\n"},
        {{"release", "delete"}, "released\ndeleted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.steps));
        const HelperRun run = RunHelper("full", c.steps);
        ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
        EXPECT_EQ(run.log, c.log);
        EXPECT_TRUE(run.messages.empty());
    }
}

TEST(ReleaseAspi, FreesALibraryWhoseLoadFailed) {
    // This library opens but lacks SendASPI32Command, so LoadAspi fails with the library already
    // in the process. There must be one unload, noted before the first "released", and neither the
    // second release nor the destructor may add another.
    const HelperRun run = RunHelper("no-send", {"load", "release", "release", "delete"},
                                    {{"FAKE_ASPI_SUPPORT", "0x0101"}});
    ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.Value("load"), "0");
    EXPECT_EQ(run.log, "load\nunload\nreleased\nreleased\ndeleted\n");
}

TEST(CanSendVendorCommands, FollowsTheLibraryOnlyWhileLoaded) {
    struct Case {
        const char* name;
        const char* library;
        const char* answer;
        std::vector<std::string> steps;
        const char* expected;
    };
    // The answer is "1" unless a loaded library says otherwise. no-optional has no entry point to
    // ask, so its "0" goes unheard, and after a release the refusal of the old library must not
    // linger.
    const Case cases[] = {
        {"library refuses", "full", "0", {"load", "vendor"}, "0"},
        {"library allows", "full", "1", {"load", "vendor"}, "1"},
        {"library cannot tell", "no-optional", "0", {"load", "vendor"}, "1"},
        {"before loading", "full", "0", {"vendor"}, "1"},
        {"after releasing", "full", "0", {"load", "release", "vendor"}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperRun run = RunHelper(c.library, c.steps, {{"FAKE_ASPI_VENDOR", c.answer}});
        ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
        EXPECT_EQ(run.Value("vendor"), c.expected);
    }
}

TEST(ExecuteAndWait, TakesAFinalStatusAtOnceWithoutWaiting) {
    // The library never sets the event: a wait here would hang the helper until its alarm.
    const HelperRun run = RunHelper("full", {"load", "request"});
    ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.Value("request"), "1");
    // The wait is checked apart from the result, since a request that waited needlessly could
    // still succeed.
    EXPECT_EQ(run.Value("waited"), "0");
}

TEST(ExecuteAndWait, WaitsForAPendingRequestAndReadsItsFinalStatus) {
    struct Case {
        const char* finalStatus;
        const char* result;
    };
    // Only the final status 0x01 counts as success. The other two rows show that the result comes
    // from the status read after the wait, and not from the fact that the wait ended.
    const Case cases[] = {{"0x01", "1"}, {"0x04", "0"}, {"0x82", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalStatus);
        const HelperRun run = RunHelper("pending", {"load", "request", "delete"},
                                        {{"FAKE_ASPI_FINAL", c.finalStatus}});
        ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
        EXPECT_EQ(run.Value("request"), c.result);
        // Expected for the failing statuses as well, because a request is waited for before anyone
        // can know how it ends.
        EXPECT_EQ(run.Value("waited"), "1");
    }
}

}  // namespace
