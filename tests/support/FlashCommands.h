// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

// The CDBs of a flash as a drive must receive them, in hex as the emulator's transcript writes
// them, for the tests that compare what a drive was sent with what it should have been.

// TEST UNIT READY: the readiness test.
inline const std::string TestUnitReadyCdb = "000000000000";
// The BenQ identification probes: vendor command 0xFD, subcommands F1 and F2, "BENQ".
inline const std::string VendorProbe1Cdb = "fdf142454e51000000000000";
inline const std::string VendorProbe2Cdb = "fdf242454e51000000000000";
// MODE SENSE(10) of the capabilities page 0x2A, 30 bytes.
inline const std::string CapabilitiesCdb = "5a002a00000000001e000000";

// The write of block index of count: each 16-bit half of the image's checksum low byte first, the
// upper half first.
std::vector<std::uint8_t> BlockWriteCdbBytes(std::uint32_t checksum, unsigned index,
                                             unsigned count);
// The same as the transcript writes it.
std::string BlockWriteCdb(std::uint32_t checksum, unsigned index, unsigned count);

// A request of a transcript that writes a block of firmware.
bool IsBlockWrite(const nlohmann::json& request);
// How many block writes the transcript at path holds.
std::size_t BlockWritesIn(const std::string& transcript);

// What a flash sends before its first block, drive checking on and off.
struct DriveChecking {
    const char* name;
    bool off;  // drive checking disabled (/disableDriveChecking, --disable-drive-checking)
    std::vector<std::string> beforeBlocks;
};

void PrintTo(const DriveChecking& checking, std::ostream* out);

// On: the readiness test, the first identification probe and the capabilities page. Off: the
// readiness test only.
const std::vector<DriveChecking>& DriveCheckingCases();
