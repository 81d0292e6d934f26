// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// How a drive's identification text (vendor 8, product 16, revision 4) is shown. Nothing is
// trimmed; a shorter text is taken whole.
std::string DriveNameText(const std::string& driveText);      // the first 24 characters
std::string DriveRevisionText(const std::string& driveText);  // the last 4 characters

// "<adapter:target:lun> - name [revision]", the drive list's label of a drive.
std::string DriveLabel(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                       const std::string& driveText);
