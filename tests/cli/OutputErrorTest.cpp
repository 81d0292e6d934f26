#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/Files.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace {

// Runs morvellan-cli with its standard output on the device given and its standard error into
// errPath, and returns its exit status.
int RunWithOutputOn(const std::string& args, const std::string& device,
                    const std::string& errPath) {
    const std::string command =
        "'" + std::string(MORVELLAN_CLI) + "' " + args + " >" + device + " 2>'" + errPath + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A report that could not be written must not end with the status of one that was: a script
// would take a loaded file or a listed drive table for granted and read nothing.
TEST(CliOutput, AReportThatCannotBeWrittenFailsAndSaysWhy) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    TempDir dir;
    const fwtest::Bytes image(16384, 0xFF);
    const std::string firmware =
        dir.Write("good.cvt", fwtest::Cvt(fwtest::Header("M", "V"), image));
    const std::string errPath = dir.File("err");
    const std::string runs[] = {"info " + firmware, "info --json " + firmware, "list --no-probe",
                                "list --json --no-probe"};
    for (const std::string& args : runs) {
        SCOPED_TRACE(args);
        // Succeeds where its output can be written; on /dev/full every write fails for want of
        // space.
        ASSERT_EQ(RunWithOutputOn(args, "/dev/null", errPath), 0) << ReadFile(errPath);
        EXPECT_EQ(RunWithOutputOn(args, "/dev/full", errPath), 1);
        EXPECT_EQ(ReadFile(errPath),
                  "Can't write the report to standard output: No space left on device.\n");
    }
}

}  // namespace
