// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FlashHistory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/JsonText.h"
#include "platform/system/StandardError.h"

namespace {

using State = FlashHistoryFile::State;

constexpr const char* FileName = "history.jsonl";
constexpr const char* FolderName = "morvellan";

// How long a line waits for another program's lock on the history before it is given up.
constexpr auto LockWait = std::chrono::seconds(2);

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string NewId() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return text;
}

std::optional<std::string> PasswordHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// Where this user's state goes: $XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state.
std::optional<std::string> StateHome(std::string& why) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state";
    }
    if (const std::optional<std::string> own = PasswordHome()) {
        return *own + "/.local/state";
    }
    why = "this user has no home folder";
    return std::nullopt;
}

// True when the nearest level of path that exists is another user's, or a folder others may
// write to. A link there counts as the link's owner's, and the folder it names must pass too.
bool OthersHaveAHand(std::filesystem::path path) {
    struct stat link {};
    while (::lstat(path.c_str(), &link) != 0 && path.has_relative_path()) {
        path = path.parent_path();
    }
    struct stat folder {};
    if (link.st_uid != ::geteuid() || ::stat(path.c_str(), &folder) != 0) {
        return true;
    }
    // What is no folder is nobody's way in: using it fails, and says why.
    return S_ISDIR(folder.st_mode) &&
           (folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0);
}

// A descriptor closed with its owner.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    int Get() const { return fd; }
    bool Open() const { return fd >= 0; }

  private:
    int fd;
};

void Fail(FlashHistoryFile& result, State state, std::string why) {
    result.state = state;
    result.why = std::move(why);
}

// One folder level below parent, shown as shown, made first when create is set. A link in its
// place is refused, not followed.
Descriptor OpenLevel(int parent, const std::string& name, const std::string& shown, bool create,
                     FlashHistoryFile& result) {
    if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        Fail(result, State::Unreadable, shown + ": " + std::strerror(error));
        return Descriptor();
    }
    Descriptor level(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (level.Open()) {
        return level;
    }
    const int error = errno;
    struct stat info {};
    if (error == ENOENT) {
        Fail(result, State::NotRecorded, shown + ": " + std::strerror(error));
    } else if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISLNK(info.st_mode)) {
        Fail(result, State::Refused, shown + " is a symbolic link");
    } else {
        Fail(result, State::Unreadable, shown + ": " + std::strerror(error));
    }
    return Descriptor();
}

