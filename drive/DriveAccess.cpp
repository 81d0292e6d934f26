// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/DriveAccess.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Loads the ASPI library at run time, scans its adapters for optical drives and sends SCSI
// commands to the drives found. LoadAspi must succeed before ScanDrives, which fills the table
// that the methods taking a drive index use to find an address. SCSI commands go through
// ExecuteScsi, which builds the request, waits in ExecuteAndWait and records the outcome in
// lastAnswer. The completion event and lastAnswer are shared by all requests of one object, so
// requests must not overlap. The library's extra entry points are optional, and each method using
// one has a fallback for its absence.
constexpr const char* AspiLibraryName = "libwnaspi32.so";

// The event flag goes with the handle that ExecuteScsi puts in SRB_PostProc; ExecuteAndWait sleeps
// on that same event.
constexpr aspi::BYTE FlagsNoData = aspi::SRB_EVENT_NOTIFY;
constexpr aspi::BYTE FlagsDataIn = aspi::SRB_DIR_IN | aspi::SRB_EVENT_NOTIFY;
constexpr aspi::BYTE FlagsDataOut = aspi::SRB_DIR_OUT | aspi::SRB_EVENT_NOTIFY;

constexpr std::uint8_t TestUnitReadyCdb[6] = {};
// Byte 4 is the allocation length, 0xFF = 255, and has to agree with InquiryTransferLength below.
constexpr std::uint8_t InquiryCdb[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
constexpr std::uint8_t VendorId1Cdb[12] = {0xFD, 0xF1, 'B', 'E', 'N', 'Q'};
constexpr std::uint8_t VendorId2Cdb[12] = {0xFD, 0xF2, 'B', 'E', 'N', 'Q'};
// MODE SENSE(10) of the capabilities page, asking for 30 bytes.
constexpr std::uint8_t CapabilitiesPageCdb[12] = {0x5A, 0x00, 0x2A, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x1E};

// One byte more than the transfer length, so the last byte of the zero-filled buffer stays zero
// even after a full 255-byte answer.
constexpr std::uint32_t InquiryBufferSize = 256;
constexpr std::uint32_t InquiryTransferLength = 255;
// Upper limit for the length a caller may give ProbeCapabilitiesPage, and the size of the buffer
// allocated there.
constexpr std::uint32_t CapabilitiesBufferSize = 16384;
// ScanDrives tries every target and LUN pair, so one adapter costs 16 x 8 = 128 device-type
// queries.
constexpr int TargetsPerAdapter = 16;
constexpr int LunsPerTarget = 8;

// What to do when the library cannot be loaded: it is installed beside the programs, found
// through their RUNPATH unless LD_LIBRARY_PATH names another.
constexpr const char* AspiLibraryAdvice =
    "Reinstall Morvellan: its drive library, libwnaspi32.so, belongs in the lib/morvellan folder "
    "beside the program's own. For the emulated drives, name their folder in LD_LIBRARY_PATH "
    "(build/aspi/emulator in a build tree, /usr/lib/morvellan/emulator where installed).";

// The fixed words of a failure, then what the system said of it: on Linux the fixed words alone
// name a Windows file and say nothing of the cause.
std::string WithCause(const char* fixedWords, const std::string& cause) {
    return std::string(fixedWords) + "\n\n" + cause;
}

std::string StatusCause(aspi::BYTE status) {
    // "0x" with two hex digits and the closing zero takes 5 bytes, and a BYTE never needs more
    // digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", status);
    if (status == aspi::SS_NO_ADAPTERS) {
        return std::string("The ASPI library found no SCSI host adapter (status ") + hex +
               "). Connect the drive, or load the driver of its controller.";
    }
    return std::string("The ASPI library answered status ") + hex + ".";
}

// A name the library does not export comes back as a null pointer. LoadAspi insists on two entry
// points; the optional ones are tested where they are called. Fn must match the exported
// function's real signature, since the cast checks nothing.
template <typename Fn>
Fn LookUp(winapi::HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(winapi::GetProcAddress(module, name));
}

// The library may finish a pending request on its own thread, so the status byte is read as
// the shared value it is.
aspi::BYTE StatusOf(void* srb) {
    // The cast relies on the request structures beginning with the fields of SRB_Header. The
    // acquire load keeps the reads of the other result fields from moving ahead of the status
    // read.
    auto* header = static_cast<aspi::SRB_Header*>(srb);
    return std::atomic_ref<aspi::BYTE>(header->SRB_Status).load(std::memory_order_acquire);
}

}  // namespace

