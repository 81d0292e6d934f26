// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loads the emulated-drive library by its full path and sends it request blocks directly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drive/Aspi.h"

namespace emulator_test {

constexpr aspi::BYTE SS_INVALID_SRB = 0xE0;
constexpr aspi::BYTE FlagsNoData = aspi::SRB_EVENT_NOTIFY;
constexpr aspi::BYTE FlagsIn = aspi::SRB_EVENT_NOTIFY | aspi::SRB_DIR_IN;
constexpr aspi::BYTE FlagsOut = aspi::SRB_EVENT_NOTIFY | aspi::SRB_DIR_OUT;
constexpr aspi::BYTE CheckCondition = 0x02;
constexpr std::uint32_t BlockSize = 16384;

// Runs body with standard error going to a file and returns what was written.
std::string CaptureStderr(const std::function<void()>& body);

// The library, loaded with MORVELLAN_EMULATOR set to config (unset when config is empty), its
// configuration read by a first GetASPI32SupportInfo.
class EmulatorLibrary {
  public:
    explicit EmulatorLibrary(const std::filesystem::path& config = {});
    ~EmulatorLibrary();
    EmulatorLibrary(const EmulatorLibrary&) = delete;
    EmulatorLibrary& operator=(const EmulatorLibrary&) = delete;

    aspi::DWORD supportInfo = 0;  // the first answer of GetASPI32SupportInfo
    std::string loadMessages;     // what the library wrote to standard error meanwhile

    aspi::DWORD Send(void* srb) const { return send(srb); }
    void* Symbol(const char* name) const;
    void Close();
    // Whether the dynamic loader still holds the library.
    static bool IsLoaded();

  private:
    void* handle = nullptr;
    aspi::SendASPI32CommandFn send = nullptr;
};

// A SCSI request block with its own data buffer and completion event, filled as the program
// fills it (sense length 14).
struct ScsiCommand {
    ScsiCommand(aspi::BYTE target, aspi::BYTE flags, const std::vector<aspi::BYTE>& cdb,
                aspi::BYTE cdbLength, std::uint32_t bufferLength);
    ~ScsiCommand();
    ScsiCommand(const ScsiCommand&) = delete;
    ScsiCommand& operator=(const ScsiCommand&) = delete;

    // Sends the block and waits for its event when it pends. The final status.
    aspi::BYTE Run(const EmulatorLibrary& library);
    // Waits for the event of a block that was sent pending. The final status.
    aspi::BYTE Wait();
    bool EventSet() const;

    aspi::BYTE SenseKey() const { return srb.SenseArea[2]; }
    aspi::BYTE Asc() const { return srb.SenseArea[12]; }
    aspi::BYTE Ascq() const { return srb.SenseArea[13]; }

    aspi::SRB_ExecSCSICmd srb{};
    std::vector<aspi::BYTE> buffer;  // filled with 0xAA, so untouched bytes show
    void* event = nullptr;
};

aspi::SRB_HAInquiry HaInquiry(aspi::BYTE adapter);
aspi::SRB_GDEVBlock DevType(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun);

const std::vector<aspi::BYTE>& InquiryCdb();

}  // namespace emulator_test
