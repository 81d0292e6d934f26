// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/DriveLabel.h"

// Splits a drive's identification text by position: a full 28-character text divides exactly into
// 24 and 4, while a shorter one shows some characters in both parts.
std::string DriveNameText(const std::string& driveText) {
    return driveText.substr(0, 24);
}

std::string DriveRevisionText(const std::string& driveText) {
    // Without the size check, size() - 4 would wrap around for a shorter text and substr would
    // throw.
    return driveText.size() <= 4 ? driveText : driveText.substr(driveText.size() - 4);
}

std::string DriveLabel(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                       const std::string& driveText) {
    std::string label = "<";
    label += std::to_string(adapter);
    label += ':';
    label += std::to_string(target);
    label += ':';
    label += std::to_string(lun);
    label += "> - ";
    label += DriveNameText(driveText);
    label += " [";
    label += DriveRevisionText(driveText);
    label += ']';
    return label;
}