CDriveAccess::CDriveAccess(framework::AppMessageBox& messages) : messages(messages) {}

// The library goes first and the event after it, so the handle is still open while the library is
// being unloaded.
CDriveAccess::~CDriveAccess() {
    ReleaseAspi();
    winapi::CloseHandle(completionEvent);
}

// Returns true only with the library loaded, both required entry points found, a good manager
// status and the event created. A failure after loading leaves the library loaded until
// ReleaseAspi or the destructor, but no request can run, because the event does not exist yet.
bool CDriveAccess::LoadAspi() {
    aspiModule = winapi::LoadLibraryA(AspiLibraryName);
    if (aspiModule == nullptr) {
        // dlerror reports the latest loader failure and clears it on reading, so it is called
        // once, before other loader calls, and its result is kept for both the test and the text.
        const char* why = dlerror();
        messages.AfxMessageBox(
            WithCause("LoadLibrary(WNASPI32.DLL) Failed.",
                      std::string(why != nullptr ? why : "The dynamic loader gave no reason.") +
                          "\n\n" + AspiLibraryAdvice));
        return false;
    }
    // Set before the checks below, so that ReleaseAspi also unloads a library that one of them
    // rejects.
    aspiLoaded = true;

    GetASPI32SupportInfo = LookUp<aspi::GetASPI32SupportInfoFn>(aspiModule, "GetASPI32SupportInfo");
    SendASPI32Command = LookUp<aspi::SendASPI32CommandFn>(aspiModule, "SendASPI32Command");
    GetASPI32Buffer = LookUp<aspi::GetASPI32BufferFn>(aspiModule, "GetASPI32Buffer");
    FreeASPI32Buffer = LookUp<aspi::FreeASPI32BufferFn>(aspiModule, "FreeASPI32Buffer");
    TranslateASPI32Address =
        LookUp<aspi::TranslateASPI32AddressFn>(aspiModule, "TranslateASPI32Address");
    // From here on the entry points are extensions that a plain ASPI library may lack. A null
    // result is no error and shows no message.
    AspiCanSendVendorCommands =
        LookUp<aspi::AspiCanSendVendorCommandsFn>(aspiModule, aspi::AspiCanSendVendorCommandsName);
    AspiGetRights = LookUp<aspi::AspiGetRightsFn>(aspiModule, aspi::AspiGetRightsName);
    AspiHoldDrive = LookUp<aspi::AspiHoldDriveFn>(aspiModule, aspi::AspiHoldDriveName);
    AspiReleaseDrive = LookUp<aspi::AspiReleaseDriveFn>(aspiModule, aspi::AspiReleaseDriveName);
    AspiDrivesAreEmulated =
        LookUp<aspi::AspiDrivesAreEmulatedFn>(aspiModule, aspi::AspiDrivesAreEmulatedName);
    AspiGetDeviceIdentity =
        LookUp<aspi::AspiGetDeviceIdentityFn>(aspiModule, aspi::AspiGetDeviceIdentityName);
    AspiIsDriveBusy = LookUp<aspi::AspiIsDriveBusyFn>(aspiModule, aspi::AspiIsDriveBusyName);
    AspiCloseDrive = LookUp<aspi::AspiCloseDriveFn>(aspiModule, aspi::AspiCloseDriveName);
    AspiSetRequestLimit =
        LookUp<aspi::AspiSetRequestLimitFn>(aspiModule, aspi::AspiSetRequestLimitName);
    AspiGetPowerSettings =
        LookUp<aspi::AspiGetPowerSettingsFn>(aspiModule, aspi::AspiGetPowerSettingsName);
    AspiRunRequestsOnCallersThread = LookUp<aspi::AspiRunRequestsOnCallersThreadFn>(
        aspiModule, aspi::AspiRunRequestsOnCallersThreadName);

    if (GetASPI32SupportInfo == nullptr) {
        messages.AfxMessageBox("GetProcAddress:\nGetASPI32SupportInfo not fount.");
        return false;
    }
    if (SendASPI32Command == nullptr) {
        messages.AfxMessageBox("GetProcAddress:\nSendASPI32Command not found.");
        return false;
    }

    // The status is the second-lowest byte of the result: 0x0102 shifted right by 8 and masked
    // gives 0x01.
    const aspi::BYTE status = (GetASPI32SupportInfo() >> 8) & 0xFF;
    switch (status) {
        case aspi::SS_COMP:
            // Created last, once the library has reported itself usable. ReadyForRequests tests
            // this handle, so a non-null event also marks that initialisation got this far.
            completionEvent = winapi::CreateEventA();
            if (completionEvent == nullptr) {
                messages.AfxMessageBox("Could not create the event object.");
                return false;
            }
            return true;
        case aspi::SS_NO_ASPI:
            messages.AfxMessageBox("Could not find the ASPI manager.");
            return false;
        case aspi::SS_ILLEGAL_MODE:
            messages.AfxMessageBox("ASPI for Windows does not support real mode.");
            return false;
        case aspi::SS_OLD_MANAGER:
            messages.AfxMessageBox("Old ASPI manager.");
            return false;
        // SS_NO_ADAPTERS has no case of its own; it arrives here and StatusCause gives it a more
        // helpful sentence than the bare status number.
        default:
            messages.AfxMessageBox(WithCause("Error initializing ASPI.", StatusCause(status)));
            return false;
    }
}

