// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FlashCommands.h"

#include "tests/support/EmulatorConfig.h"
#include "tests/support/Hex.h"

// Builds the block-write command and recognises it again in a transcript, where commands are hex
// text. The checksum stands twice in the 12 bytes, around the block index and a fixed 0x01, and
// the block count comes last.
std::vector<std::uint8_t> BlockWriteCdbBytes(std::uint32_t checksum, unsigned index,
                                             unsigned count) {
    const auto byte = [](std::uint32_t value) { return static_cast<std::uint8_t>(value); };
    // For 0x11223344 this gives 22 11 44 33.
    const std::vector<std::uint8_t> sum{byte(checksum >> 16), byte(checksum >> 24), byte(checksum),
                                        byte(checksum >> 8)};
    std::vector<std::uint8_t> cdb{0xFA};
    cdb.insert(cdb.end(), sum.begin(), sum.end());
    // The cast keeps the low eight bits, so index 256 would be sent as 0.
    cdb.push_back(byte(index));
    cdb.push_back(0x01);
    cdb.insert(cdb.end(), sum.begin(), sum.end());
    cdb.push_back(byte(count));
    return cdb;
}

std::string BlockWriteCdb(std::uint32_t checksum, unsigned index, unsigned count) {
    const std::vector<std::uint8_t> cdb = BlockWriteCdbBytes(checksum, index, count);
    return HexOf({reinterpret_cast<const char*>(cdb.data()), cdb.size()});
}

bool IsBlockWrite(const nlohmann::json& request) {
    // Requests of other kinds may lack these keys; the empty default makes them compare false
    // instead of throwing.
    return request.value("request", "") == "exec" && request.value("cdb", "").starts_with("fa");
}

std::size_t BlockWritesIn(const std::string& transcript) {
    std::size_t writes = 0;
    for (const nlohmann::json& request : ReadTranscript(transcript)) {
        writes += IsBlockWrite(request) ? 1 : 0;
    }
    return writes;
}

void PrintTo(const DriveChecking& checking, std::ostream* out) {
    *out << "drive checking " << checking.name;
}

const std::vector<DriveChecking>& DriveCheckingCases() {
    // Built once on the first call, so the returned reference stays good for later callers.
    static const std::vector<DriveChecking> cases{
        {"On", false, {TestUnitReadyCdb, VendorProbe1Cdb, CapabilitiesCdb}},
        {"Off", true, {TestUnitReadyCdb}},
    };
    return cases;
}
