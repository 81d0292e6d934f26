// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "drive/Aspi.h"
#include "drive/DriveAnswer.h"
#include "drive/DriveHold.h"
#include "drive/DriveIdentity.h"
#include "drive/RequestTrace.h"
#include "platform/framework/AppMessageBox.h"
#include "platform/winapi/Event.h"
#include "platform/winapi/Library.h"

// The program's one path to the drives: the ASPI library, the completion event, the drive table
// and the commands sent to one drive.
class CDriveAccess {
  public:
    static constexpr int MaxDrives = 20;

    // Failures of LoadAspi and ScanDrives are shown through messages.
    explicit CDriveAccess(framework::AppMessageBox& messages);
    virtual ~CDriveAccess();
    CDriveAccess(const CDriveAccess&) = delete;
    CDriveAccess& operator=(const CDriveAccess&) = delete;

    bool LoadAspi();
    void ReleaseAspi();
    // Runs one SC_GET_DEV_TYPE or SC_EXEC_SCSI_CMD request and waits for it to complete.
    bool ExecuteAndWait(void* srb);

    bool ScanDrives();
    std::string ReadInquiryText(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);

    bool ExecuteNoData(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t adapter,
                       std::uint8_t target, std::uint8_t lun);
    bool ExecuteDataIn(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t* buffer,
                       std::uint32_t length, std::uint8_t adapter, std::uint8_t target,
                       std::uint8_t lun);

    // Sense key << 16 | ASC << 8 | ASCQ of the answer. 0 when the drive is ready, but also when
    // the request failed without sense, and for a slot that does not exist (nothing is sent):
    // LastAnswer() tells a request that was answered from one that failed.
    std::uint32_t TestUnitReady(std::uint8_t driveIndex);
    bool ProbeVendorId1(std::uint8_t driveIndex);
    bool ProbeVendorId2(std::uint8_t driveIndex);
    bool ProbeCapabilitiesPage(std::uint8_t driveIndex, std::uint32_t length);
    bool WriteFirmwareBlock(std::uint8_t driveIndex, std::uint32_t checksum,
                            const std::uint8_t* block, std::uint32_t length,
                            std::uint8_t blockIndex, std::uint8_t blockCount);

    // What the loaded library says of this process's right to send vendor commands. True when
    // no library is loaded or the library cannot tell.
    bool CanSendVendorCommands() const;
    // What the loaded library tells of what stands between this process and the drives;
    // nothing when no library is loaded or it cannot tell.
    std::optional<aspi::AspiRights> Rights() const;
    // Whether the loaded library's drives are emulated ones.
    bool DrivesAreEmulated() const;

    // Where a drive of the table sits in the system, as the library knows it; nothing when it
    // cannot tell (the emulated drives, a library without the entry point). While the drive is
    // held, where the held nodes lead.
    using Location = DriveLocation;
    std::optional<Location> LocateDrive(std::uint8_t driveIndex) const;
    // The drive's identification text from the scan and its location now.
    DriveIdentity Identity(std::uint8_t driveIndex) const;
    // Whether another process holds the drive for itself (a flash under way there): then
    // nothing is to be sent to it.
    bool IsDriveBusy(std::uint8_t driveIndex) const;
    // Lets go of what this process keeps open of the drive for its requests, so that another
    // process can hold it; the next request opens it again.
    void CloseDrive(std::uint8_t driveIndex);

    // How the last SCSI request ended, its sense included: what a caller tells when a command
    // failed.
    const DriveAnswer& LastAnswer() const { return lastAnswer; }
    // Told of every SCSI request from now on; nullptr to stop.
    void SetRequestTrace(RequestTrace* trace) { requestTrace = trace; }

    // Every request from now on runs on the calling thread, for a program with no window to keep
    // painted while a drive works: a request costs no handing over to the library's thread.
    void RunRequestsOnCallersThread();

    // How long each request to the drive may take, in seconds (0: the library's default); the
    // library ends a request that takes longer with HASTAT_TIMEOUT.
    void SetRequestLimit(std::uint8_t driveIndex, std::uint32_t seconds);