// Can be called repeatedly, since a second call finds aspiLoaded false. The event and the drive
// table are left alone, so drive indexes remain valid afterwards, but requests are refused.
void CDriveAccess::ReleaseAspi() {
    if (!aspiLoaded) {
        return;
    }
    winapi::FreeLibrary(aspiModule);
    aspiLoaded = false;
    // The entry points died with the library; a later request must find none.
    aspiModule = nullptr;
    GetASPI32SupportInfo = nullptr;
    SendASPI32Command = nullptr;
    GetASPI32Buffer = nullptr;
    FreeASPI32Buffer = nullptr;
    TranslateASPI32Address = nullptr;
    AspiCanSendVendorCommands = nullptr;
    AspiGetRights = nullptr;
    AspiHoldDrive = nullptr;
    AspiReleaseDrive = nullptr;
    AspiDrivesAreEmulated = nullptr;
    AspiGetDeviceIdentity = nullptr;
    AspiIsDriveBusy = nullptr;
    AspiCloseDrive = nullptr;
    AspiSetRequestLimit = nullptr;
    AspiGetPowerSettings = nullptr;
    AspiRunRequestsOnCallersThread = nullptr;
}

// All three are needed: LoadAspi can stop with the library loaded but an entry point or the event
// missing, and ReleaseAspi leaves the event in place after the library has gone.
bool CDriveAccess::ReadyForRequests() const {
    return aspiLoaded && SendASPI32Command != nullptr && completionEvent != nullptr;
}

// True only for a request that ended with SS_COMP. False covers both a request that was never sent
// and one that ended with an error; the request's status field tells the errors apart. The block
// must stay alive until this returns, which is why the wait has no time limit.
bool CDriveAccess::ExecuteAndWait(void* srb) {
    if (srb == nullptr || !ReadyForRequests()) {
        return false;
    }
    // The reset has to come before the send. Done afterwards, it could erase the signal of a
    // request that had already finished, and the endless wait below would never wake.
    winapi::ResetEvent(completionEvent);
    SendASPI32Command(srb);
    // The status decides, not the event. A request already finished when the send returns skips
    // the wait entirely, and a wake-up that comes too early goes round again.
    while (StatusOf(srb) == aspi::SS_PENDING) {
        winapi::WaitForSingleObject(completionEvent, winapi::INFINITE);
        // The Linux library sets the event a moment before the final status, its last touch of
        // the request, so that no caller frees the event while the library still uses it.
        if (StatusOf(srb) == aspi::SS_PENDING) {
            std::this_thread::yield();
        }
    }
    return StatusOf(srb) == aspi::SS_COMP;
}

