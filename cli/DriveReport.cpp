// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DriveReport.h"

#include <nlohmann/json.hpp>

#include "drive/Compatibility.h"
#include "drive/DriveLabel.h"
#include "drive/TerminalText.h"
#include "platform/system/JsonText.h"

namespace {

// A node path from sysfs is taken as bytes, like the drive texts, so the output stays valid JSON.
nlohmann::ordered_json NodeOrNull(const std::string& path) {
    return path.empty() ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json(Latin1ToUtf8(path));
}

// As lsscsi shows a device: [H:C:T:L], the block node, the sg node, "-" for a missing one.
std::string LocationText(const CDriveAccess::Location& location) {
    const auto node = [](const std::string& path) { return path.empty() ? "-" : path; };
    return "[" + std::to_string(location.host) + ":" + std::to_string(location.channel) + ":" +
           std::to_string(location.target) + ":" + std::to_string(location.lun) + "]  " +
           node(location.blockNode) + "  " + node(location.sgNode);
}

}  // namespace

std::vector<DriveReport> ReportDrives(CDriveAccess& driveAccess, bool probe) {
    std::vector<DriveReport> drives;
    for (std::uint8_t i = 0; i < driveAccess.driveCount; ++i) {
        DriveReport drive;
        drive.index = i;
        drive.adapter = driveAccess.driveAdapter[i];
        drive.target = driveAccess.driveTarget[i];
        drive.lun = driveAccess.driveLun[i];
        drive.text = driveAccess.driveText[i];
        drive.label = DriveLabel(drive.adapter, drive.target, drive.lun, drive.text);
        drive.busy = driveAccess.IsDriveBusy(i);
        if (probe && !drive.busy) {
            drive.compatible = IsCompatibleDrive(driveAccess, i);
        }
        drive.emulated = driveAccess.DrivesAreEmulated();
        drive.location = driveAccess.LocateDrive(i);
        drives.push_back(drive);
    }
    return drives;
}

std::string DriveReportJson(const std::vector<DriveReport>& drives) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DriveReport& drive : drives) {
        nlohmann::ordered_json entry;
        entry["index"] = drive.index;
        entry["adapter"] = drive.adapter;
        entry["target"] = drive.target;
        entry["lun"] = drive.lun;
        entry["text"] = Latin1ToUtf8(drive.text);
        entry["label"] = Latin1ToUtf8(drive.label);
        entry["compatible"] = drive.compatible ? nlohmann::ordered_json(*drive.compatible)
                                               : nlohmann::ordered_json(nullptr);
        entry["busy"] = drive.busy;
        entry["emulated"] = drive.emulated;
        entry["host"] = drive.location ? nlohmann::ordered_json(drive.location->host)
                                       : nlohmann::ordered_json(nullptr);
        entry["channel"] = drive.location ? nlohmann::ordered_json(drive.location->channel)
                                          : nlohmann::ordered_json(nullptr);
        entry["sgNode"] = drive.location ? NodeOrNull(drive.location->sgNode) : nullptr;
        entry["blockNode"] = drive.location ? NodeOrNull(drive.location->blockNode) : nullptr;
        list.push_back(entry);
    }
    nlohmann::ordered_json json;
    json["drives"] = list;
    return json.dump();
}

std::string DriveReportText(const std::vector<DriveReport>& drives) {
    if (drives.empty()) {
        return "No CD/DVD drive found.\n";
    }
    std::string text;
    for (const DriveReport& drive : drives) {
        text += std::to_string(drive.index) + "  " + TerminalText(drive.label);
        if (drive.emulated) {
            text += "  emulated";
        } else if (drive.location) {
            text += "  " + TerminalText(LocationText(*drive.location));
        }
        if (drive.busy) {
            text += "  busy (another program holds it)";
        } else if (drive.compatible) {
            text += *drive.compatible ? "  compatible" : "  not compatible";
        }
        text += "\n";
    }
    return text;
}
