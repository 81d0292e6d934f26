// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "aspi/emulator/Sense.h"

namespace emulator {

// How a drive misbehaves at the write of one block, the first times it is sent.
struct BlockFault {
    enum class Kind {
        UnitAttention,  // CHECK CONDITION 06/29/00: the block is not taken
        Busy,           // status BUSY: the block is not taken
        Hang,           // no answer until the caller's request limit ends the request
        Slow,           // the block takes ms longer than the others
        Vanish,         // the drive takes the block, gives no status and is gone
    };
    Kind kind = Kind::UnitAttention;
    std::uint8_t block = 0;
    std::chrono::milliseconds slow{0};
    unsigned times = 1;  // how many writes of the block it acts on, counted from the first
};

struct DeviceConfig {
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::uint8_t type = 5;
    std::vector<std::uint8_t> inquiryData;  // the whole standard INQUIRY answer
    bool inquiryFails = false;
    bool compatible = false;
    std::optional<Sense> turSense;
    std::optional<unsigned> turSenseTimes;  // how many TEST UNIT READY get it; unset: all
    bool turFailsWithoutSense = false;
    bool modeSenseFails = false;
    std::optional<std::uint8_t> failBlock;
    std::chrono::milliseconds blockDelay{0};  // how long the drive takes to write one block
    std::optional<BlockFault> blockFault;
    std::optional<std::chrono::milliseconds> pending;
    std::optional<std::filesystem::path> flashFile;
    std::optional<int> holdRefusal;  // an aspi::HOLD_* other than HOLD_TAKEN
    bool busy = false;  // another program holds it: no request reaches it, no hold is had
};

struct AdapterConfig {
    std::vector<DeviceConfig> devices;
    bool inquiryFails = false;
};

struct EmulatorConfig {
    std::vector<AdapterConfig> adapters;
    std::optional<std::filesystem::path> transcript;
    std::uint8_t supportStatus = 1;  // SS_COMP
};

// The environment variable that names the configuration file.
constexpr const char* ConfigVariable = "MORVELLAN_EMULATOR";

// Two adapters: a BenQ writer and a drive of another make on adapter 0, a BenQ writer on 1.
EmulatorConfig DefaultConfig();

// Reads a configuration from JSON text. Relative paths in it are taken from baseDir.
// On a fault, returns nothing and sets fault to where and what it is.
std::optional<EmulatorConfig> ParseConfig(const std::string& text,
                                          const std::filesystem::path& baseDir, std::string& fault);

// What a faulty configuration leaves: no adapters.
EmulatorConfig NoAdapters();

// The configuration file that MORVELLAN_EMULATOR names, or the default when it is unset or
// empty. A fault names the file and what is wrong; the configuration then has no adapters.
struct LoadedConfig {
    EmulatorConfig config;
    std::filesystem::path file;  // empty for the default
    std::string fault;
};
LoadedConfig LoadConfig();

}  // namespace emulator