// The morvellan folder of the history at path, made with the state folders it lacks when create
// is set. The state folder's levels that exist are taken as the user named them, links and all;
// those made here and the morvellan folder are opened without following a link, and the
// morvellan folder must be this user's and written by no one else.
Descriptor OpenHistoryFolder(const std::filesystem::path& path, bool create,
                             FlashHistoryFile& result) {
    std::filesystem::path existing = path.parent_path().parent_path().lexically_normal();
    if (!existing.has_filename()) {
        existing = existing.parent_path();
    }
    std::vector<std::string> missing;
    Descriptor folder;
    for (;;) {
        folder = Descriptor(::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Open() || errno != ENOENT || !existing.has_relative_path()) {
            break;
        }
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    if (!folder.Open()) {
        Fail(result, State::Unreadable, existing.string() + ": " + std::strerror(errno));
        return folder;
    }
    std::reverse(missing.begin(), missing.end());
    missing.push_back(FolderName);
    for (const std::string& name : missing) {
        existing /= name;
        folder = OpenLevel(folder.Get(), name, existing.string(), create, result);
        if (!folder.Open()) {
            return folder;
        }
    }
    struct stat info {};
    if (::fstat(folder.Get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        Fail(result, State::Refused,
             existing.string() + " belongs to another user or may be written by others");
        return Descriptor();
    }
    return folder;
}

// Refuses anything but a regular file of this user's: a device or a pipe would be read without
// end, and another user's file is not this user's history.
bool IsOwnFile(int fd, const std::string& path, FlashHistoryFile& result, struct stat& info) {
    if (::fstat(fd, &info) != 0) {
        Fail(result, State::Unreadable, path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        Fail(result, State::Refused, path + " is not a regular file");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        Fail(result, State::Refused, path + " belongs to another user");
        return false;
    }
    return true;
}

// The history file in folder. O_NONBLOCK and O_NOCTTY keep a pipe or a terminal planted there
// from holding up the open or becoming ours; the check that follows refuses them.
Descriptor OpenHistoryFile(int folder, const std::string& path, int flags, FlashHistoryFile& result,
                           struct stat& info) {
    Descriptor file(
        ::openat(folder, FileName, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!file.Open()) {
        const int error = errno;
        if (error == ELOOP) {
            Fail(result, State::Refused, path + " is a symbolic link");
        } else {
            Fail(result, error == ENOENT ? State::NotRecorded : State::Unreadable,
                 path + ": " + std::strerror(error));
        }
        return file;
    }
    if (!IsOwnFile(file.Get(), path, result, info)) {
        return Descriptor();
    }
    return file;
}

// Another program holding the lock may hold it for good: waited for a moment only, so that
// neither a block write nor the outcome waits for it.
bool LockWithin(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + LockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A file system without locks still gets the line, as it always has.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Appends one line and has it on disk before returning.
bool AppendLine(const nlohmann::ordered_json& record, std::string& why) {
    const std::optional<std::string> path = FlashHistoryPath(why);
    if (!path) {
        return false;
    }
    FlashHistoryFile opened;
    const Descriptor folder = OpenHistoryFolder(*path, true, opened);
    struct stat info {};
    const Descriptor file =
        folder.Open()
            ? OpenHistoryFile(folder.Get(), *path, O_RDWR | O_APPEND | O_CREAT, opened, info)
            : Descriptor();
    if (!file.Open()) {
        why = opened.why;
        return false;
    }
    // Two programs flashing at once must not interleave their lines.
    if (!LockWithin(file.Get())) {
        why = *path + " is locked by another program";
        return false;
    }
    std::string line =
        record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // A line cut short (the power went) must not swallow this one.
    char last = '\n';
    if (::fstat(file.Get(), &info) == 0 && info.st_size > 0 &&
        ::pread(file.Get(), &last, 1, info.st_size - 1) == 1 && last != '\n') {
        line.insert(0, "\n");
    }
    if (!WriteAll(file.Get(), line) || ::fsync(file.Get()) != 0) {
        why = *path + ": " + std::strerror(errno);
        return false;
    }
    // A new file's name is on disk only once its folder is.
    if (info.st_size == 0) {
        ::fsync(folder.Get());
    }
    return true;
}

}  // namespace

std::optional<std::string> FlashHistoryPath(std::string& why) {
    std::optional<std::string> state = StateHome(why);
    if (!state) {
        return std::nullopt;
    }
    // A state folder that is another user's (root with that user's environment, sudo -E) or
    // that others may write to (/tmp) is not used: root's files would stand in that user's way,
    // and a link someone placed there would take the writes elsewhere. The history goes into the
    // user's own home instead.
    if (OthersHaveAHand(*state)) {
        const std::optional<std::string> own = PasswordHome();
        if (!own) {
            why = "this user has no home folder of its own";
            return std::nullopt;
        }
        state = *own + "/.local/state";
    }
    return *state + "/" + FolderName + "/" + FileName;
}

FlashHistoryEntry::FlashHistoryEntry(const FlashAttemptStart& start) {
    nlohmann::ordered_json record;
    const std::string newId = NewId();
    record["id"] = newId;
    record["event"] = "start";
    record["time"] = Now();
    record["program"] = start.program;
    record["drive"] = {{"adapter", start.adapter},
                       {"target", start.target},
                       {"lun", start.lun},
                       {"text", Latin1ToUtf8(start.driveText)}};
    record["emulated"] = start.emulated;
    // A path that is not UTF-8 shows with U+FFFD in file; its bytes are kept beside it.
    record["file"] = start.file;
    if (!IsWellFormedUtf8(start.file)) {
        record["fileHex"] = BytesToHex(start.file);
    }
    record["model"] = Latin1ToUtf8(start.model);
    record["version"] = Latin1ToUtf8(start.version);
    record["checksum"] = ChecksumHex(start.checksum);
    record["blocks"] = start.blocks;
    std::string why;
    if (!AppendLine(record, why)) {
        SayOnStandardError("Could not record this flash in the history (" + why +
                           "); the flash goes on.");
        return;
    }
    id = newId;
}

void FlashHistoryEntry::WritesBegin() {
    writesBegan = true;
    if (!id) {
        return;
    }
    nlohmann::ordered_json record;
    record["id"] = *id;
    record["event"] = "writing";
    record["time"] = Now();
    std::string why;
    if (!AppendLine(record, why)) {
        SayOnStandardError("Could not record in the history that the block writes begin (" + why +
                           "); the flash goes on.");
    }
}

void FlashHistoryEntry::Outcome(const FlashAttemptOutcome& outcome) {
    if (!id) {
        return;
    }
    nlohmann::ordered_json record;
    record["id"] = *id;
    record["event"] = "outcome";
    record["time"] = Now();
    record["result"] = outcome.result;
    record["code"] = outcome.code ? nlohmann::ordered_json(*outcome.code) : nullptr;
    record["blocksWritten"] = outcome.blocksWritten;
    record["repeated"] = outcome.repeated;
    // Told also when the writing line could not be written.
    record["writesBegan"] = writesBegan;
    std::string why;
    if (!AppendLine(record, why)) {
        SayOnStandardError("Could not record the outcome of this flash in the history (" + why +
                           ").");
    }
}

FlashHistoryFile ReadFlashHistory() {
    FlashHistoryFile result;
    const std::optional<std::string> path = FlashHistoryPath(result.why);
    if (!path) {
        return result;
    }
    result.path = *path;
    const Descriptor folder = OpenHistoryFolder(*path, false, result);
    if (!folder.Open()) {
        return result;
    }
    struct stat info {};
    const Descriptor file = OpenHistoryFile(folder.Get(), *path, O_RDONLY, result, info);
    if (!file.Open()) {
        return result;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t from = size > FlashHistoryReadLimit ? size - FlashHistoryReadLimit : 0;
    result.bytes.resize(size - from);
    std::size_t got = 0;
    while (got < result.bytes.size()) {
        const ssize_t n = ::pread(file.Get(), result.bytes.data() + got, result.bytes.size() - got,
                                  static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail(result, State::Unreadable, *path + ": " + std::strerror(errno));
            return result;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    result.bytes.resize(got);
    if (from > 0) {
        // The first line is whole only when the byte before it ends a line.
        char before = '\n';
        if (::pread(file.Get(), &before, 1, static_cast<off_t>(from - 1)) == 1 && before != '\n') {
            const std::size_t end = result.bytes.find('\n');
            result.bytes.erase(0, end == std::string::npos ? std::string::npos : end + 1);
        }
        result.cut = true;
    }
    result.state = State::Read;
    return result;
}