// Calls the entry point without checking it, so the caller must have seen ReadyForRequests return
// true. On failure adapterCount keeps its previous value.
bool CDriveAccess::InquireAdapter(std::uint8_t adapter, std::uint8_t& adapterCount) {
    aspi::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
    inquiry.SRB_HaId = adapter;
    // Complete on return: no wait.
    SendASPI32Command(&inquiry);
    if (StatusOf(&inquiry) != aspi::SS_COMP) {
        return false;
    }
    adapterCount = inquiry.HA_Count;
    return true;
}

// Returns true even when no optical drive was found; the caller has to look at driveCount. False
// means that requests cannot run or that the first adapter inquiry failed. New entries go after
// those already in the table.
bool CDriveAccess::ScanDrives() {
    if (!ReadyForRequests()) {
        return false;
    }
    std::uint8_t adapterCount = 0;
    // Adapter 0 is asked only for the number of adapters; the loop below inquires of it again like
    // the others.
    if (!InquireAdapter(0, adapterCount)) {
        messages.AfxMessageBox("Host adapter inquiry failed.");
        return false;
    }

    for (int adapter = 0; adapter < adapterCount; ++adapter) {
        std::uint8_t unused = 0;
        // This is a check that the adapter answers; the count it returns is of no use here. A
        // failing adapter is reported and skipped, and the scan goes on with the next.
        if (!InquireAdapter(static_cast<std::uint8_t>(adapter), unused)) {
            messages.AfxMessageBox("Inquiry Failed");
            continue;
        }
        for (int target = 0; target < TargetsPerAdapter; ++target) {
            for (int lun = 0; lun < LunsPerTarget; ++lun) {
                aspi::SRB_GDEVBlock query{};
                query.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
                query.SRB_HaId = static_cast<aspi::BYTE>(adapter);
                query.SRB_Flags = aspi::SRB_EVENT_NOTIFY;
                query.SRB_Target = static_cast<aspi::BYTE>(target);
                query.SRB_Lun = static_cast<aspi::BYTE>(lun);
                // A failed query is the normal result for an address with no device, so it is
                // passed over without a message.
                if (!ExecuteAndWait(&query)) {
                    continue;
                }
                const bool optical = query.SRB_DeviceType == aspi::DTYPE_CDROM ||
                                     query.SRB_DeviceType == aspi::DTYPE_WORM;
                // Once 20 drives are listed, further ones are silently left out. This keeps
                // driveCount within the arrays, which IsValidDrive depends on.
                if (!optical || driveCount >= MaxDrives) {
                    continue;
                }
                // A failed inquiry gives an empty text, yet the drive is still listed. The entry
                // is not counted until its text and address are stored, so ExecuteScsi does not
                // match this inquiry to it.
                driveText[driveCount] =
                    ReadInquiryText(query.SRB_HaId, query.SRB_Target, query.SRB_Lun);
                driveAdapter[driveCount] = query.SRB_HaId;
                driveTarget[driveCount] = query.SRB_Target;
                driveLun[driveCount] = query.SRB_Lun;
                ++driveCount;
            }
        }
    }
    return true;
}

