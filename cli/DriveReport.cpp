// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DriveReport.h"

#include <nlohmann/json.hpp>

#include "drive/Compatibility.h"
#include "drive/DriveLabel.h"
#include "platform/system/JsonText.h"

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
        if (probe) {
            drive.compatible = IsCompatibleDrive(driveAccess, i);
        }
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
        text += std::to_string(drive.index) + "  " + drive.label;
        if (drive.compatible) {
            text += *drive.compatible ? "  compatible" : "  not compatible";
        }
        text += "\n";
    }
    return text;
}
