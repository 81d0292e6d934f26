// An ASPI library as the Linux one behaves for a process without the right to send vendor
// commands: one adapter with one BenQ writer that answers INQUIRY but refuses every vendor
// command, and says so beforehand through AspiCanSendVendorCommands.
#include <cstring>

#include "drive/Aspi.h"
#include "platform/winapi/Event.h"

using namespace aspi;

namespace {
constexpr char inquiryText[] = "BENQ    DVD DD DW1640   BSRB";
}

extern "C" {

DWORD GetASPI32SupportInfo() {
    return (SS_COMP << 8) | 1;
}

DWORD SendASPI32Command(void* request) {
    auto* header = static_cast<SRB_Header*>(request);
    switch (header->SRB_Cmd) {
        case SC_HA_INQUIRY:
            static_cast<SRB_HAInquiry*>(request)->HA_Count = 1;
            header->SRB_Status = SS_COMP;
            break;
        case SC_GET_DEV_TYPE: {
            auto* query = static_cast<SRB_GDEVBlock*>(request);
            const bool present =
                query->SRB_HaId == 0 && query->SRB_Target == 0 && query->SRB_Lun == 0;
            query->SRB_DeviceType = DTYPE_CDROM;
            header->SRB_Status = present ? SS_COMP : SS_NO_DEVICE;
            break;
        }
        case SC_EXEC_SCSI_CMD: {
            auto* exec = static_cast<SRB_ExecSCSICmd*>(request);
            if (exec->CDBByte[0] == 0x12 && exec->SRB_BufLen >= 36) {
                std::memset(exec->SRB_BufPointer, 0, exec->SRB_BufLen);
                exec->SRB_BufPointer[0] = DTYPE_CDROM;
                std::memcpy(exec->SRB_BufPointer + 8, inquiryText, 28);
                header->SRB_Status = SS_COMP;
            } else {
                header->SRB_Status = SS_ERR;
            }
            break;
        }
        default:
            header->SRB_Status = SS_INVALID_CMD;
    }
    return header->SRB_Status;
}

int AspiCanSendVendorCommands() {
    return 0;
}
}
