// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/AdministratorStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// More than the action file ever holds.
constexpr std::size_t ActionFileLimit = 64 * 1024;

// The quotes are part of the key, so a longer name that merely contains it does not match.
constexpr std::string_view ExecPathKey = "\"org.freedesktop.policykit.exec.path\"";

// The text of the action's exec.path annotation, blanks around it left out; nothing when the
// file names none.
std::optional<std::string> NamedProgram(const std::string& action) {
    // A search that finds nothing hands npos on to the next, so the one test of end covers all
    // three. The text lies between the first '>' after the key and the '<' that follows.
    const std::size_t key = action.find(ExecPathKey);
    const std::size_t start = key == std::string::npos ? key : action.find('>', key);
    const std::size_t end = start == std::string::npos ? start : action.find('<', start);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::string text = action.substr(start + 1, end - start - 1);
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    // The last index counts too, hence the + 1: for " /a\n" first is 1 and the last non-blank is
    // 2, which gives the 2 characters of "/a".
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The action file's start, as much as any action file holds; false with errno when it cannot
// be read.
bool ReadAction(const std::filesystem::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.resize(ActionFileLimit);
    std::size_t done = 0;
    // A read may return less than asked for, so reading goes on until the end of the file or a
    // full buffer; what lies beyond the limit is left unread.
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // close may overwrite errno, which the caller puts into its message.
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    return true;
}

}  // namespace

std::filesystem::path AdministratorTools::InstalledPolkitAction() {
    return MORVELLAN_POLKIT_ACTION;
}

// Only checks and starts nothing: pkexec must be executable, then the action readable, then the
// program it names absolute and the same file as flasher. The first check that fails decides the
// failure and its detail.
AdministratorStart StartAsAdministrator(const AdministratorTools& tools,
                                        const std::filesystem::path& flasher) {
    if (::access(tools.pkexec.c_str(), X_OK) != 0) {
        return {{}, FlasherFailure::NoPkexec, tools.pkexec.string() + ": " + std::strerror(errno)};
    }
    std::string action;
    if (!ReadAction(tools.action, action)) {
        return {{},
                FlasherFailure::NotInstalledFlasher,
                "Morvellan's polkit action is not installed (" + tools.action.string() + ": " +
                    std::strerror(errno) + ")"};
    }
    const std::optional<std::string> named = NamedProgram(action);
    if (!named || !std::filesystem::path(*named).is_absolute()) {
        return {{},
                FlasherFailure::NotInstalledFlasher,
                "Morvellan's polkit action (" + tools.action.string() + ") names no program"};
    }
    std::error_code error;
    // Compares the files, not the spelling of their paths, so a symbolic link to the same flasher
    // passes. When the comparison itself fails, as when the named file does not exist, it returns
    // false and the start is refused too.
    if (!std::filesystem::equivalent(*named, flasher, error)) {
        return {{},
                FlasherFailure::NotInstalledFlasher,
                "Morvellan's polkit action names " + *named + ", not this window's flasher " +
                    flasher.string()};
    }
    return {*named, FlasherFailure::None, {}};
}
