// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ASPI requests the program sends and the entry points it calls, as our own definitions.
// The drive code, the emulated drives and the Linux transport all build against this one file.

#include <cstdint>

namespace aspi {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

// SRB_Cmd
constexpr BYTE SC_HA_INQUIRY = 0x00;
constexpr BYTE SC_GET_DEV_TYPE = 0x01;
constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;

// SRB_Status
constexpr BYTE SS_PENDING = 0x00;
constexpr BYTE SS_COMP = 0x01;
constexpr BYTE SS_ABORTED = 0x02;
constexpr BYTE SS_ERR = 0x04;
constexpr BYTE SS_INVALID_CMD = 0x80;
constexpr BYTE SS_INVALID_HA = 0x81;
constexpr BYTE SS_NO_DEVICE = 0x82;
constexpr BYTE SS_OLD_MANAGER = 0xE1;
constexpr BYTE SS_ILLEGAL_MODE = 0xE2;
constexpr BYTE SS_NO_ASPI = 0xE3;
constexpr BYTE SS_NO_ADAPTERS = 0xE8;

// SRB_Flags
constexpr BYTE SRB_DIR_IN = 0x08;
constexpr BYTE SRB_DIR_OUT = 0x10;
constexpr BYTE SRB_EVENT_NOTIFY = 0x40;

// Sense bytes the program asks for with every SCSI request.
constexpr BYTE SENSE_LEN = 14;
constexpr int MaxCdbLength = 16;

// Peripheral device types the scan keeps.
constexpr BYTE DTYPE_WORM = 0x04;
constexpr BYTE DTYPE_CDROM = 0x05;

// Every request starts with these four bytes and a reserved word.
struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
};

struct SRB_HAInquiry {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE HA_Count;           // number of host adapters
    BYTE HA_SCSI_ID;         // the adapter's own target id
    BYTE HA_ManagerId[16];   // text naming the ASPI manager, blank padded
    BYTE HA_Identifier[16];  // text naming the adapter, blank padded
    BYTE HA_Unique[16];
    WORD HA_Rsvd1;
};

struct SRB_GDEVBlock {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    BYTE SRB_DeviceType;
    BYTE SRB_Rsvd1;
};

struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;  // the manual-reset event to set on completion
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[MaxCdbLength];
    BYTE SenseArea[SENSE_LEN + 2];
};

struct ASPI32BUFF {
    BYTE* AB_BufPointer;
    DWORD AB_BufLen;
    DWORD AB_ZeroFill;
    DWORD AB_Reserved;
};

// Entry points, looked up by these names.
using GetASPI32SupportInfoFn = DWORD (*)();
using SendASPI32CommandFn = DWORD (*)(void* srb);
using GetASPI32BufferFn = int (*)(ASPI32BUFF* buffer);
using FreeASPI32BufferFn = int (*)(ASPI32BUFF* buffer);
using TranslateASPI32AddressFn = int (*)(DWORD* path, DWORD* devNode);

// Our own addition: tells, before any drive is probed, whether this process may send vendor
// commands (1) or the system will refuse them (0). A library without it is taken to allow them.
using AspiCanSendVendorCommandsFn = int (*)();
constexpr const char* AspiCanSendVendorCommandsName = "AspiCanSendVendorCommands";

// Our own addition: what stands between this process and the optical drives, so that the
// program can say how to get the right. The texts are zero-terminated, empty when unknown.
enum : DWORD { ASPI_RIGHTS_ALLOWED = 0, ASPI_RIGHTS_NO_DRIVE = 1, ASPI_RIGHTS_REFUSED = 2 };
struct AspiRights {
    DWORD verdict;    // ASPI_RIGHTS_*
    DWORD rawIo;      // 1: the process has CAP_SYS_RAWIO
    DWORD sgMissing;  // 1: an optical drive has no SCSI generic node
    char node[64];    // allowed: the node open to the process; refused: the node to ask for
    char group[64];   // refused: the group that owns that node, when joining it would help
};
// Fills rights and returns 1; 0 when it cannot tell.
using AspiGetRightsFn = int (*)(AspiRights* rights);
constexpr const char* AspiGetRightsName = "AspiGetRights";