    // What of the system could put the drive to sleep or reset its link while it takes its
    // firmware, as the library finds it; nothing when it cannot tell.
    struct PowerSetting {
        std::string value;  // e.g. "med_power_with_dipm", "auto"
        std::string file;   // the sysfs file that sets it
        bool changeable = false;
    };
    struct PowerSettings {
        std::optional<PowerSetting> linkPolicy;  // the SATA host's link power management
        std::optional<PowerSetting> runtimePm;   // the device's runtime power management
    };
    std::optional<PowerSettings> Power(std::uint8_t driveIndex) const;

    // Keeps everything but this program away from the drive until ReleaseDrive. A library that
    // cannot hold drives holds nothing and reports Held.
    DriveHold HoldDrive(std::uint8_t driveIndex);
    void ReleaseDrive(std::uint8_t driveIndex);

    // The drive table, filled once by ScanDrives.
    std::array<std::string, MaxDrives> driveText{};
    std::array<std::uint8_t, MaxDrives> driveAdapter{};
    std::array<std::uint8_t, MaxDrives> driveTarget{};
    std::array<std::uint8_t, MaxDrives> driveLun{};
    std::uint8_t driveCount = 0;
    // The time each drive's requests are given, as last set.
    std::array<std::uint32_t, MaxDrives> requestLimit = DefaultRequestLimits();

  private:
    static std::array<std::uint32_t, MaxDrives> DefaultRequestLimits() {
        std::array<std::uint32_t, MaxDrives> limits{};
        limits.fill(aspi::RequestLimitDefault);
        return limits;
    }
    bool ReadyForRequests() const;
    bool IsValidDrive(std::uint8_t driveIndex) const;
    // Sends a host-adapter inquiry, complete on return; on success gives the adapter count.
    bool InquireAdapter(std::uint8_t adapter, std::uint8_t& adapterCount);
    // Fills request as a zero-filled SCSI request and runs it; a CDB over 16 bytes is refused.
    bool ExecuteScsi(aspi::SRB_ExecSCSICmd& request, std::uint8_t adapter, std::uint8_t target,
                     std::uint8_t lun, aspi::BYTE flags, const std::uint8_t* cdb,
                     std::uint8_t cdbLength, std::uint8_t* buffer, std::uint32_t length);

    framework::AppMessageBox& messages;
    winapi::HMODULE aspiModule = nullptr;
    winapi::HANDLE completionEvent = nullptr;
    aspi::GetASPI32SupportInfoFn GetASPI32SupportInfo = nullptr;
    aspi::SendASPI32CommandFn SendASPI32Command = nullptr;
    aspi::GetASPI32BufferFn GetASPI32Buffer = nullptr;
    aspi::FreeASPI32BufferFn FreeASPI32Buffer = nullptr;
    aspi::TranslateASPI32AddressFn TranslateASPI32Address = nullptr;
    aspi::AspiCanSendVendorCommandsFn AspiCanSendVendorCommands = nullptr;
    aspi::AspiGetRightsFn AspiGetRights = nullptr;
    aspi::AspiHoldDriveFn AspiHoldDrive = nullptr;
    aspi::AspiReleaseDriveFn AspiReleaseDrive = nullptr;
    aspi::AspiDrivesAreEmulatedFn AspiDrivesAreEmulated = nullptr;
    aspi::AspiGetDeviceIdentityFn AspiGetDeviceIdentity = nullptr;
    aspi::AspiIsDriveBusyFn AspiIsDriveBusy = nullptr;
    aspi::AspiCloseDriveFn AspiCloseDrive = nullptr;
    aspi::AspiSetRequestLimitFn AspiSetRequestLimit = nullptr;
    aspi::AspiGetPowerSettingsFn AspiGetPowerSettings = nullptr;
    aspi::AspiRunRequestsOnCallersThreadFn AspiRunRequestsOnCallersThread = nullptr;
    bool aspiLoaded = false;
    DriveAnswer lastAnswer;
    RequestTrace* requestTrace = nullptr;
};
