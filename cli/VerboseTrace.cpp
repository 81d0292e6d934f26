// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/VerboseTrace.h"

#include <cstdio>
#include <string>

#include "cli/Diagnostics.h"
#include "drive/SenseWords.h"

namespace {

// The mask keeps the value to two digits, which with the closing zero just fill the buffer.
std::string HexByte(unsigned byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", byte & 0xFF);
    return text;
}

// Separates the bytes with single blanks, as in "12 00 24"; a count of 0 gives an empty text.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : " ") + HexByte(bytes[i]);
    }
    return text;
}

std::string CommandName(std::uint8_t opcode) {
    switch (opcode) {
        case 0x00:
            return "test unit ready";
        case 0x12:
            return "inquiry";
        case 0x5A:
            return "mode sense(10)";
        case 0xFD:
            return "vendor identification probe";
        case 0xFA:
            return "vendor firmware block write";
        default:
            return "opcode 0x" + HexByte(opcode);
    }
}

// A request with neither direction flag moves no data, so nothing is added to its line.
std::string DataText(const aspi::SRB_ExecSCSICmd& request) {
    if ((request.SRB_Flags & aspi::SRB_DIR_IN) != 0) {
        return ", data in: " + std::to_string(request.SRB_BufLen) + " bytes";
    }
    if ((request.SRB_Flags & aspi::SRB_DIR_OUT) != 0) {
        return ", data out: " + std::to_string(request.SRB_BufLen) + " bytes";
    }
    return "";
}

}  // namespace

// Writes two lines for a finished request, the command and then its statuses, and a third when
// there is sense. Each starts with the same address and command name, so they can be matched up.
void VerboseTrace::RequestEnded(const aspi::SRB_ExecSCSICmd& request, const DriveAnswer& answer) {
    const std::string who = "<" + std::to_string(request.SRB_HaId) + ":" +
                            std::to_string(request.SRB_Target) + ":" +
                            std::to_string(request.SRB_Lun) + "> " +
                            CommandName(request.SRB_CDBLen > 0 ? request.CDBByte[0] : 0);
    // The length field is a byte and can say up to 255, while the array holds 16: the smaller of
    // the two keeps the dump inside it.
    const std::size_t cdbLength =
        request.SRB_CDBLen < sizeof request.CDBByte ? request.SRB_CDBLen : sizeof request.CDBByte;
    Diagnose("    " + who + " cdb: [" + HexBytes(request.CDBByte, cdbLength) + "]" +
             DataText(request));
    Diagnose("    " + who + ": " + AspiStatusName(answer.status) + "; ASPI status 0x" +
             HexByte(answer.status) + ", host adapter status 0x" + HexByte(answer.hostStatus) +
             ", target status 0x" + HexByte(answer.targetStatus) + " (" +
             TargetStatusName(answer.targetStatus) + ")");
    // The decoded words come first, then the whole sense array in hex, for whatever the key and
    // the two codes don't show.
    if (answer.HasSense()) {
        Diagnose("    " + who + ": " + SenseText(answer.SenseKey(), answer.Asc(), answer.Ascq()) +
                 "; sense buffer: " + HexBytes(answer.sense.data(), answer.sense.size()));
    }
}
