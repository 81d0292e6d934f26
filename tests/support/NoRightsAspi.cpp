// SPDX-License-Identifier: GPL-3.0-or-later
// An ASPI library like the Linux one run without root: one adapter with one BenQ writer that
// answers INQUIRY, and a system that refuses vendor commands, which the library says up front.
// Each vendor command that reaches it is noted in the file FAKE_ASPI_LOG names. Like the Linux
// library it tells where its drive sits: [2:0:0:0], with /dev/sg1 and no block node.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive/Aspi.h"

namespace {

constexpr char InquiryText[] = "BENQ    DVD DD DW1640   BSRB";

void NoteVendorCommand(aspi::BYTE opcode) {
    if (const char* path = std::getenv("FAKE_ASPI_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "vendor %02x\n", opcode);
            std::fclose(log);
        }
    }
}

aspi::BYTE Execute(aspi::SRB_ExecSCSICmd& request) {
    const aspi::BYTE opcode = request.CDBByte[0];
    if (opcode >= 0xE0) {
        NoteVendorCommand(opcode);
        return aspi::SS_ERR;
    }
    if (opcode != 0x12 || request.SRB_BufPointer == nullptr || request.SRB_BufLen < 36) {
        return aspi::SS_ERR;
    }
    std::memset(request.SRB_BufPointer, 0, 36);
    request.SRB_BufPointer[0] = aspi::DTYPE_CDROM;
    std::memcpy(request.SRB_BufPointer + 8, InquiryText, 28);
    return aspi::SS_COMP;
}

}  // namespace

extern "C" {

aspi::DWORD GetASPI32SupportInfo() {
    return (aspi::DWORD{aspi::SS_COMP} << 8) | 1;
}

// Every request is complete on return.
aspi::DWORD SendASPI32Command(void* srb) {
    auto* header = static_cast<aspi::SRB_Header*>(srb);
    aspi::BYTE status = aspi::SS_INVALID_CMD;
    switch (header->SRB_Cmd) {
        case aspi::SC_HA_INQUIRY:
            static_cast<aspi::SRB_HAInquiry*>(srb)->HA_Count = 1;
            status = header->SRB_HaId == 0 ? aspi::SS_COMP : aspi::SS_INVALID_HA;
            break;
        case aspi::SC_GET_DEV_TYPE: {
            auto* query = static_cast<aspi::SRB_GDEVBlock*>(srb);
            const bool present =
                query->SRB_HaId == 0 && query->SRB_Target == 0 && query->SRB_Lun == 0;
            query->SRB_DeviceType = aspi::DTYPE_CDROM;
            status = present ? aspi::SS_COMP : aspi::SS_NO_DEVICE;
            break;
        }
        case aspi::SC_EXEC_SCSI_CMD:
            status = Execute(*static_cast<aspi::SRB_ExecSCSICmd*>(srb));
            break;
    }
    header->SRB_Status = status;
    return status;
}

int GetASPI32Buffer(aspi::ASPI32BUFF*) {
    return 0;
}
int FreeASPI32Buffer(aspi::ASPI32BUFF*) {
    return 0;
}
int TranslateASPI32Address(aspi::DWORD*, aspi::DWORD*) {
    return 0;
}
int AspiCanSendVendorCommands() {
    return 0;
}
int AspiGetDeviceIdentity(aspi::BYTE haId, aspi::BYTE target, aspi::BYTE lun,
                          aspi::AspiDeviceIdentity* location) {
    if (haId != 0 || target != 0 || lun != 0) {
        return 0;
    }
    *location = {};
    location->host = 2;
    std::strcpy(location->sgNode, "/dev/sg1");
    return 1;
}
}