// Every SCSI command of the class is built here. On return the caller can read sense data from
// request: it is zero-filled first, so after a refusal the sense bytes are zero rather than stack
// leftovers.
bool CDriveAccess::ExecuteScsi(aspi::SRB_ExecSCSICmd& request, std::uint8_t adapter,
                               std::uint8_t target, std::uint8_t lun, aspi::BYTE flags,
                               const std::uint8_t* cdb, std::uint8_t cdbLength,
                               std::uint8_t* buffer, std::uint32_t length) {
    // Padding included: the block goes to code we do not control.
    std::memset(&request, 0, sizeof request);
    // Cleared before any early return, so that LastAnswer() after a refused request does not show
    // the outcome of the previous one.
    lastAnswer = {};
    // Guards the copy into the fixed CDBByte array. A null cdb is accepted only together with a
    // length of 0.
    if (cdbLength > aspi::MaxCdbLength || (cdbLength > 0 && cdb == nullptr)) {
        return false;
    }
    request.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    request.SRB_HaId = adapter;
    request.SRB_Flags = flags;
    request.SRB_Target = target;
    request.SRB_Lun = lun;
    request.SRB_BufLen = length;
    request.SRB_BufPointer = buffer;
    request.SRB_SenseLen = aspi::SENSE_LEN;
    request.SRB_CDBLen = cdbLength;
    request.SRB_PostProc = completionEvent;
    if (cdbLength > 0) {
        std::memcpy(request.CDBByte, cdb, cdbLength);
    }
    // ExecuteAndWait makes the same test, but its false could not be told from a failed command.
    // Testing here keeps an unsent request from being marked as sent and from reaching the trace.
    if (!ReadyForRequests()) {
        return false;
    }
    const bool completed = ExecuteAndWait(&request);
    lastAnswer.sent = true;
    // Requests carry an address rather than a table index, so the drive is looked up again to find
    // its time limit. For an address not in the table, as during the scan, timeLimit keeps its
    // initial value.
    for (std::uint8_t i = 0; i < driveCount; ++i) {
        if (driveAdapter[i] == adapter && driveTarget[i] == target && driveLun[i] == lun) {
            lastAnswer.timeLimit = requestLimit[i];
        }
    }
    lastAnswer.opcode = request.CDBByte[0];
    lastAnswer.status = StatusOf(&request);
    lastAnswer.hostStatus = request.SRB_HaStat;
    lastAnswer.targetStatus = request.SRB_TargStat;
    std::memcpy(lastAnswer.sense.data(), request.SenseArea, lastAnswer.sense.size());
    // Called once lastAnswer is complete, for successes and failures alike. The request lives in
    // the caller's stack frame, so a trace must copy whatever it wants to keep.
    if (requestTrace != nullptr) {
        requestTrace->RequestEnded(request, lastAnswer);
    }
    return completed;
}

std::string CDriveAccess::ReadInquiryText(std::uint8_t adapter, std::uint8_t target,
                                          std::uint8_t lun) {
    // Zero-filled, so a drive that sends fewer bytes than asked leaves zeros that end the text.
    std::uint8_t answer[InquiryBufferSize] = {};
    aspi::SRB_ExecSCSICmd request;
    if (!ExecuteScsi(request, adapter, target, lun, FlagsDataIn, InquiryCdb, sizeof InquiryCdb,
                     answer, InquiryTransferLength)) {
        return {};
    }
    // Vendor, product and revision: bytes 8 to 35, ending early at a zero byte.
    const char* text = reinterpret_cast<const char*>(answer + 8);
    // 28 bytes from offset 8 reach byte 35; strnlen stops there even when the drive sends no zero
    // byte.
    return std::string(text, ::strnlen(text, 28));
}

bool CDriveAccess::ExecuteNoData(const std::uint8_t* cdb, std::uint8_t cdbLength,
                                 std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    aspi::SRB_ExecSCSICmd request;
    return ExecuteScsi(request, adapter, target, lun, FlagsNoData, cdb, cdbLength, nullptr, 0);
}

// The buffer must hold at least length bytes. Only the pointer and length are passed on; nothing
// here compares them with the allocation length written in the CDB.
bool CDriveAccess::ExecuteDataIn(const std::uint8_t* cdb, std::uint8_t cdbLength,
                                 std::uint8_t* buffer, std::uint32_t length, std::uint8_t adapter,
                                 std::uint8_t target, std::uint8_t lun) {
    aspi::SRB_ExecSCSICmd request;
    return ExecuteScsi(request, adapter, target, lun, FlagsDataIn, cdb, cdbLength, buffer, length);
}

// The guard for every access to the table by index. With driveCount 2, indexes 0 and 1 pass and 2
// is refused; before a scan all are refused.
bool CDriveAccess::IsValidDrive(std::uint8_t driveIndex) const {
    return driveIndex < driveCount;
}