// Our own addition: holds the drive at an address for a flash, so that nothing else reaches it
// (on Linux: its SCSI generic and CD/DVD block nodes opened exclusively, which also stops the
// kernel's media polling and any mount), until AspiReleaseDrive, the library's unloading or the
// end of the process. Every request to a held drive goes through what holds it. A library
// without these entry points holds nothing.
using AspiHoldDriveFn = int (*)(BYTE haId, BYTE target, BYTE lun);
using AspiReleaseDriveFn = void (*)(BYTE haId, BYTE target, BYTE lun);
constexpr const char* AspiHoldDriveName = "AspiHoldDrive";
constexpr const char* AspiReleaseDriveName = "AspiReleaseDrive";
// What AspiHoldDrive returns.
constexpr int HOLD_TAKEN = 0;     // held
constexpr int HOLD_MOUNTED = 1;   // its disc is mounted
constexpr int HOLD_IN_USE = 2;    // another program has it open or holds it
constexpr int HOLD_NO_RIGHT = 3;  // this process may not open it for writing
constexpr int HOLD_FAILED = 4;    // no such drive, or the system would not open it

// Our own addition: 1 when another process holds the drive at that address (a flash under way
// there), so that nothing may be sent to it; 0 otherwise or when the library cannot tell.
using AspiIsDriveBusyFn = int (*)(BYTE haId, BYTE target, BYTE lun);
constexpr const char* AspiIsDriveBusyName = "AspiIsDriveBusy";

// Our own addition: lets go of what this process keeps open of the drive at that address for
// its requests (not of a hold), so that another process, the window's flasher, can hold it. A
// later request opens it again.
using AspiCloseDriveFn = void (*)(BYTE haId, BYTE target, BYTE lun);
constexpr const char* AspiCloseDriveName = "AspiCloseDrive";

// Our own addition, exported by the emulated drives' library alone: 1 when the drives are not
// real, so that a rehearsal can say it is one.
using AspiDrivesAreEmulatedFn = int (*)();
constexpr const char* AspiDrivesAreEmulatedName = "AspiDrivesAreEmulated";

// Our own addition: how long each SCSI request to the device at an address may take before the
// library gives up on it (the kernel aborts it) and ends it with SS_ERR and SRB_HaStat
// HASTAT_TIMEOUT: every request completes, also when a drive stops answering. seconds 0 sets
// the library's default back, RequestLimitDefault.
using AspiSetRequestLimitFn = void (*)(BYTE haId, BYTE target, BYTE lun, DWORD seconds);
constexpr const char* AspiSetRequestLimitName = "AspiSetRequestLimit";
constexpr DWORD RequestLimitDefault = 60;
// SRB_HaStat of a request that took longer than its limit.
constexpr BYTE HASTAT_TIMEOUT = 0x0B;

// Our own addition: from now on every SCSI request runs on the calling thread and is complete
// when SendASPI32Command returns, for a program that has nothing to do while a drive works (no
// window to keep painted): no handing over to the library's own thread and back. A library
// without it completes requests as it always does.
using AspiRunRequestsOnCallersThreadFn = void (*)();
constexpr const char* AspiRunRequestsOnCallersThreadName = "AspiRunRequestsOnCallersThread";

// Our own addition: what of the system could put the drive at an address to sleep or reset its
// link while it works: the SATA host's link power management policy and the device's runtime
// power management, each with the sysfs file that sets it (empty when the drive has none), and
// whether this process may change it. While this process holds the drive, the library keeps
// both at full power when it may (max_performance and on) and sets them back when it lets go.
// Returns 1 and fills settings when the library knows the device, 0 otherwise.
struct AspiPowerSettings {
    char linkPolicy[32];  // e.g. "med_power_with_dipm"
    char linkPolicyFile[160];
    DWORD linkPolicyChangeable;
    char runtimePm[16];  // "auto" or "on"
    char runtimePmFile[160];
    DWORD runtimePmChangeable;
};
using AspiGetPowerSettingsFn = int (*)(BYTE haId, BYTE target, BYTE lun,
                                       AspiPowerSettings* settings);
constexpr const char* AspiGetPowerSettingsName = "AspiGetPowerSettings";

// Our own addition: what tells the device at an ASPI address from any other: where it sits in
// the system's SCSI tree, its device folder in sysfs, and its device nodes with their device
// numbers ("major:minor"), as lsscsi shows them. While this process holds the drive, it is the
// identity of the device its held nodes reach, whatever sits at the address by then. Returns 1
// and fills identity when the library knows the device at that address, 0 otherwise. The texts
// end with a zero byte and are empty when the device has no such node.
struct AspiDeviceIdentity {
    DWORD host;
    DWORD channel;
    DWORD target;
    DWORD lun;
    char sgNode[64];
    char sgDevice[16];
    char blockNode[64];
    char blockDevice[16];
    char sysfsDevice[256];
    std::uint64_t sysfsInode;  // the inode of that folder, which sysfs never gives twice
};
using AspiGetDeviceIdentityFn = int (*)(BYTE haId, BYTE target, BYTE lun,
                                        AspiDeviceIdentity* identity);
constexpr const char* AspiGetDeviceIdentityName = "AspiGetDeviceIdentity";

}  // namespace aspi
