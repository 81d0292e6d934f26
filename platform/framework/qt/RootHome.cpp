// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/RootHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace framework {

namespace {

// Moves a root process's HOME, and the XDG base folders that lie in another user's home, away from
// that user's files. The password database gives root's home and the invoking user's;
// KeepRootOutOfTheUsersHome collects in userHomes the folders to stay out of. HOME is settled
// first, because the value it replaces joins that list before the XDG variables are tested against
// it. Paths are compared as text, with no links or dots resolved.
std::optional<std::string> HomeOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// The character after the prefix must be a slash, so /home/ann holds /home/ann/x but not
// /home/anna. dir must not be empty, since its last character is read.
bool IsWithin(const std::string& path, const std::string& dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           (dir.back() == '/' || path[dir.size()] == '/'));
}

// The home of the user who started root's session: sudo and pkexec name them.
std::optional<std::string> InvokingUsersHome() {
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
        const char* text = std::getenv(name);
        char* end = nullptr;
        // end stops at the first character that is no digit, so 1000 passes the test below and
        // 1000x does not.
        const unsigned long uid = text != nullptr ? std::strtoul(text, &end, 10) : 0;
        if (text != nullptr && *text != '\0' && *end == '\0' && uid != 0) {
            return HomeOf(static_cast<uid_t>(uid));
        }
    }
    return std::nullopt;
}

}  // namespace

void KeepRootOutOfTheUsersHome() {
    if (geteuid() != 0) {
        return;
    }
    const std::string rootHome = HomeOf(0).value_or("/root");
    std::vector<std::string> userHomes;
    if (const auto invoking = InvokingUsersHome(); invoking && !IsWithin(*invoking, rootHome)) {
        userHomes.push_back(*invoking);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || !IsWithin(home, rootHome)) {
        if (home != nullptr && home[0] == '/') {
            userHomes.emplace_back(home);
            // X11 looks for its cookie in $HOME/.Xauthority when XAUTHORITY names none.
            const std::string cookie = std::string(home) + "/.Xauthority";
            if (std::getenv("XAUTHORITY") == nullptr && access(cookie.c_str(), R_OK) == 0) {
                setenv("XAUTHORITY", cookie.c_str(), 1);
            }
        }
        // home may point to freed memory after this, so the folder and the cookie path are copied
        // from it above.
        setenv("HOME", rootHome.c_str(), 1);
    }
    // A folder named on purpose elsewhere (a test's, a kiosk's) stays.
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const char* dir = std::getenv(name);
        for (const std::string& userHome : userHomes) {
            if (dir != nullptr && IsWithin(dir, userHome)) {
                unsetenv(name);
                break;
            }
        }
    }
}

}  // namespace framework
