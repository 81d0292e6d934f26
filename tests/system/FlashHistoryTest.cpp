// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FlashHistory.h"
#include "platform/system/StandardError.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using State = FlashHistoryFile::State;

// Checks where the flash history is kept, when its folder is refused, what one attempt writes and
// what a held lock costs. The tests point XDG_STATE_HOME at temporary folders, create
// FlashHistoryEntry objects, and then look at the file, at ReadFlashHistory and at the captured
// standard error. When a state folder is refused, the expected path is the one built here from the
// password database's home directory for the effective user, which does not depend on HOME.
std::string OwnHomeHistory() {
    const passwd* user = ::getpwuid(::geteuid());
    return std::string(user->pw_dir) + "/.local/state/morvellan/history.jsonl";
}

// The reason for a missing path is folded into the returned text, so a failed comparison prints
// it, and "none: ..." cannot equal an expected absolute path.
std::string HistoryPath() {
    std::string why;
    return FlashHistoryPath(why).value_or("none: " + why);
}

FlashAttemptStart AnAttempt() {
    FlashAttemptStart start;
    start.program = "test";
    start.file = "/fw.cvt";
    start.blocks = 2;
    return start;
}

// The history's folders come from XDG_STATE_HOME; each test has its own.
class FlashHistoryTest : public ::testing::Test {
  protected:
    // Members are initialised before this body runs, so state already holds its path here. The
    // variable belongs to the whole process, which is why the destructor unsets it.
    FlashHistoryTest() { UseState(state); }
    ~FlashHistoryTest() override { ::unsetenv("XDG_STATE_HOME"); }

    static void UseState(const std::string& path) { ::setenv("XDG_STATE_HOME", path.c_str(), 1); }

    // The order of these three members matters: state is built from folder, and history from
    // state. File only forms a path, so the state folder does not exist when a test starts.
    TempDir folder;
    const std::string state = folder.File("state");
    const std::string history = state + "/morvellan/history.jsonl";
};