std::uint32_t CDriveAccess::TestUnitReady(std::uint8_t driveIndex) {
    // Nothing is sent for a slot that does not exist: a failure without sense, as below.
    if (!IsValidDrive(driveIndex)) {
        return 0;
    }
    aspi::SRB_ExecSCSICmd request;
    const bool completed = ExecuteScsi(request, driveAdapter[driveIndex], driveTarget[driveIndex],
                                       driveLun[driveIndex], FlagsNoData, TestUnitReadyCdb,
                                       sizeof TestUnitReadyCdb, nullptr, 0);
    // These are the fixed-format sense positions: the key in the low four bits of byte 2, the two
    // code bytes at 12 and 13.
    const std::uint32_t senseKey = request.SenseArea[2] & 0x0F;
    const std::uint32_t senseCode = request.SenseArea[12];
    const std::uint32_t qualifier = request.SenseArea[13];
    // A completed request without a sense key counts as ready whatever the other two bytes hold.
    // One that completed with a key still returns its sense.
    if (completed && senseKey == 0) {
        return 0;
    }
    // Key 0x02, code 0x3A and qualifier 0x01 give 0x023A01.
    return senseKey << 16 | senseCode << 8 | qualifier;
}

// The answer is simply whether the command completed; no data comes back. The index is checked
// first, and && keeps the table from being read for a bad one.
bool CDriveAccess::ProbeVendorId1(std::uint8_t driveIndex) {
    return IsValidDrive(driveIndex) &&
           ExecuteNoData(VendorId1Cdb, sizeof VendorId1Cdb, driveAdapter[driveIndex],
                         driveTarget[driveIndex], driveLun[driveIndex]);
}

bool CDriveAccess::ProbeVendorId2(std::uint8_t driveIndex) {
    return IsValidDrive(driveIndex) &&
           ExecuteNoData(VendorId2Cdb, sizeof VendorId2Cdb, driveAdapter[driveIndex],
                         driveTarget[driveIndex], driveLun[driveIndex]);
}

// Reports only whether the drive carried out the command; the page itself is dropped. The length
// sets the size of the transfer given to the library, while the CDB asks for 30 bytes whatever the
// length is.
bool CDriveAccess::ProbeCapabilitiesPage(std::uint8_t driveIndex, std::uint32_t length) {
    // The drive may send up to length bytes into the buffer: never more than it holds.
    if (!IsValidDrive(driveIndex) || length > CapabilitiesBufferSize) {
        return false;
    }
    std::vector<std::uint8_t> answer(CapabilitiesBufferSize, 0);
    return ExecuteDataIn(CapabilitiesPageCdb, sizeof CapabilitiesPageCdb, answer.data(), length,
                         driveAdapter[driveIndex], driveTarget[driveIndex], driveLun[driveIndex]);
}

// Sends one block and waits for it. True means the command completed; after false, LastAnswer()
// holds the sense if the request was sent. Index and count go into the CDB unchecked, and
// splitting the image and ordering the blocks is left to the caller.
bool CDriveAccess::WriteFirmwareBlock(std::uint8_t driveIndex, std::uint32_t checksum,
                                      const std::uint8_t* block, std::uint32_t length,
                                      std::uint8_t blockIndex, std::uint8_t blockCount) {
    if (!IsValidDrive(driveIndex)) {
        return false;
    }
    // Each 16-bit half of the checksum low byte first, the upper half before the lower; the
    // four bytes go twice.
    const std::uint8_t b0 = checksum & 0xFF;
    const std::uint8_t b1 = (checksum >> 8) & 0xFF;
    const std::uint8_t b2 = (checksum >> 16) & 0xFF;
    const std::uint8_t b3 = (checksum >> 24) & 0xFF;
    // For checksum 0x12345678 the four bytes are 34 12 78 56, at offsets 1 to 4 and again at 7 to
    // 10. The block index sits at offset 5 and the block count at 11.
    const std::uint8_t cdb[12] = {0xFA, b2, b3, b0, b1, blockIndex,
                                  0x01, b2, b3, b0, b1, blockCount};
    aspi::SRB_ExecSCSICmd request;
    // The library only reads the block of a data-out request.
    return ExecuteScsi(request, driveAdapter[driveIndex], driveTarget[driveIndex],
                       driveLun[driveIndex], FlagsDataOut, cdb, sizeof cdb,
                       const_cast<std::uint8_t*>(block), length);
}

