// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

// A value nested a hundred thousand levels deep where the file wants something else: the fault must
// be reported like any other, not crash the program that loaded the library.
TEST(EmulatorConfiguration, ADeeplyNestedValueIsAFaultNotACrash) {
    constexpr std::size_t depth = 100000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) {
        objects += R"({"a":)";
    }
    objects += "1" + std::string(depth, '}');

    struct Case {
        std::string text;
        const char* fault;
    };
    const Case cases[] = {
        {R"({"adapters": )" + arrays + "}", "adapters[0]: expected an object, found an array"},
        {R"({"adapters": [{"devices": [{"target": 1, "lun": 0, "turSense": )" + arrays + "}]}]}",
         "turSense: expected [key, asc, ascq], found an array"},
        {R"({"adapters": [], "transcript": )" + objects + "}",
         "transcript: expected a string, found an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        EmulatorLibrary library(dir.Write("drives.json", c.text));
        EXPECT_NE(library.loadMessages.find(dir.File("drives.json")), std::string::npos)
            << library.loadMessages;
        EXPECT_NE(library.loadMessages.find(c.fault), std::string::npos) << library.loadMessages;
        EXPECT_EQ(library.supportInfo, static_cast<aspi::DWORD>(aspi::SS_NO_ADAPTERS) << 8);
    }
}

}  // namespace
}  // namespace emulator_test
