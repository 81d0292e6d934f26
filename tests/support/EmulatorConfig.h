// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

// The emulated drives' configuration file and the transcript it names.
struct EmulatorFiles {
    std::string config;
    std::string transcript;
};

// Writes config into dir as emulator.json, with a transcript of its own in dir.
EmulatorFiles WriteEmulatorConfig(const TempDir& dir, nlohmann::json config);

// A device's "inquiryHex": standard INQUIRY data for a CD/DVD drive whose bytes from 8 on are
// text.
std::string InquiryHex(std::string_view text);

// The requests the emulated drives completed, one object each, in order; none before the first.
// A last line not yet ended (still being written) is not one yet.
std::vector<nlohmann::json> ReadTranscript(const std::string& path);
