// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FlashHistory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "platform/system/JsonText.h"

namespace {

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

// The owner of path, or of its nearest parent that exists; links are not followed.
uid_t OwnerOfNearest(std::filesystem::path path) {
    struct stat info {};
    while (::lstat(path.c_str(), &info) != 0 && path.has_relative_path()) {
        path = path.parent_path();
    }
    return info.st_uid;
}

// Creates the missing folders of path, each readable by its owner alone.
bool MakeFolders(const std::filesystem::path& folder, std::string& why) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        if (partial == partial.root_path()) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            why = partial.string() + ": " + std::strerror(errno);
            return false;
        }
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
    const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
    if (!MakeFolders(folder, why)) {
        return false;
    }
    // A link in place of the file is refused rather than followed.
    const int fd =
        ::open(path->c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = *path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool written = false;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        why = *path + ": not a regular file of this user's";
    } else {
        // Two programs flashing at once must not interleave their lines.
        ::flock(fd, LOCK_EX);
        std::string line =
            record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        // A line cut short (the power went) must not swallow this one.
        char last = '\n';
        if (::fstat(fd, &info) == 0 && info.st_size > 0 &&
            ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
            line.insert(0, "\n");
        }
        written = WriteAll(fd, line) && ::fsync(fd) == 0;
        if (!written) {
            why = *path + ": " + std::strerror(errno);
        }
    }
    ::close(fd);
    // A new file's name is on disk only once its folder is.
    if (written && info.st_size == 0) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return written;
}

}  // namespace

std::optional<std::string> FlashHistoryPath(std::string& why) {
    std::optional<std::string> state = StateHome(why);
    if (!state) {
        return std::nullopt;
    }
    // Root with another user's environment (sudo -E) keeps its history in its own home: files
    // of root's there would stand in that user's way, and a link the user placed there would
    // take root's writes elsewhere.
    if (::geteuid() == 0 && OwnerOfNearest(*state) != 0) {
        const std::optional<std::string> own = PasswordHome();
        if (!own) {
            why = "root has no home folder of its own";
            return std::nullopt;
        }
        state = *own + "/.local/state";
    }
    return *state + "/morvellan/history.jsonl";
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
    record["file"] = start.file;
    record["model"] = Latin1ToUtf8(start.model);
    record["version"] = Latin1ToUtf8(start.version);
    record["checksum"] = ChecksumHex(start.checksum);
    record["blocks"] = start.blocks;
    std::string why;
    if (!AppendLine(record, why)) {
        std::fprintf(stderr,
                     "Could not record this flash in the history (%s); the flash goes on.\n",
                     why.c_str());
        return;
    }
    id = newId;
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
    std::string why;
    if (!AppendLine(record, why)) {
        std::fprintf(stderr, "Could not record the outcome of this flash in the history (%s).\n",
                     why.c_str());
    }
}
