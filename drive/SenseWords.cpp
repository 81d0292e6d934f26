// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/SenseWords.h"

#include <cstdio>

namespace {

std::string Hex(unsigned value, int digits) {
    char text[16];
    // digits is a minimum width, not a limit: 5 with two digits gives "0x05", while a larger value
    // is printed whole. The buffer has room for the prefix and the eight digits of a 32-bit value.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// One row of the table below. Code and qualifier form the key together, since one asc can have
// several meanings: 0x3A stands there three times, with the qualifier telling a closed tray from
// an open one.
struct AdditionalSense {
    std::uint8_t asc;
    std::uint8_t ascq;
    const char* name;
};

// The codes a CD/DVD drive gives most, and those the flash meets: not ready, no disc, a write
// error, a refused command, changed firmware.
constexpr AdditionalSense CommonSense[] = {
    {0x00, 0x00, "No additional sense information"},
    {0x04, 0x00, "Logical unit not ready, cause not reportable"},
    {0x04, 0x01, "Logical unit is in process of becoming ready"},
    {0x04, 0x02, "Logical unit not ready, initializing command required"},
    {0x04, 0x03, "Logical unit not ready, manual intervention required"},
    {0x04, 0x07, "Logical unit not ready, operation in progress"},
    {0x04, 0x08, "Logical unit not ready, long write in progress"},
    {0x0C, 0x00, "Write error"},
    {0x11, 0x00, "Unrecovered read error"},
    {0x1A, 0x00, "Parameter list length error"},
    {0x20, 0x00, "Invalid command operation code"},
    {0x21, 0x00, "Logical block address out of range"},
    {0x24, 0x00, "Invalid field in CDB"},
    {0x25, 0x00, "Logical unit not supported"},
    {0x26, 0x00, "Invalid field in parameter list"},
    {0x28, 0x00, "Not ready to ready change, medium may have changed"},
    {0x29, 0x00, "Power on, reset, or bus device reset occurred"},
    {0x2C, 0x00, "Command sequence error"},
    {0x30, 0x00, "Incompatible medium installed"},
    {0x3A, 0x00, "Medium not present"},
    {0x3A, 0x01, "Medium not present - tray closed"},
    {0x3A, 0x02, "Medium not present - tray open"},
    {0x3F, 0x01, "Microcode has been changed"},
    {0x44, 0x00, "Internal target failure"},
    {0x53, 0x02, "Medium removal prevented"},
};

}  // namespace

std::string SenseKeyName(std::uint8_t key) {
    static constexpr const char* Names[16] = {
        "No Sense",       "Recovered Error", "Not Ready",      "Medium Error",
        "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect",
        "Blank Check",    "Vendor Specific", "Copy Aborted",   "Aborted Command",
        "Equal",          "Volume Overflow", "Miscompare",     "Completed",
    };
    // The mask keeps the index within the sixteen names for any byte passed in, so 0x15 gives the
    // same name as 0x05, "Illegal Request".
    return Names[key & 0x0F];
}

std::string AdditionalSenseName(std::uint8_t asc, std::uint8_t ascq) {
    for (const AdditionalSense& sense : CommonSense) {
        if (sense.asc == asc && sense.ascq == ascq) {
            return sense.name;
        }
    }
    // Only an exact pair counts. A listed asc with an unlisted ascq, such as 0x3A with 0x7F, ends
    // here too and does not borrow the name of the general entry.
    return {};
}

std::string SenseText(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    std::string text = "sense key " + Hex(key, 1) + " (" + SenseKeyName(key) + "), ASC " +
                       Hex(asc, 2) + ", ASCQ " + Hex(ascq, 2);
    const std::string name = AdditionalSenseName(asc, ascq);
    // An unlisted pair has no name, and the text then ends with the numbers, without empty
    // brackets.
    if (!name.empty()) {
        text += " (" + name + ")";
    }
    return text;
}

std::string AspiStatusName(aspi::BYTE status) {
    switch (status) {
        case aspi::SS_PENDING:
            return "pending";
        case aspi::SS_COMP:
            return "good";
        case aspi::SS_ABORTED:
            return "aborted";
        case aspi::SS_ERR:
            return "error";
        case aspi::SS_INVALID_CMD:
            return "invalid command";
        case aspi::SS_INVALID_HA:
            return "invalid host adapter";
        case aspi::SS_NO_DEVICE:
            return "no device";
        case 0xE0:
            return "invalid request block";
        default:
            return "status " + Hex(status, 2);
    }
}

std::string TargetStatusName(aspi::BYTE status) {
    switch (status) {
        case 0x00:
            return "good";
        case 0x02:
            return "check condition";
        case 0x08:
            return "busy";
        case 0x18:
            return "reservation conflict";
        case 0x28:
            return "task set full";
        default:
            // The whole byte is compared and an unlisted value keeps its number, so 0x04 reads
            // "status 0x04" and is not lost from the message.
            return "status " + Hex(status, 2);
    }
}

std::string AnswerText(const DriveAnswer& answer) {
    // This has to come first: the other fields of an unsent request may still hold their defaults,
    // and the lines below would report them as if an adapter or a drive had given them.
    if (!answer.sent) {
        return "the request was not sent";
    }
    // SenseKey, Asc and Ascq read fixed places in the sense bytes, which mean something only once
    // HasSense has found response code 0x70 or 0x71. Sense also goes before the timeout test, so
    // what the drive itself said wins over the adapter's status.
    if (answer.HasSense()) {
        return SenseText(answer.SenseKey(), answer.Asc(), answer.Ascq());
    }
    if (answer.TimedOut()) {
        return "the drive did not answer within " + std::to_string(answer.timeLimit) +
               " s (host adapter status " + Hex(answer.hostStatus, 2) + ")";
    }
    // What is left is told by all three statuses. A request that succeeded without sense ends here
    // as well, and reads as ASPI status "good".
    return "no sense data; ASPI status " + Hex(answer.status, 2) + " (" +
           AspiStatusName(answer.status) + "), host adapter status " + Hex(answer.hostStatus, 2) +
           ", target status " + Hex(answer.targetStatus, 2) + " (" +
           TargetStatusName(answer.targetStatus) + ")";
}