// Not knowing counts as permission, so a library without this entry point does not stop the
// program; a command that is refused then fails when sent.
bool CDriveAccess::CanSendVendorCommands() const {
    if (!aspiLoaded || AspiCanSendVendorCommands == nullptr) {
        return true;
    }
    return AspiCanSendVendorCommands() != 0;
}

std::optional<aspi::AspiRights> CDriveAccess::Rights() const {
    if (!aspiLoaded || AspiGetRights == nullptr) {
        return std::nullopt;
    }
    aspi::AspiRights rights{};
    // Only a return value of exactly 1 is taken as an answer.
    if (AspiGetRights(&rights) != 1) {
        return std::nullopt;
    }
    // The library's texts end within their fields whatever it wrote.
    rights.node[sizeof rights.node - 1] = '\0';
    rights.group[sizeof rights.group - 1] = '\0';
    return rights;
}

// After Held the caller owes a ReleaseDrive. The other results mean that no hold was obtained, and
// they differ so that the caller can tell the user why.
DriveHold CDriveAccess::HoldDrive(std::uint8_t driveIndex) {
    if (!IsValidDrive(driveIndex) || !ReadyForRequests()) {
        return DriveHold::Failed;
    }
    // Both or neither: a hold that could not be released must not be taken.
    if (AspiHoldDrive == nullptr || AspiReleaseDrive == nullptr) {
        return DriveHold::Held;
    }
    switch (
        AspiHoldDrive(driveAdapter[driveIndex], driveTarget[driveIndex], driveLun[driveIndex])) {
        case aspi::HOLD_TAKEN:
            return DriveHold::Held;
        case aspi::HOLD_MOUNTED:
            return DriveHold::Mounted;
        case aspi::HOLD_IN_USE:
            return DriveHold::InUse;
        case aspi::HOLD_NO_RIGHT:
            return DriveHold::NoRight;
        // A result this program does not know is a failure, so it can never pass for a hold.
        default:
            return DriveHold::Failed;
    }
}

// Nothing records which drives are held, so the call is passed on whether or not a hold was taken.
// After ReleaseAspi it does nothing, so holds have to be released before the library is unloaded.
void CDriveAccess::ReleaseDrive(std::uint8_t driveIndex) {
    if (IsValidDrive(driveIndex) && aspiLoaded && AspiReleaseDrive != nullptr) {
        AspiReleaseDrive(driveAdapter[driveIndex], driveTarget[driveIndex], driveLun[driveIndex]);
    }
}

// False also when the library cannot tell, so drives count as real unless the library says
// otherwise.
bool CDriveAccess::DrivesAreEmulated() const {
    return aspiLoaded && AspiDrivesAreEmulated != nullptr && AspiDrivesAreEmulated() != 0;
}

// The library is asked anew on each call and nothing is cached, so two calls can differ if the
// drive has moved in between.
std::optional<CDriveAccess::Location> CDriveAccess::LocateDrive(std::uint8_t driveIndex) const {
    if (!aspiLoaded || AspiGetDeviceIdentity == nullptr || !IsValidDrive(driveIndex)) {
        return std::nullopt;
    }
    aspi::AspiDeviceIdentity found{};
    if (AspiGetDeviceIdentity(driveAdapter[driveIndex], driveTarget[driveIndex],
                              driveLun[driveIndex], &found) == 0) {
        return std::nullopt;
    }
    // The library ends each text with a zero byte; the last byte is not trusted to be one.
    const auto text = [](const char* field, std::size_t size) {
        return std::string(field, ::strnlen(field, size));
    };
    // The values are matched by position, so their order must follow the members of DriveLocation.
    return Location{found.host,
                    found.channel,
                    found.target,
                    found.lun,
                    text(found.sgNode, sizeof found.sgNode),
                    text(found.sgDevice, sizeof found.sgDevice),
                    text(found.blockNode, sizeof found.blockNode),
                    text(found.blockDevice, sizeof found.blockDevice),
                    text(found.sysfsDevice, sizeof found.sysfsDevice),
                    found.sysfsInode};
}

