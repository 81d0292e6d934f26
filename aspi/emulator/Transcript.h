// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "drive/Aspi.h"

namespace emulator {

// The fields of a request as a transcript line shows them; the status follows on completion.
nlohmann::ordered_json DescribeHaInquiry(const aspi::SRB_HAInquiry& srb);
nlohmann::ordered_json DescribeGetDevType(const aspi::SRB_GDEVBlock& srb);
nlohmann::ordered_json DescribeExec(const aspi::SRB_ExecSCSICmd& srb);
nlohmann::ordered_json DescribeUnknown(const aspi::SRB_Header& srb);
// A hold or release of a drive; a hold's status is its aspi::HOLD_* result.
nlohmann::ordered_json DescribeHold(const char* request, aspi::BYTE adapter, aspi::BYTE target,
                                    aspi::BYTE lun);

// One JSON object per line for every request, written and flushed when the request completes.
// Without a file it writes nothing.
class Transcript {
  public:
    // Creates or empties the file, unless a parent process of this one writes it already: then
    // the lines are added after that process's. On failure, says why in fault.
    bool Open(const std::filesystem::path& path, std::string& fault);
    void Write(nlohmann::ordered_json entry, aspi::BYTE status);

  private:
    std::filesystem::path path;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    bool failed = false;
};

}  // namespace emulator
