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
    // An empty path becomes null, so a reader of the JSON never has to treat "" as a node.
    return path.empty() ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json(Latin1ToUtf8(path));
}

// As lsscsi shows a device: [H:C:T:L], the block node, the sg node, "-" for a missing one.
std::string LocationText(const CDriveAccess::Location& location) {
    // A drive at 2:0:1:0 with a block node but no sg node gives "[2:0:1:0]  /dev/sr0  -", so the
    // columns keep their places.
    const auto node = [](const std::string& path) { return path.empty() ? "-" : path; };
    return "[" + std::to_string(location.host) + ":" + std::to_string(location.channel) + ":" +
           std::to_string(location.target) + ":" + std::to_string(location.lun) + "]  " +
           node(location.blockNode) + "  " + node(location.sgNode);
}

// One field of the identification text (vendor 8, product 16, revision 4), without the blanks
// that pad it.
std::string InquiryField(const std::string& text, std::size_t start, std::size_t length) {
    // substr throws when start lies past the end, so a short text is tested first. Of a text of 20
    // characters, the product (8, 16) gets the 12 that are left and the revision (24, 4) is empty.
    std::string field = start < text.size() ? text.substr(start, length) : std::string();
    // For a field that is empty or all blanks the search gives npos, and npos + 1 wraps to 0, so
    // the whole field is erased. "ABCD    " finds index 3 and is cut from 4.
    field.erase(field.find_last_not_of(' ') + 1);
    return field;
}

// The window's label, with a blank between vendor and product where the vendor's eight
// characters leave none ("HL-DT-ST" and "EMULATED GSA4167" would run together).
std::string ListedLabel(const DriveReport& drive) {
    std::string name = DriveNameText(drive.text);
    // Index 7 is the vendor's last character; a blank there already separates the names. The size
    // test keeps the index in range and skips a name with nothing after the vendor.
    if (name.size() > 8 && name[7] != ' ') {
        name.insert(8, 1, ' ');
    }
    return "<" + std::to_string(drive.adapter) + ":" + std::to_string(drive.target) + ":" +
           std::to_string(drive.lun) + "> - " + name + " [" + DriveRevisionText(drive.text) + "]";
}

}  // namespace

// The slot is not checked here: the caller keeps it below driveCount. The flash command passes
// probe as false and runs its own compatibility check later.
DriveReport ReportDrive(CDriveAccess& driveAccess, std::uint8_t i, bool probe) {
    DriveReport drive;
    drive.index = i;
    drive.adapter = driveAccess.driveAdapter[i];
    drive.target = driveAccess.driveTarget[i];
    drive.lun = driveAccess.driveLun[i];
    drive.text = driveAccess.driveText[i];
    drive.label = DriveLabel(drive.adapter, drive.target, drive.lun, drive.text);
    drive.busy = driveAccess.IsDriveBusy(i);
    // The busy state has to be known before this point, because the probe sends commands to the
    // drive. A skipped probe leaves compatible empty, which is distinct from false.
    if (probe && !drive.busy) {
        drive.compatible = IsCompatibleDrive(driveAccess, i);
    }
    // Emulation is asked of the whole table, so drives of one scan share the answer.
    drive.emulated = driveAccess.DrivesAreEmulated();
    drive.location = driveAccess.LocateDrive(i);
    return drive;
}

std::vector<DriveReport> ReportDrives(CDriveAccess& driveAccess, bool probe) {
    std::vector<DriveReport> drives;
    for (std::uint8_t i = 0; i < driveAccess.driveCount; ++i) {
        drives.push_back(ReportDrive(driveAccess, i, probe));
    }
    return drives;
}

std::string DriveReportJson(const std::vector<DriveReport>& drives) {
    // Made an array explicitly: a default value would be null, and an empty table would then print
    // null instead of [].
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DriveReport& drive : drives) {
        // ordered_json keeps the order of insertion, so the order of these assignments is the
        // order of the keys in the output.
        nlohmann::ordered_json entry;
        entry["index"] = drive.index;
        entry["adapter"] = drive.adapter;
        entry["target"] = drive.target;
        entry["lun"] = drive.lun;
        entry["text"] = Latin1ToUtf8(drive.text);
        // The fields are cut from the raw bytes and converted afterwards. Converting first would
        // turn a byte above 127 into two and shift the columns behind it.
        entry["vendor"] = Latin1ToUtf8(InquiryField(drive.text, 0, 8));
        entry["product"] = Latin1ToUtf8(InquiryField(drive.text, 8, 16));
        entry["revision"] = Latin1ToUtf8(InquiryField(drive.text, 24, 4));
        entry["label"] = Latin1ToUtf8(drive.label);
        entry["compatible"] = drive.compatible ? nlohmann::ordered_json(*drive.compatible)
                                               : nlohmann::ordered_json(nullptr);
        entry["busy"] = drive.busy;
        entry["emulated"] = drive.emulated;
        entry["host"] = drive.location ? nlohmann::ordered_json(drive.location->host)
                                       : nlohmann::ordered_json(nullptr);
        entry["channel"] = drive.location ? nlohmann::ordered_json(drive.location->channel)
                                          : nlohmann::ordered_json(nullptr);
        // Null here has two causes: no location at all, when host and channel are null too, or a
        // known location without this node.
        entry["sgNode"] = drive.location ? NodeOrNull(drive.location->sgNode) : nullptr;
        entry["blockNode"] = drive.location ? NodeOrNull(drive.location->blockNode) : nullptr;
        list.push_back(entry);
    }
    nlohmann::ordered_json json;
    json["drives"] = list;
    // dump() throws on a string that is not valid UTF-8, so a text added to an entry must be
    // converted first.
    return json.dump();
}

std::string DriveReportText(const std::vector<DriveReport>& drives) {
    if (drives.empty()) {
        return "No CD/DVD drive found.\n";
    }
    std::string text;
    for (const DriveReport& drive : drives) {
        text += std::to_string(drive.index) + "  " + TerminalText(ListedLabel(drive));
        // Emulation goes before the location, which is then left out even when there is one.
        if (drive.emulated) {
            text += "  emulated";
        } else if (drive.location) {
            text += "  " + TerminalText(LocationText(*drive.location));
        }
        if (drive.busy) {
            // A drive that is neither busy nor probed gets no remark, so silence does not mean
            // incompatible.
            text += "  busy (another program holds it)";
        } else if (drive.compatible) {
            text += *drive.compatible ? "  compatible" : "  not compatible";
        }
        text += "\n";
    }
    return text;
}
