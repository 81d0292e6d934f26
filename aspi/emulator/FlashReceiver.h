// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "aspi/emulator/ScsiExchange.h"

namespace emulator {

// Takes the firmware block writes (opcode 0xFA) of one compatible drive. It accepts blocks only
// as a real flash sends them and, after the last one, checks the image checksum before it keeps
// the image.
class FlashReceiver {
  public:
    static constexpr std::uint32_t BlockSize = 16384;

    FlashReceiver(std::optional<std::uint8_t> failBlock,
                  std::optional<std::filesystem::path> flashFile);

    ScsiReply Write(const ScsiRequest& request);

  private:
    struct Flash {
        std::uint32_t checksum = 0;
        std::uint8_t blockCount = 0;
        std::uint8_t nextIndex = 0;
        std::vector<std::uint8_t> image;
    };

    ScsiReply Finish(const Flash& flash) const;

    std::optional<std::uint8_t> failBlock;
    std::optional<std::filesystem::path> flashFile;
    std::optional<Flash> current;
};

}  // namespace emulator