// The text stays as the scan read it, while the location may be missing or changed. An invalid
// index gives an empty identity.
DriveIdentity CDriveAccess::Identity(std::uint8_t driveIndex) const {
    if (!IsValidDrive(driveIndex)) {
        return {};
    }
    return {driveText[driveIndex], LocateDrive(driveIndex)};
}

// False also covers a bad index and a library that cannot tell, so it does not prove that the
// drive is free.
bool CDriveAccess::IsDriveBusy(std::uint8_t driveIndex) const {
    return aspiLoaded && AspiIsDriveBusy != nullptr && IsValidDrive(driveIndex) &&
           AspiIsDriveBusy(driveAdapter[driveIndex], driveTarget[driveIndex],
                           driveLun[driveIndex]) != 0;
}

void CDriveAccess::CloseDrive(std::uint8_t driveIndex) {
    if (aspiLoaded && AspiCloseDrive != nullptr && IsValidDrive(driveIndex)) {
        AspiCloseDrive(driveAdapter[driveIndex], driveTarget[driveIndex], driveLun[driveIndex]);
    }
}

void CDriveAccess::SetRequestLimit(std::uint8_t driveIndex, std::uint32_t seconds) {
    if (!IsValidDrive(driveIndex)) {
        return;
    }
    // The table keeps the limit actually in force, so 0 is stored as the default, while the
    // library below receives the 0 itself. A value of 90 is stored and sent unchanged. ExecuteScsi
    // copies the stored value into lastAnswer.
    requestLimit[driveIndex] = seconds == 0 ? aspi::RequestLimitDefault : seconds;
    if (aspiLoaded && AspiSetRequestLimit != nullptr) {
        AspiSetRequestLimit(driveAdapter[driveIndex], driveTarget[driveIndex], driveLun[driveIndex],
                            seconds);
    }
}

// Nothing at all means that the library could not be asked or gave no answer. A returned value may
// still have one or both settings empty, when the library found no value for them.
std::optional<CDriveAccess::PowerSettings> CDriveAccess::Power(std::uint8_t driveIndex) const {
    if (!aspiLoaded || AspiGetPowerSettings == nullptr || !IsValidDrive(driveIndex)) {
        return std::nullopt;
    }
    aspi::AspiPowerSettings found{};
    if (AspiGetPowerSettings(driveAdapter[driveIndex], driveTarget[driveIndex],
                             driveLun[driveIndex], &found) == 0) {
        return std::nullopt;
    }
    const auto setting = [](const char* value, std::size_t valueSize, const char* file,
                            std::size_t fileSize, aspi::DWORD changeable) {
        std::optional<PowerSetting> read;
        // An empty value text is how a missing setting shows itself; found was zero-filled, so a
        // field the library leaves untouched reads as missing too.
        if (::strnlen(value, valueSize) > 0) {
            read = PowerSetting{std::string(value, ::strnlen(value, valueSize)),
                                std::string(file, ::strnlen(file, fileSize)), changeable != 0};
        }
        return read;
    };
    PowerSettings power;
    power.linkPolicy = setting(found.linkPolicy, sizeof found.linkPolicy, found.linkPolicyFile,
                               sizeof found.linkPolicyFile, found.linkPolicyChangeable);
    power.runtimePm = setting(found.runtimePm, sizeof found.runtimePm, found.runtimePmFile,
                              sizeof found.runtimePmFile, found.runtimePmChangeable);
    return power;
}

// The request is not remembered: before LoadAspi it has no effect, and after a release and a new
// load it has to be made again.
void CDriveAccess::RunRequestsOnCallersThread() {
    if (aspiLoaded && AspiRunRequestsOnCallersThread != nullptr) {
        AspiRunRequestsOnCallersThread();
    }
}
