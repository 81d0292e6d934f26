// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/Files.h"

// Makes a uniquely named directory on construction, hands out paths inside it, and deletes the
// whole tree on destruction. Both Write overloads build their path through File, so the caller
// gets back the exact path that was written.
TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvellan-test-XXXXXX").string();
    // mkdtemp fills in the X's inside pattern itself, so after success pattern is the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory from " + pattern);
    }
    path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::File(std::string_view name) const {
    return path + "/" + std::string(name);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
    std::string file = File(name);
    WriteFile(file, bytes);
    return file;
}

std::string TempDir::Write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
    std::string file = File(name);
    WriteFile(file, bytes);
    return file;
}
