#include "platform/framework/qt/RootHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace framework {

namespace {

std::string RootsHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(0, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return "/root";
    }
    return found->pw_dir;
}

bool IsWithin(const std::string& path, const std::string& dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           (dir.back() == '/' || path[dir.size()] == '/'));
}

}  // namespace

void KeepRootOutOfTheUsersHome() {
    if (geteuid() != 0) {
        return;
    }
    const std::string rootHome = RootsHome();
    const char* home = std::getenv("HOME");
    if (home == nullptr || !IsWithin(home, rootHome)) {
        if (home != nullptr && home[0] == '/' && std::getenv("XAUTHORITY") == nullptr) {
            const std::string cookie = std::string(home) + "/.Xauthority";
            if (access(cookie.c_str(), R_OK) == 0) {
                setenv("XAUTHORITY", cookie.c_str(), 1);
            }
        }
        setenv("HOME", rootHome.c_str(), 1);
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const char* dir = std::getenv(name);
        if (dir != nullptr && !IsWithin(dir, rootHome)) {
            unsetenv(name);
        }
    }
}

}  // namespace framework
