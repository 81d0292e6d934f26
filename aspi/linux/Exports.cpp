// SPDX-License-Identifier: GPL-3.0-or-later
// The ASPI entry points of libwnaspi32.so over the Linux SCSI generic driver.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "aspi/linux/Adapters.h"
#include "aspi/linux/DeviceIdentity.h"
#include "aspi/linux/DeviceNodes.h"
#include "aspi/linux/PowerSettings.h"
#include "aspi/linux/RequestLimits.h"
#include "aspi/linux/Rights.h"
#include "aspi/linux/ScsiCommand.h"
#include "aspi/linux/SrbStatus.h"
#include "aspi/linux/Sysfs.h"
#include "aspi/linux/Worker.h"
#include "drive/Aspi.h"
#include "platform/winapi/Event.h"

#define ASPI_EXPORT extern "C" __attribute__((visibility("default")))

using namespace aspi;
using namespace aspilinux;

namespace {

constexpr std::string_view ManagerName = "MORVELLAN LINUX";

// The adapter numbering, taken from sysfs when the caller asks how many adapters there are,
// and kept so that adapter numbers stay the same between requests.
class AdapterTable {
  public:
    std::size_t Refresh() {
        std::lock_guard<std::mutex> guard(lock);
        Load();
        return adapters.size();
    }
    std::optional<Adapter> At(BYTE number) {
        std::lock_guard<std::mutex> guard(lock);
        if (!known) {
            Load();
        }
        if (number >= adapters.size()) {
            return std::nullopt;
        }
        return adapters[number];
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return adapters.size();
    }
    // Whether sysfs listed a device at address when the adapters were last counted: a scan asks
    // of every address, and a look-up of each in sysfs would cost more than the scan's requests.
    bool Listed(const ScsiAddress& address) {
        std::lock_guard<std::mutex> guard(lock);
        if (!known) {
            Load();
        }
        return std::binary_search(devices.begin(), devices.end(), address);
    }

  private:
    void Load() {
        devices = ListScsiDevices();
        std::sort(devices.begin(), devices.end());
        adapters = NumberAdapters(ListScsiHosts(), devices);
        known = true;
    }

