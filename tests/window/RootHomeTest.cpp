// SPDX-License-Identifier: GPL-3.0-or-later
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

// Getenv returns null for an unset variable, which becomes an empty optional, so "unset" and "set
// to empty text" stay apart. The value is copied, because the pointer from getenv may go stale at
// the next setenv or unsetenv.
Env Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? Env(value) : std::nullopt;
}

// The inverse of Get: an empty optional removes the variable instead of setting it to empty text,
// so {} in the case table means "unset".
void Set(const char* name, const Env& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// SavedEnvironment puts back these variables and no others. A test that sets a further one must
// add it here, or the value carries over into later cases and tests.
constexpr const char* Names[] = {"HOME",       "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "XAUTHORITY", "SUDO_UID",        "PKEXEC_UID"};

// Puts the variables back as they were.
class SavedEnvironment {
  public:
    SavedEnvironment() {
        for (const char* name : Names) {
            saved.push_back(Get(name));
        }
    }
    // Pairs saved[i] with Names[i], which holds because the constructor fills the vector in the
    // order of Names. As a destructor it also runs when a failed ASSERT leaves the test early.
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
    // Copied into a string at once: getpwuid may return a static record that the getpwnam call
    // below overwrites.
    const std::string rootHome = getpwuid(0)->pw_dir;
    const TempDir user;
    // The cookie file has to exist in the user's home, as two cases that leave XAUTHORITY unset
    // expect it to be named afterwards.
    const std::string cookie = user.Write(".Xauthority", "cookie");
    // A user that sudo names, whose home is known: nobody's.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string nobodyUid = std::to_string(nobody->pw_uid);
    const std::string nobodyHome = nobody->pw_dir;
    // In the want fields {} means the variable must end up unset. In the sudo case, the cache
    // folder lies in the home of the user SUDO_UID names and is dropped, while the config folder
    // under root's home stays.
    struct Case {
        const char* name;
        Env home, config, cache, xauthority, sudoUid;
        Env wantHome, wantConfig, wantCache, wantXauthority;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"sudo -E: the user's home, no cookie named",
         user.Path(), {}, {}, {}, {},
         rootHome, {}, {}, cookie},
        {"the user's XDG folders too",
         user.Path(), user.File(".config"), user.File(".cache"), "/run/user/1000/xauth", {},
         rootHome, {}, {}, "/run/user/1000/xauth"},
        {"root's home, a cache in the home of the user sudo names",
         rootHome, rootHome + "/.config", nobodyHome + "/.cache", {}, nobodyUid,
         rootHome, rootHome + "/.config", {}, {}},
        {"a folder named elsewhere stays",
         user.Path(), "/tmp/elsewhere/config", {}, {}, {},
         rootHome, "/tmp/elsewhere/config", {}, cookie},
        {"root's own home",
         rootHome, {}, {}, {}, {},
         rootHome, {}, {}, {}},
        {"no HOME",
         {}, {}, {}, {}, {},
         rootHome, {}, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed at the end of the loop body, so what one case
        // leaves in the environment can't reach the next.
        const SavedEnvironment saved;
        Set("HOME", c.home);
        Set("XDG_CONFIG_HOME", c.config);
        Set("XDG_CACHE_HOME", c.cache);
        Set("XAUTHORITY", c.xauthority);
        Set("SUDO_UID", c.sudoUid);
        // Cleared in each case, so that a value inherited from the shell that runs the tests can't
        // influence the result.
        Set("PKEXEC_UID", {});

        framework::KeepRootOutOfTheUsersHome();

        EXPECT_EQ(Get("HOME"), c.wantHome);
        EXPECT_EQ(Get("XDG_CONFIG_HOME"), c.wantConfig);
        EXPECT_EQ(Get("XDG_CACHE_HOME"), c.wantCache);
        EXPECT_EQ(Get("XAUTHORITY"), c.wantXauthority);
        // Where Qt puts QtProject.conf and its caches: never in a user's home.
        for (const auto location :
             {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericCacheLocation}) {
            const std::string dir = QStandardPaths::writableLocation(location).toStdString();
            // Searching backwards from position 0 can match only at the start, so the result is 0
            // exactly when the folder begins with that home.
            EXPECT_NE(dir.rfind(user.Path(), 0), 0U) << dir;
            EXPECT_NE(dir.rfind(nobodyHome, 0), 0U) << dir;
        }
    }
}

// The counterpart of the test above: a single run skips one of the two, so covering both takes one
// run as root and one as another user.
TEST(RootHome, OtherUsersKeepTheirEnvironment) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "needs a user other than root";
    }
    const SavedEnvironment saved;
    Set("XDG_CONFIG_HOME", "/elsewhere/.config");
    // HOME is compared with whatever the run started with, which may also be unset.
    const Env home = Get("HOME");
    framework::KeepRootOutOfTheUsersHome();
    EXPECT_EQ(Get("HOME"), home);
    EXPECT_EQ(Get("XDG_CONFIG_HOME"), "/elsewhere/.config");
}
