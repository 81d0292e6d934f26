// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "aspi/emulator/Sense.h"

namespace emulator {

enum class DataDirection { None, In, Out };

// One SCSI command as it reaches an emulated drive.
struct ScsiRequest {
    std::span<const std::uint8_t> cdb;  // never empty
    DataDirection direction = DataDirection::None;
    const std::uint8_t* dataOut = nullptr;  // length bytes when the direction is Out
    std::uint32_t length = 0;               // the request's buffer length
};

// How the drive ends a command.
struct ScsiReply {
    enum class Outcome {
        Good,
        CheckCondition,
        FailedWithoutSense,
        Busy,      // status BUSY: the command was not carried out
        NoAnswer,  // the drive never answers: the host must give up on the command
        Vanished,  // the drive is gone before it answered: no status, and no drive from now on
    };
    Outcome outcome = Outcome::Good;
    Sense sense;
    std::vector<std::uint8_t> dataIn;  // what reaches the request's buffer on success

    static ScsiReply Good(std::vector<std::uint8_t> data = {}) {
        return {Outcome::Good, {}, std::move(data)};
    }
    static ScsiReply Check(Sense sense) { return {Outcome::CheckCondition, sense, {}}; }
    static ScsiReply FailedWithoutSense() { return {Outcome::FailedWithoutSense, {}, {}}; }
    static ScsiReply Of(Outcome outcome) { return {outcome, {}, {}}; }
};

}  // namespace emulator
