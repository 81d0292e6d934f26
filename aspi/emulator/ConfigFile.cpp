// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "aspi/emulator/EmulatorConfig.h"
#include "drive/Aspi.h"

namespace emulator {

namespace {

// Pairs the fault with a configuration without adapters, so that a file that cannot be used does
// not quietly fall back to DefaultConfig.
LoadedConfig Faulty(const std::filesystem::path& file, const std::string& fault) {
    LoadedConfig loaded;
    loaded.config = NoAdapters();
    loaded.file = file;
    loaded.fault = file.string() + ": " + fault;
    return loaded;
}

// Appends to text in pieces of up to 4096 bytes: a file of 5000 gives 4096, then 904, then 0,
// which ends the loop. After a failed read, text may hold the part before it.
bool ReadWholeFile(const std::filesystem::path& file, std::string& text, std::string& fault) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"),
                                                           &std::fclose);
    if (!stream) {
        fault = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
        text.append(chunk, count);
    }
    // fread gives 0 at the end of the file and on an error alike; only ferror tells them apart.
    if (std::ferror(stream.get())) {
        fault = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// GetASPI32SupportInfo says so too, so that the program stops at opening ASPI with its own
// message instead of listing an empty drive table.
EmulatorConfig NoAdapters() {
    EmulatorConfig config;
    config.supportStatus = aspi::SS_NO_ADAPTERS;
    return config;
}

LoadedConfig LoadConfig() {
    const char* name = std::getenv(ConfigVariable);
    // A variable set to nothing counts as unset.
    if (name == nullptr || *name == '\0') {
        return {DefaultConfig(), {}, {}};
    }
    const std::filesystem::path file(name);
    std::string text;
    std::string fault;
    if (!ReadWholeFile(file, text, fault)) {
        return Faulty(file, fault);
    }
    // The file's own directory is the base for relative paths in it: in conf/drives.json,
    // "flash.bin" means conf/flash.bin.
    std::optional<EmulatorConfig> config = ParseConfig(text, file.parent_path(), fault);
    if (!config) {
        return Faulty(file, fault);
    }
    return {std::move(*config), file, {}};
}

}  // namespace emulator