// A state folder that others may write to, or that is another user's, is not used: whoever
// could write there could put a link where the history goes and take the writes elsewhere.
TEST_F(FlashHistoryTest, AStateFolderOthersHaveAHandInIsNotUsed) {
    struct Case {
        const char* name;
        std::function<void(const std::string& state)> make;
        bool used;
        // Set for cases that give a path to another user with chown, which needs root; without
        // root they are skipped.
        bool asRootOnly = false;
    };
    const Case cases[] = {
        {"Private", [](const std::string& s) { std::filesystem::create_directory(s); }, true},
        {"MissingBelowAPrivateFolder", [](const std::string&) {}, true},
        // As /tmp: anyone may add to it.
        {"SharedAndSticky",
         [](const std::string& s) {
             // The mode is set by chmod after creation because the umask would otherwise take bits
             // away from it.
             std::filesystem::create_directory(s);
             ::chmod(s.c_str(), 01777);
         },
         false},
        {"MissingBelowASharedFolder",
         [](const std::string& s) {
             // The state folder stays missing here; it is its parent, the case's folder x, that is
             // opened to others. So a missing folder has to be judged by the one it would be made
             // in.
             const std::string parent = std::filesystem::path(s).parent_path();
             ::chmod(parent.c_str(), 01777);
         },
         false},
        {"WritableByItsGroup",
         [](const std::string& s) {
             std::filesystem::create_directory(s);
             ::chmod(s.c_str(), 0770);
         },
         false},
        // root with another user's environment (sudo -E), as before.
        {"AnotherUsers",
         [](const std::string& s) {
             std::filesystem::create_directory(s);
             ASSERT_EQ(::chown(s.c_str(), 65534, 65534), 0);
         },
         false, true},
        {"ALinkOfAnotherUsers",
         [](const std::string& s) {
             // lchown changes the owner of the link and not of the folder it points to, so the
             // link's owner is the one thing wrong in this case.
             const std::string real = s + "-real";
             std::filesystem::create_directory(real);
             std::filesystem::create_directory_symlink(real, s);
             ASSERT_EQ(::lchown(s.c_str(), 65534, 65534), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        if (c.asRootOnly && ::geteuid() != 0) {
            continue;
        }
        SCOPED_TRACE(c.name);
        TempDir own;
        const std::string path = own.File("x/state");
        // The parent is made private before make runs, so the outcome does not depend on the
        // umask, and a case may still loosen the parent afterwards.
        std::filesystem::create_directory(own.File("x"));
        ::chmod(own.File("x").c_str(), 0700);
        c.make(path);
        UseState(path);
        // A refused folder is not an error for the path lookup: it falls back to the history under
        // the user's own home.
        EXPECT_EQ(HistoryPath(), c.used ? path + "/morvellan/history.jsonl" : OwnHomeHistory());
    }
}

// The writer follows no link in place of its own folder, and takes no folder others may write
// to: the lines would land in a file someone else chose.
TEST_F(FlashHistoryTest, TheWriterRefusesAFolderThatIsNotItsOwn) {
    struct Case {
        const char* name;
        std::function<void(const TempDir& folder, const std::string& state)> make;
        const char* why;
    };
    const Case cases[] = {
        {"LinkInPlaceOfTheFolder",
         [](const TempDir& dir, const std::string& s) {
             // The state folder itself is in order here; just the last step, morvellan, is a link.
             // A writer that followed it would create elsewhere/history.jsonl, which is checked
             // for below.
             std::filesystem::create_directories(s);
             std::filesystem::create_directory(dir.File("elsewhere"));
             std::filesystem::create_directory_symlink(dir.File("elsewhere"), s + "/morvellan");
         },
         "/morvellan is a symbolic link"},
        {"FolderOthersMayWrite",
         [](const TempDir&, const std::string& s) {
             std::filesystem::create_directories(s + "/morvellan");
             ::chmod((s + "/morvellan").c_str(), 0777);
         },
         "/morvellan belongs to another user or may be written by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the fixture's folder, so the first one's leavings are cleared. remove_all
        // deletes a link without following it, so the link's target needs a removal of its own.
        std::filesystem::remove_all(state);
        std::filesystem::remove_all(folder.File("elsewhere"));
        c.make(folder, state);
        testing::internal::CaptureStderr();
        { FlashHistoryEntry entry(AnAttempt()); }
        // This comes before the capture ends, since a message that reached standard error later
        // would be missing from said.
        FinishStandardError(std::chrono::seconds(10));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Could not record this flash in the history ("), std::string::npos)
            << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(folder.File("elsewhere/history.jsonl")));
        // Reading must refuse the folder too, and not report an empty or missing history.
        EXPECT_EQ(ReadFlashHistory().state, State::Refused);
    }
}

// The lines of one attempt share its id; the folders are made for this user alone.
TEST_F(FlashHistoryTest, AnAttemptsLinesShareItsId) {
    {
        // The three steps write one line each: the constructor "start", WritesBegin "writing" and
        // Outcome "outcome". The inner scope destroys the entry before the file is read.
        FlashHistoryEntry entry(AnAttempt());
        entry.WritesBegin();
        entry.Outcome({"flashed", 101, 2});
    }
    const FlashHistoryFile read = ReadFlashHistory();
    ASSERT_EQ(read.state, State::Read) << read.why;
    EXPECT_EQ(read.path, history);
    EXPECT_FALSE(read.cut);
    const std::vector<std::string> lines = ReadLines(history);
    ASSERT_EQ(lines.size(), 3U);
    const auto start = nlohmann::json::parse(lines[0]);
    const auto writing = nlohmann::json::parse(lines[1]);
    const auto outcome = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(start["event"], "start");
    EXPECT_EQ(writing["event"], "writing");
    EXPECT_EQ(outcome["event"], "outcome");
    EXPECT_EQ(writing["id"], start["id"]);
    EXPECT_EQ(outcome["id"], start["id"]);
    EXPECT_EQ(outcome["writesBegan"], true);
    struct stat info {};
    ASSERT_EQ(::stat((state + "/morvellan").c_str(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type, so 0700 means no access for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
}

// Runs body on a thread of its own while this one holds the history's lock, which it lets go
// only after a limit far beyond the writer's wait. True when body ended before that.
bool EndsWhileTheLockIsHeld(const std::string& history, const std::function<void()>& body) {
    // An flock lock belongs to the open file description, so a second open of the same file
    // conflicts with it even within one process; a thread is enough to play the other program.
    // O_CREAT lets the lock be taken when there is no file yet.
    const int held = ::open(history.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(held, 0);
    EXPECT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> ended = false;
    std::thread writer([&] {
        body();
        ended = true;
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Noted before the lock is released: a body that was waiting for the lock could finish right
    // after the close and would then wrongly count as in time.
    const bool endedInTime = ended;
    ::close(held);
    // Joining has to follow the close, or a body that waits for the lock without limit would hang
    // the test.
    writer.join();
    return endedInTime;
}

// A lock someone holds for good costs the line and a word on standard error, never the wait.
TEST_F(FlashHistoryTest, AHeldLockCostsTheLineNotTheWait) {
    std::filesystem::create_directories(state + "/morvellan");
    // The entry is created while the lock is free, so its start line is on file; the optional
    // keeps it alive for the two later steps, which meet the lock.
    std::optional<FlashHistoryEntry> entry;
    entry.emplace(AnAttempt());
    const std::string before = ReadFile(history);
    ASSERT_NE(before, "");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(EndsWhileTheLockIsHeld(history, [&] {
        entry->WritesBegin();
        entry->Outcome({"flashed", 101, 2});
    }));
    FinishStandardError(std::chrono::seconds(10));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Could not record in the history that the block writes begin (" + history +
                        " is locked by another program); the flash goes on.\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Could not record the outcome of this flash in the history (" + history +
                        " is locked by another program).\n"),
              std::string::npos)
        << said;
    // Not one byte may have been added, so a step that gave up left no partial line either.
    EXPECT_EQ(ReadFile(history), before);

    // Now the lock is already held when the attempt starts, so it is the start line that is lost,
    // with a message of its own.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(EndsWhileTheLockIsHeld(history, [] { FlashHistoryEntry another(AnAttempt()); }));
    FinishStandardError(std::chrono::seconds(10));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Could not record this flash in the history (" + history +
                  " is locked by another program); the flash goes on.\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(history), before);
}

}  // namespace
