// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/EmulatedDrive.h"

#include <algorithm>
#include <array>
#include <thread>

namespace emulator {

namespace {

constexpr std::uint8_t TestUnitReadyOpcode = 0x00;
constexpr std::uint8_t InquiryOpcode = 0x12;
constexpr std::uint8_t ModeSense10Opcode = 0x5A;
constexpr std::uint8_t VendorProbeOpcode = 0xFD;
constexpr std::uint8_t WriteBlockOpcode = 0xFA;
constexpr std::uint8_t FirstVendorOpcode = 0xE0;
constexpr std::uint8_t CapabilitiesPage = 0x2A;

// The CDB is long enough and the request moves data the way the command does.
bool Fits(const ScsiRequest& request, std::size_t cdbLength, DataDirection direction) {
    if (request.cdb.size() < cdbLength || request.direction != direction) {
        return false;
    }
    return direction != DataDirection::None || request.length == 0;
}

// The first bytes of the answer, as many as both the CDB and the buffer allow.
ScsiReply DataIn(std::span<const std::uint8_t> answer, std::size_t allocationLength,
                 std::uint32_t bufferLength) {
    const std::size_t length =
        std::min({answer.size(), allocationLength, static_cast<std::size_t>(bufferLength)});
    return ScsiReply::Good({answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length)});
}

// Mode parameter header (8 bytes, no block descriptor) and the capabilities and mechanical
// status page of a DVD writer with a tray.
// clang-format off
constexpr std::array<std::uint8_t, 30> CapabilitiesAnswer{
    0x00, 0x1C,              // mode data length: the bytes that follow
    0x00, 0x00, 0x00, 0x00,
    0x00, 0x00,              // block descriptor length
    CapabilitiesPage, 0x14,  // page code, page length
    0x1F,                    // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R
    0x17,                    // writes CD-R, CD-RW, DVD-R; test write
    0x71,                    // audio play, mode 2 form 1 and 2, multi-session
    0x03,                    // CD-DA commands, accurate stream
    0x29,                    // lock, eject, tray loading
    0x00,
    0x1B, 0x90,              // maximum read speed, kB/s
    0x01, 0x00,              // volume levels
    0x08, 0x00,              // buffer size, KB
    0x1B, 0x90,              // current read speed, kB/s
    0x00, 0x00,
    0x0B, 0x06,              // maximum write speed, kB/s
    0x0B, 0x06,              // current write speed, kB/s
};
// clang-format on

}  // namespace

EmulatedDrive::EmulatedDrive(DeviceConfig config)
    : config(std::move(config)), flash(this->config.failBlock, this->config.flashFile) {}

ScsiReply EmulatedDrive::Execute(const ScsiRequest& request) {
    const std::uint8_t opcode = request.cdb[0];
    if (opcode >= FirstVendorOpcode) {
        if (!config.compatible) {
            return ScsiReply::Check(InvalidOpcode);
        }
        if (opcode == VendorProbeOpcode) {
            return VendorProbe(request);
        }
        if (opcode == WriteBlockOpcode) {
            return WriteBlock(request);
        }
        return ScsiReply::Check(InvalidOpcode);
    }
    switch (opcode) {
        case InquiryOpcode:
            return Inquiry(request);
        case TestUnitReadyOpcode:
            return TestUnitReady(request);
        case ModeSense10Opcode:
            return ModeSense10(request);
        default:
            return ScsiReply::Check(InvalidOpcode);
    }
}

ScsiReply EmulatedDrive::Inquiry(const ScsiRequest& request) const {
    // Standard data only: no vital product data pages.
    if (!Fits(request, 6, DataDirection::In) || (request.cdb[1] & 0x01) != 0 ||
        request.cdb[2] != 0) {
        return ScsiReply::Check(InvalidFieldInCdb);
    }
    if (config.inquiryFails) {
        return ScsiReply::Check(InternalTargetFailure);
    }
    const std::size_t allocationLength = (request.cdb[3] << 8) | request.cdb[4];
    return DataIn(config.inquiryData, allocationLength, request.length);
}

ScsiReply EmulatedDrive::TestUnitReady(const ScsiRequest& request) {
    if (!Fits(request, 6, DataDirection::None)) {
        return ScsiReply::Check(InvalidFieldInCdb);
    }
    if (config.turFailsWithoutSense) {
        return ScsiReply::FailedWithoutSense();
    }
    if (config.turSense && (!config.turSenseTimes || turSenseGiven < *config.turSenseTimes)) {
        ++turSenseGiven;
        return ScsiReply::Check(*config.turSense);
    }
    return ScsiReply::Good();
}

ScsiReply EmulatedDrive::ModeSense10(const ScsiRequest& request) const {
    // Current values of page 0x2A are all this drive reports.
    if (!Fits(request, 10, DataDirection::In) || request.cdb[2] != CapabilitiesPage) {
        return ScsiReply::Check(InvalidFieldInCdb);
    }
    if (config.modeSenseFails) {
        return ScsiReply::Check(InternalTargetFailure);
    }
    const std::size_t allocationLength = (request.cdb[7] << 8) | request.cdb[8];
    return DataIn(CapabilitiesAnswer, allocationLength, request.length);
}

std::optional<BlockFault> EmulatedDrive::FaultAt(const ScsiRequest& request) {
    constexpr std::size_t IndexByte = 5;
    const std::optional<BlockFault>& fault = config.blockFault;
    if (!fault || request.cdb.size() <= IndexByte || request.cdb[IndexByte] != fault->block ||
        faultsShown >= fault->times) {
        return std::nullopt;
    }
    ++faultsShown;
    return fault;
}

ScsiReply EmulatedDrive::WriteBlock(const ScsiRequest& request) {
    if (config.blockDelay.count() > 0) {
        std::this_thread::sleep_for(config.blockDelay);
    }
    const std::optional<BlockFault> fault = FaultAt(request);
    if (!fault) {
        return flash.Write(request);
    }
    // A drive that was not ready for the command did not carry it out, and the flash under way
    // goes on as if it had never come: the same block is taken next.
    switch (fault->kind) {
        case BlockFault::Kind::UnitAttention:
            return ScsiReply::Check(ResetOccurred);
        case BlockFault::Kind::Busy:
            return ScsiReply::Of(ScsiReply::Outcome::Busy);
        case BlockFault::Kind::Hang:
            return ScsiReply::Of(ScsiReply::Outcome::NoAnswer);
        case BlockFault::Kind::Slow:
            std::this_thread::sleep_for(fault->slow);
            return flash.Write(request);
        case BlockFault::Kind::Vanish:
            // The data is taken (the last block completes the image), then the drive is gone.
            flash.Write(request);
            gone = true;
            return ScsiReply::Of(ScsiReply::Outcome::Vanished);
    }
    return flash.Write(request);
}

ScsiReply EmulatedDrive::VendorProbe(const ScsiRequest& request) const {
    constexpr std::array<std::uint8_t, 4> benq{'B', 'E', 'N', 'Q'};
    if (!Fits(request, 12, DataDirection::None) ||
        (request.cdb[1] != 0xF1 && request.cdb[1] != 0xF2) ||
        !std::equal(benq.begin(), benq.end(), request.cdb.begin() + 2)) {
        return ScsiReply::Check(InvalidFieldInCdb);
    }
    return ScsiReply::Good();
}

}  // namespace emulator
