// SPDX-License-Identifier: GPL-3.0-or-later
// Runs inside the QEMU guest: drives the Linux ASPI library through the project's own drive
// code and prints one line per finding for tests/qemu/run to check.
//
// Usage: guest_probe               the whole command set on every drive, as root
//        guest_probe user UID      the same after giving up root for that user
//        guest_probe remove H:C:T:L  a drive that the kernel removes between two requests

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drive/Aspi.h"
#include "drive/DriveAccess.h"
#include "platform/framework/AppMessageBox.h"
#include "platform/winapi/Event.h"
#include "platform/winapi/Library.h"

namespace {

class PrintedMessages final : public framework::AppMessageBox {
  public:
    void AfxMessageBox(const std::string& text) override {
        std::printf("message \"%s\"\n", text.c_str());
    }
};

constexpr std::uint8_t TestUnitReadyCdb[6] = {};
constexpr std::uint8_t VendorId1Cdb[12] = {0xFD, 0xF1, 'B', 'E', 'N', 'Q'};
constexpr std::uint8_t VendorId2Cdb[12] = {0xFD, 0xF2, 'B', 'E', 'N', 'Q'};
constexpr std::uint8_t BlockWriteCdb[12] = {0xFA, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 1};
constexpr std::uint32_t BlockSize = 16384;

// The same request the drive code sends, but with the block kept, to look at its status and
// sense after the library completed it.
struct RawRequest {
    aspi::BYTE status;
    aspi::BYTE senseFormat;  // sense byte 0 without its valid bit
    aspi::BYTE senseKey;
    aspi::BYTE asc;
    aspi::BYTE ascq;
};

RawRequest SendRaw(aspi::SendASPI32CommandFn send, winapi::HANDLE event, std::uint8_t adapter,
                   std::uint8_t target, std::uint8_t lun, const std::uint8_t* cdb,
                   std::uint8_t cdbLength, aspi::BYTE flags, std::uint8_t* buffer,
                   std::uint32_t length) {
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Target = target;
    srb.SRB_Lun = lun;
    srb.SRB_Flags = flags;
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = buffer;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = cdbLength;
    srb.SRB_PostProc = event;
    std::memcpy(srb.CDBByte, cdb, cdbLength);
    winapi::ResetEvent(event);
    send(&srb);
    std::atomic_ref<aspi::BYTE> status(srb.SRB_Status);
    if (status.load() == aspi::SS_PENDING) {
        winapi::WaitForSingleObject(event, winapi::INFINITE);
    }
    // The library sets the event a moment before it writes the final status.
    while (status.load() == aspi::SS_PENDING) {
        sched_yield();
    }
    return {status.load(), static_cast<aspi::BYTE>(srb.SenseArea[0] & 0x7F),
            static_cast<aspi::BYTE>(srb.SenseArea[2] & 0x0F), srb.SenseArea[12], srb.SenseArea[13]};
}

void PrintRaw(const char* what, int drive, const RawRequest& r) {
    std::printf("%s %d status=0x%02X sense=%X/%02X/%02X\n", what, drive, r.status, r.senseKey,
                r.asc, r.ascq);
}

// A unit attention is reported once after a reset or a medium change; the drive then answers.
std::uint32_t Readiness(CDriveAccess& drives, std::uint8_t drive) {
    std::uint32_t code = drives.TestUnitReady(drive);
    if ((code >> 16) == 0x06) {
        std::printf("unit-attention %d 0x%06X\n", drive, code);
        code = drives.TestUnitReady(drive);
    }
    return code;
}

// The drives refuse the block write before any data moves, so the disk shows that data reaches a
// device: a flash-sized block written with WRITE(10) comes back the same through READ(10).
void PrintDiskRoundTrip(aspi::SendASPI32CommandFn send, winapi::HANDLE event, std::uint8_t adapter,
                        std::uint8_t target) {
    constexpr std::uint32_t Lba = 8;
    constexpr std::uint16_t Sectors = BlockSize / 512;
    const std::uint8_t write10[10] = {0x2A, 0, 0, 0, 0, Lba, 0, 0, Sectors, 0};
    const std::uint8_t read10[10] = {0x28, 0, 0, 0, 0, Lba, 0, 0, Sectors, 0};
    std::vector<std::uint8_t> written(BlockSize);
    for (std::size_t i = 0; i < written.size(); ++i) {
        written[i] = static_cast<std::uint8_t>(i * 7 + i / 512 + 3);
    }
    std::vector<std::uint8_t> read(BlockSize, 0);
    RawRequest w =
        SendRaw(send, event, adapter, target, 0, write10, 10, 0x50, written.data(), BlockSize);
    if (w.senseKey == 0x06) {  // the disk's first command after power-on: a unit attention
        PrintRaw("disk-unit-attention", target, w);
        w = SendRaw(send, event, adapter, target, 0, write10, 10, 0x50, written.data(), BlockSize);
    }
    const RawRequest r =
        SendRaw(send, event, adapter, target, 0, read10, 10, 0x48, read.data(), BlockSize);
    std::printf("disk-round-trip write=0x%02X read=0x%02X same=%d\n", w.status, r.status,
                read == written ? 1 : 0);
}

// The kernel answers an ATA PASS-THROUGH that asks for the registers back (CK_COND) with
// descriptor-format sense, 01/00/1D; the caller must get it in fixed format. CHECK POWER MODE
// is a command without data that every ATA disk takes.
void PrintAtaPassThrough(aspi::SendASPI32CommandFn send, winapi::HANDLE event,
                         std::uint8_t adapter) {
    constexpr std::uint8_t NonData = 3 << 1;
    constexpr std::uint8_t CheckCondition = 0x20;
    constexpr std::uint8_t CheckPowerMode = 0xE5;
    const std::uint8_t ata16[16] = {0x85, NonData, CheckCondition, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,    0,       CheckPowerMode};
    const RawRequest r = SendRaw(send, event, adapter, 0, 0, ata16, 16, 0x40, nullptr, 0);
    std::printf("ata-pass-through status=0x%02X format=0x%02X sense=%X/%02X/%02X\n", r.status,
                r.senseFormat, r.senseKey, r.asc, r.ascq);
}

bool DropRoot(const char* uidText) {
    const auto uid = static_cast<uid_t>(std::strtoul(uidText, nullptr, 10));
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

void PrintDeviceType(aspi::SendASPI32CommandFn send, std::uint8_t adapter, std::uint8_t target,
                     std::uint8_t lun) {
    aspi::SRB_GDEVBlock query{};
    query.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    query.SRB_HaId = adapter;
    query.SRB_Flags = aspi::SRB_EVENT_NOTIFY;
    query.SRB_Target = target;
    query.SRB_Lun = lun;
    send(&query);
    std::printf("device-type %d:%d:%d status=0x%02X type=%d\n", adapter, target, lun,
                query.SRB_Status, query.SRB_DeviceType);
}

void PrintAdapters(aspi::SendASPI32CommandFn send) {
    aspi::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
    send(&inquiry);
    const int count = inquiry.HA_Count;
    for (int a = 0; a < count; ++a) {
        inquiry = {};
        inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
        inquiry.SRB_HaId = static_cast<aspi::BYTE>(a);
        send(&inquiry);
        std::printf("adapter %d of %d status=0x%02X \"%.16s\" \"%.16s\"\n", a, count,
                    inquiry.SRB_Status, reinterpret_cast<const char*>(inquiry.HA_ManagerId),
                    reinterpret_cast<const char*>(inquiry.HA_Identifier));
    }
}

// Asks host 0 to look for the device at channel 0, this target and LUN again.
int Rescan(int target, int lun) {
    const int fd = open("/sys/class/scsi_host/host0/scan", O_WRONLY);
    const std::string address = "0 " + std::to_string(target) + " " + std::to_string(lun);
    const bool found = fd >= 0 && write(fd, address.data(), address.size()) ==
                                      static_cast<ssize_t>(address.size());
    if (fd >= 0) {
        close(fd);
    }
    return found ? 1 : 0;
}

int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

// Takes the device out of the kernel's tree, as unplugging it would.
bool RemoveDevice(const char* name) {
    const std::string path = std::string("/sys/bus/scsi/devices/") + name + "/delete";
    const int fd = open(path.c_str(), O_WRONLY);
    const bool removed = fd >= 0 && write(fd, "1", 1) == 1;
    if (fd >= 0) {
        close(fd);
    }
    return removed;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "user" && !DropRoot(argv[2])) {
        std::printf("drop-root failed\n");
        return 1;
    }
    std::printf("uid %u\n", static_cast<unsigned>(getuid()));

    PrintedMessages messages;
    CDriveAccess drives(messages);
    if (!drives.LoadAspi()) {
        std::printf("load failed\n");
        return 1;
    }
    std::printf("can-send-vendor-commands %d\n", drives.CanSendVendorCommands() ? 1 : 0);
    if (!drives.ScanDrives()) {
        std::printf("scan failed\n");
        return 1;
    }
    std::printf("drives %d\n", drives.driveCount);
    for (int i = 0; i < drives.driveCount; ++i) {
        std::printf("drive %d %d:%d:%d \"%s\"\n", i, drives.driveAdapter[i], drives.driveTarget[i],
                    drives.driveLun[i], drives.driveText[i].c_str());
    }

    // Raw requests go to the same library the drive code loaded.
    winapi::HMODULE library = winapi::LoadLibraryA("libwnaspi32.so");
    auto send = reinterpret_cast<aspi::SendASPI32CommandFn>(
        winapi::GetProcAddress(library, "SendASPI32Command"));
    winapi::HANDLE event = winapi::CreateEventA();
    if (send == nullptr || event == nullptr) {
        std::printf("raw requests unavailable\n");
        return 1;
    }

    if (mode == "remove") {
        // The drive is at adapter 0; its address on the adapter is the name's target and LUN.
        const auto address = std::string(argv[2]);
        for (std::uint8_t i = 0; i < drives.driveCount; ++i) {
            const std::string name = "0:0:" + std::to_string(drives.driveTarget[i]) + ":" +
                                     std::to_string(drives.driveLun[i]);
            if (drives.driveAdapter[i] != 0 || name != address) {
                continue;
            }
            std::printf("before-removal %d 0x%06X\n", i, drives.TestUnitReady(i));
            std::printf("removed %d\n", RemoveDevice(address.c_str()) ? 1 : 0);
            PrintRaw("raw-after-removal", i,
                     SendRaw(send, event, 0, drives.driveTarget[i], drives.driveLun[i],
                             TestUnitReadyCdb, 6, 0x40, nullptr, 0));
            PrintRaw("raw-again", i,
                     SendRaw(send, event, 0, drives.driveTarget[i], drives.driveLun[i],
                             TestUnitReadyCdb, 6, 0x40, nullptr, 0));
            // Found again, the drive gets a new node; the library still holds the old one.
            std::printf("rescanned %d\n", Rescan(drives.driveTarget[i], drives.driveLun[i]));
            PrintRaw("raw-after-rescan", i,
                     SendRaw(send, event, 0, drives.driveTarget[i], drives.driveLun[i],
                             TestUnitReadyCdb, 6, 0x40, nullptr, 0));
            PrintRaw("raw-reopened", i,
                     SendRaw(send, event, 0, drives.driveTarget[i], drives.driveLun[i],
                             TestUnitReadyCdb, 6, 0x40, nullptr, 0));
        }
        for (std::uint8_t i = 0; i < drives.driveCount; ++i) {
            std::printf("tur-others %d 0x%06X\n", i, drives.TestUnitReady(i));
        }
        std::printf("probe finished\n");
        return 0;
    }

    PrintAdapters(send);
    PrintDeviceType(send, 0, 1, 0);
    PrintDeviceType(send, 0, 3, 0);
    PrintDeviceType(send, 0, 4, 0);
    PrintDiskRoundTrip(send, event, 0, 3);
    PrintDeviceType(send, 2, 0, 0);
    PrintAtaPassThrough(send, event, 2);

    std::vector<std::uint8_t> block(BlockSize, 0);
    for (std::uint8_t i = 0; i < drives.driveCount; ++i) {
        const std::uint8_t a = drives.driveAdapter[i];
        const std::uint8_t t = drives.driveTarget[i];
        const std::uint8_t l = drives.driveLun[i];
        std::printf("tur %d 0x%06X\n", i, Readiness(drives, i));
        std::printf("capabilities-page %d %d\n", i, drives.ProbeCapabilitiesPage(i, BlockSize));
        std::printf("vendor-id-1 %d %d\n", i, drives.ProbeVendorId1(i));
        std::printf("vendor-id-2 %d %d\n", i, drives.ProbeVendorId2(i));
        std::printf("block-write %d %d\n", i,
                    drives.WriteFirmwareBlock(i, 0, block.data(), BlockSize, 0, 1));
        PrintRaw("raw-vendor-id-1", i,
                 SendRaw(send, event, a, t, l, VendorId1Cdb, 12, 0x40, nullptr, 0));
        PrintRaw("raw-vendor-id-2", i,
                 SendRaw(send, event, a, t, l, VendorId2Cdb, 12, 0x40, nullptr, 0));
        PrintRaw("raw-block-write", i,
                 SendRaw(send, event, a, t, l, BlockWriteCdb, 12, 0x50, block.data(), BlockSize));
        std::printf("tur-after %d 0x%06X\n", i, drives.TestUnitReady(i));
        std::printf("inquiry-after %d \"%s\"\n", i, drives.ReadInquiryText(a, t, l).c_str());
    }

    // Addresses with no device: a free target of the first adapter and an adapter that is not.
    std::printf("no-device %d\n", drives.ExecuteNoData(TestUnitReadyCdb, 6, 0, 5, 0));
    PrintRaw("raw-no-device", -1,
             SendRaw(send, event, 0, 5, 0, TestUnitReadyCdb, 6, 0x40, nullptr, 0));
    PrintRaw("raw-no-adapter", -1,
             SendRaw(send, event, 200, 0, 0, TestUnitReadyCdb, 6, 0x40, nullptr, 0));

    winapi::CloseHandle(event);
    std::printf("threads-before-unload %d\n", ThreadCount());
    winapi::FreeLibrary(library);
    drives.ReleaseAspi();
    // Unloading the library joins its worker: this thread is the only one left. The kernel
    // drops a joined thread from /proc a moment after the join returns, so give it that moment.
    int threadsAfter = ThreadCount();
    for (int tries = 0; threadsAfter > 1 && tries < 100; ++tries) {
        usleep(10000);
        threadsAfter = ThreadCount();
    }
    std::printf("threads-after-unload %d\n", threadsAfter);
    std::printf("probe finished\n");
    return 0;
}
