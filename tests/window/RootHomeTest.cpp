// Run as root with a user's HOME, the window must leave that home alone: Qt's settings and the
// file dialog's state go to root's own home.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/qt/RootHome.h"
#include "tests/support/TempDir.h"

namespace {

using Env = std::optional<std::string>;

Env Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? Env(value) : std::nullopt;
}

void Set(const char* name, const Env& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

constexpr const char* Names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XAUTHORITY"};

// Puts the variables back as they were.
class SavedEnvironment {
  public:
    SavedEnvironment() {
        for (const char* name : Names) {
            saved.push_back(Get(name));
        }
    }
    ~SavedEnvironment() {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            Set(Names[i], saved[i]);
        }
    }

  private:
    std::vector<Env> saved;
};

}  // namespace

TEST(RootHome, RootGetsItsOwnHomeAndKeepsTheUsersDisplayCookie) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root's start-up changes anything";
    }
    const std::string rootHome = getpwuid(0)->pw_dir;
    const TempDir user;
    const std::string cookie = user.Write(".Xauthority", "cookie");
    struct Case {
        const char* name;
        Env home, config, cache, xauthority;
        Env wantHome, wantConfig, wantCache, wantXauthority;
    };
    const std::vector<Case> cases = {
        {"sudo -E: the user's home, no cookie named",
         user.Path(),
         {},
         {},
         {},
         rootHome,
         {},
         {},
         cookie},
        {"the user's XDG folders too",
         user.Path(),
         user.File(".config"),
         user.File(".cache"),
         "/run/user/1000/xauth",
         rootHome,
         {},
         {},
         "/run/user/1000/xauth"},
        {"root's home with a user's cache folder",
         rootHome,
         rootHome + "/.config",
         user.File(".cache"),
         {},
         rootHome,
         rootHome + "/.config",
         {},
         {}},
        {"root's own home", rootHome, {}, {}, {}, rootHome, {}, {}, {}},
        {"no HOME", {}, {}, {}, {}, rootHome, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SavedEnvironment saved;
        Set("HOME", c.home);
        Set("XDG_CONFIG_HOME", c.config);
        Set("XDG_CACHE_HOME", c.cache);
        Set("XAUTHORITY", c.xauthority);

        framework::KeepRootOutOfTheUsersHome();

        EXPECT_EQ(Get("HOME"), c.wantHome);
        EXPECT_EQ(Get("XDG_CONFIG_HOME"), c.wantConfig);
        EXPECT_EQ(Get("XDG_CACHE_HOME"), c.wantCache);
        EXPECT_EQ(Get("XAUTHORITY"), c.wantXauthority);
        // Where Qt puts QtProject.conf and its caches.
        for (const auto location :
             {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericCacheLocation}) {
            const std::string dir = QStandardPaths::writableLocation(location).toStdString();
            EXPECT_EQ(dir.rfind(rootHome + "/", 0), 0U) << dir;
        }
    }
}

TEST(RootHome, OtherUsersKeepTheirEnvironment) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "needs a user other than root";
    }
    const SavedEnvironment saved;
    Set("XDG_CONFIG_HOME", "/elsewhere/.config");
    const Env home = Get("HOME");
    framework::KeepRootOutOfTheUsersHome();
    EXPECT_EQ(Get("HOME"), home);
    EXPECT_EQ(Get("XDG_CONFIG_HOME"), "/elsewhere/.config");
}
