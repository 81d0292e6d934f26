// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of libwnaspi32.so. Nothing else leaves the library (see wnaspi32.map).

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "aspi/emulator/Emulator.h"
#include "drive/Aspi.h"

#define ASPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Made on the first call, so that each load of the library reads MORVELLAN_EMULATOR afresh;
// destroyed when the library is unloaded, which joins the worker thread.
std::mutex instanceLock;
std::unique_ptr<emulator::Emulator> instance;

emulator::Emulator& Instance() {
    std::lock_guard<std::mutex> guard(instanceLock);
    if (!instance) {
        instance = std::make_unique<emulator::Emulator>();
    }
    return *instance;
}

}  // namespace

// Exceptions stop here: the program that loaded the library must never see one.

ASPI_EXPORT aspi::DWORD GetASPI32SupportInfo() {
    try {
        return Instance().SupportInfo();
    } catch (...) {
        return static_cast<aspi::DWORD>(aspi::SS_NO_ASPI) << 8;
    }
}

ASPI_EXPORT aspi::DWORD SendASPI32Command(void* srb) {
    try {
        return Instance().Send(srb);
    } catch (...) {
        if (srb != nullptr) {
            static_cast<aspi::SRB_Header*>(srb)->SRB_Status = aspi::SS_ERR;
        }
        return aspi::SS_ERR;
    }
}

// Buffers for large transfers. The emulated drives need no special memory, so these are plain
// zero-filled allocations.
ASPI_EXPORT int GetASPI32Buffer(aspi::ASPI32BUFF* buffer) {
    if (buffer == nullptr || buffer->AB_BufLen == 0) {
        return 0;
    }
    buffer->AB_BufPointer = static_cast<aspi::BYTE*>(std::calloc(buffer->AB_BufLen, 1));
    return buffer->AB_BufPointer != nullptr ? 1 : 0;
}

ASPI_EXPORT int FreeASPI32Buffer(aspi::ASPI32BUFF* buffer) {
    if (buffer == nullptr || buffer->AB_BufPointer == nullptr) {
        return 0;
    }
    std::free(buffer->AB_BufPointer);
    buffer->AB_BufPointer = nullptr;
    return 1;
}

// There are no system device nodes behind emulated adapters to translate to.
ASPI_EXPORT int TranslateASPI32Address(aspi::DWORD* /*path*/, aspi::DWORD* /*devNode*/) {
    return 0;
}

// Emulated drives take vendor commands from any process.
ASPI_EXPORT int AspiCanSendVendorCommands() {
    return 1;
}

ASPI_EXPORT int AspiHoldDrive(aspi::BYTE haId, aspi::BYTE target, aspi::BYTE lun) {
    try {
        return Instance().Hold(haId, target, lun);
    } catch (...) {
        return aspi::HOLD_FAILED;
    }
}

ASPI_EXPORT void AspiReleaseDrive(aspi::BYTE haId, aspi::BYTE target, aspi::BYTE lun) {
    try {
        Instance().Release(haId, target, lun);
    } catch (...) {
        // Nothing is held in an emulated drive that could stay held.
    }
}

ASPI_EXPORT int AspiIsDriveBusy(aspi::BYTE haId, aspi::BYTE target, aspi::BYTE lun) {
    try {
        return Instance().IsBusy(haId, target, lun) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

ASPI_EXPORT void AspiCloseDrive(aspi::BYTE haId, aspi::BYTE target, aspi::BYTE lun) {
    try {
        Instance().Close(haId, target, lun);
    } catch (...) {
        // Nothing of an emulated drive stays open.
    }
}

ASPI_EXPORT void AspiSetRequestLimit(aspi::BYTE haId, aspi::BYTE target, aspi::BYTE lun,
                                     aspi::DWORD seconds) {
    try {
        Instance().SetRequestLimit(haId, target, lun, seconds);
    } catch (...) {
        // The limit stays as it was.
    }
}

ASPI_EXPORT int AspiDrivesAreEmulated() {
    return 1;
}