    std::mutex lock;
    std::vector<Adapter> adapters;
    std::vector<ScsiAddress> devices;
    bool known = false;
};

AdapterTable& Adapters() {
    static AdapterTable table;
    return table;
}

// Destroyed when the library is unloaded, after the worker: that ends every hold still taken.
DeviceNodes& Nodes() {
    static DeviceNodes nodes;
    return nodes;
}

RequestLimits& Limits() {
    static RequestLimits limits;
    return limits;
}

// Started on the first SCSI request, joined when the library is unloaded.
Worker& TheWorker() {
    static Worker worker(Nodes());
    return worker;
}

void CopyBlankPadded(std::string_view text, BYTE (&field)[16]) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

DWORD InquireAdapter(SRB_HAInquiry& srb) {
    const auto adapter = Adapters().At(srb.SRB_HaId);
    if (!adapter) {
        StoreStatus(srb.SRB_Status, SS_INVALID_HA);
        return SS_INVALID_HA;
    }
    srb.HA_Count = static_cast<BYTE>(std::min<std::size_t>(Adapters().Count(), 255));
    srb.HA_SCSI_ID = static_cast<BYTE>(HostOwnId(adapter->host).value_or(0xFF));
    CopyBlankPadded(ManagerName, srb.HA_ManagerId);
    CopyBlankPadded(HostDriverName(adapter->host), srb.HA_Identifier);
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    StoreStatus(srb.SRB_Status, SS_COMP);
    return SS_COMP;
}

// Where an ASPI address lies in the SCSI tree, whether or not a device is there now.
std::optional<ScsiAddress> PlaceOf(BYTE haId, BYTE target, BYTE lun) {
    const auto adapter = Adapters().At(haId);
    if (!adapter) {
        return std::nullopt;
    }
    return ScsiAddress{adapter->host, adapter->channel, target, lun};
}

std::optional<ScsiAddress> AddressOf(BYTE haId, BYTE target, BYTE lun, BYTE& failure) {
    const auto place = PlaceOf(haId, target, lun);
    if (!place) {
        failure = SS_INVALID_HA;
        return std::nullopt;
    }
    const ScsiAddress address = *place;
    if (!DeviceExists(address)) {
        failure = SS_NO_DEVICE;
        return std::nullopt;
    }
    return address;
}

DWORD GetDeviceType(SRB_GDEVBlock& srb) {
    const auto address = PlaceOf(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    const auto type = address && Adapters().Listed(*address) ? DeviceType(*address) : std::nullopt;
    if (!type) {
        const BYTE status = address ? SS_NO_DEVICE : SS_INVALID_HA;
        StoreStatus(srb.SRB_Status, status);
        return status;
    }
    srb.SRB_DeviceType = static_cast<BYTE>(*type & 0x1F);
    StoreStatus(srb.SRB_Status, SS_COMP);
    return SS_COMP;
}

// A request that ends before it reaches a drive still sets its event, so that a caller that
// waits in any case is not left waiting.
DWORD FinishAtOnce(SRB_ExecSCSICmd& srb, BYTE status) {
    StoreStatus(srb.SRB_Status, status);
    if ((srb.SRB_Flags & SRB_EVENT_NOTIFY) != 0) {
        winapi::SetEvent(srb.SRB_PostProc);
    }
    return status;
}

// Requests run on the caller's thread once the caller has asked for it.
std::atomic<bool> onCallersThread{false};

DWORD ExecuteScsiCommand(SRB_ExecSCSICmd& srb) {
    const auto address = PlaceOf(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    if (!address) {
        return FinishAtOnce(srb, SS_INVALID_HA);
    }
    // A device whose nodes an earlier request found is taken as there until a request finds
    // it gone: a look-up in sysfs per request would cost more than the request.
    if (!Nodes().Known(*address) && !DeviceExists(*address)) {
        return FinishAtOnce(srb, SS_NO_DEVICE);
    }
    const auto direction = CheckedDirection(srb);
    // A held drive is reached through its held nodes alone.
    const NodeChoices nodes = Nodes().ChoicesFor(*address);
    if (!direction || (nodes.Empty() && !Nodes().IsHeld(*address))) {
        return FinishAtOnce(srb, SS_ERR);
    }
    const unsigned limit = Limits().For(*address);
    if (!onCallersThread.load(std::memory_order_relaxed)) {
        TheWorker().Submit(srb, *direction, *address, nodes, limit);
        return SS_PENDING;
    }
    const BYTE status = RunScsiCommand(srb, *direction, *address, nodes, limit, true, Nodes());
    return FinishAtOnce(srb, status);
}

}  // namespace

ASPI_EXPORT DWORD GetASPI32SupportInfo() {
    const std::size_t count = Adapters().Refresh();
    if (count == 0) {
        // The program can only say that ASPI did not start: say why, and what helps.
        std::fputs(
            "libwnaspi32: the kernel lists no SCSI host adapter in /sys/class/scsi_host: "
            "connect the drive, or load the driver of its controller\n",
            stderr);
        return DWORD{SS_NO_ADAPTERS} << 8;
    }
    return (DWORD{SS_COMP} << 8) | static_cast<DWORD>(std::min<std::size_t>(count, 255));
}

ASPI_EXPORT DWORD SendASPI32Command(void* request) {
    if (request == nullptr) {
        return SS_ERR;
    }
    auto* header = static_cast<SRB_Header*>(request);
    switch (header->SRB_Cmd) {
        case SC_HA_INQUIRY:
            return InquireAdapter(*static_cast<SRB_HAInquiry*>(request));
        case SC_GET_DEV_TYPE:
            return GetDeviceType(*static_cast<SRB_GDEVBlock*>(request));
        case SC_EXEC_SCSI_CMD:
            return ExecuteScsiCommand(*static_cast<SRB_ExecSCSICmd*>(request));
        default:
            StoreStatus(header->SRB_Status, SS_INVALID_CMD);
            return SS_INVALID_CMD;
    }
}

namespace {
// Buffers are whole pages from the kernel: aligned for any transfer and zero-filled, and
// nothing is touched before the caller uses it.
std::size_t MappedLength(const ASPI32BUFF& buffer) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (std::size_t{buffer.AB_BufLen} + page - 1) / page * page;
}
}  // namespace

ASPI_EXPORT int GetASPI32Buffer(ASPI32BUFF* buffer) {
    if (buffer == nullptr || buffer->AB_BufLen == 0) {
        return 0;
    }
    void* memory = mmap(nullptr, MappedLength(*buffer), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return 0;
    }
    buffer->AB_BufPointer = static_cast<BYTE*>(memory);
    return 1;
}

// The caller hands back the block it was given, its length unchanged.
ASPI_EXPORT int FreeASPI32Buffer(ASPI32BUFF* buffer) {
    if (buffer == nullptr || buffer->AB_BufPointer == nullptr || buffer->AB_BufLen == 0) {
        return 0;
    }
    if (munmap(buffer->AB_BufPointer, MappedLength(*buffer)) != 0) {
        return 0;
    }
    buffer->AB_BufPointer = nullptr;
    return 1;
}

// Linux has no Windows device nodes to translate an address to or from.
ASPI_EXPORT int TranslateASPI32Address(DWORD* /*path*/, DWORD* /*devNode*/) {
    return 0;
}

ASPI_EXPORT int AspiCanSendVendorCommands() {
    return DecideRights().verdict != RightsVerdict::Refused ? 1 : 0;
}

namespace {
// A text that does not fit stays out whole: a cut node, group or device name would name
// another one.
template <std::size_t N>
void CopyWhole(const std::string& text, char (&field)[N]) {
    std::memset(field, 0, N);
    if (text.size() < N) {
        std::memcpy(field, text.data(), text.size());
    }
}
}  // namespace

ASPI_EXPORT int AspiGetRights(AspiRights* rights) {
    if (rights == nullptr) {
        return 0;
    }
    const RightsFacts facts = DecideRights();
    switch (facts.verdict) {
        case RightsVerdict::Allowed:
            rights->verdict = ASPI_RIGHTS_ALLOWED;
            break;
        case RightsVerdict::NoOpticalDrive:
            rights->verdict = ASPI_RIGHTS_NO_DRIVE;
            break;
        case RightsVerdict::Refused:
            rights->verdict = ASPI_RIGHTS_REFUSED;
            break;
    }
    rights->rawIo = facts.rawIo ? 1 : 0;
    rights->sgMissing = facts.sgMissing ? 1 : 0;
    CopyWhole(facts.node, rights->node);
    CopyWhole(facts.group, rights->group);
    return 1;
}

ASPI_EXPORT int AspiHoldDrive(BYTE haId, BYTE target, BYTE lun) {
    BYTE failure = SS_ERR;
    const auto address = AddressOf(haId, target, lun, failure);
    return address ? Nodes().Hold(*address, DeviceNodeChoices(*address), PowerOf(*address))
                   : HOLD_FAILED;
}

// By place alone: a drive that went away mid-flash is still let go of.
ASPI_EXPORT void AspiReleaseDrive(BYTE haId, BYTE target, BYTE lun) {
    if (const auto address = PlaceOf(haId, target, lun)) {
        Nodes().Release(*address);
    }
}

ASPI_EXPORT int AspiIsDriveBusy(BYTE haId, BYTE target, BYTE lun) {
    BYTE failure = SS_ERR;
    const auto address = AddressOf(haId, target, lun, failure);
    return address && Nodes().HeldElsewhere(*address) ? 1 : 0;
}

ASPI_EXPORT void AspiCloseDrive(BYTE haId, BYTE target, BYTE lun) {
    BYTE failure = SS_ERR;
    if (const auto address = AddressOf(haId, target, lun, failure)) {
        Nodes().CloseForRequests(*address);
    }
}

ASPI_EXPORT int AspiGetDeviceIdentity(BYTE haId, BYTE target, BYTE lun,
                                      AspiDeviceIdentity* identity) {
    if (identity == nullptr) {
        return 0;
    }
    const auto place = PlaceOf(haId, target, lun);
    if (!place) {
        return 0;
    }
    std::optional<DeviceIdentity> found =
        Nodes().IsHeld(*place) ? Nodes().HeldIdentity(*place) : IdentityAt(*place);
    if (!found) {
        return 0;
    }
    identity->host = found->address.host;
    identity->channel = found->address.channel;
    identity->target = found->address.target;
    identity->lun = found->address.lun;
    CopyWhole(found->sgNode, identity->sgNode);
    CopyWhole(found->sgDevice, identity->sgDevice);
    CopyWhole(found->blockNode, identity->blockNode);
    CopyWhole(found->blockDevice, identity->blockDevice);
    CopyWhole(found->sysfsDevice, identity->sysfsDevice);
    identity->sysfsInode = found->sysfsInode;
    return 1;
}

ASPI_EXPORT void AspiSetRequestLimit(BYTE haId, BYTE target, BYTE lun, DWORD seconds) {
    if (const auto address = PlaceOf(haId, target, lun)) {
        Limits().Set(*address, seconds);
    }
}

ASPI_EXPORT int AspiGetPowerSettings(BYTE haId, BYTE target, BYTE lun,
                                     AspiPowerSettings* settings) {
    BYTE failure = SS_ERR;
    const auto address = AddressOf(haId, target, lun, failure);
    if (settings == nullptr || !address) {
        return 0;
    }
    const DrivePower power = PowerOf(*address);
    *settings = {};
    if (power.linkPolicy) {
        CopyWhole(power.linkPolicy->value, settings->linkPolicy);
        CopyWhole(power.linkPolicy->file, settings->linkPolicyFile);
        settings->linkPolicyChangeable = power.linkPolicy->changeable ? 1 : 0;
    }
    if (power.runtimePm) {
        CopyWhole(power.runtimePm->value, settings->runtimePm);
        CopyWhole(power.runtimePm->file, settings->runtimePmFile);
        settings->runtimePmChangeable = power.runtimePm->changeable ? 1 : 0;
    }
    return 1;
}

// From now on every SCSI request runs on the calling thread and is complete when
// SendASPI32Command returns, for a program with no window to keep painted meanwhile: no
// handing over to the library's thread and back for each request.
ASPI_EXPORT void AspiRunRequestsOnCallersThread() {
    onCallersThread.store(true, std::memory_order_relaxed);
}
