// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The product identification of a drive's identification text (bytes 8 to 23 of its INQUIRY
// data), without the blanks that pad it.
std::string DriveProductText(const std::string& driveText);

// Whether firmware whose header names model is made for this drive: the model is the drive's
// product text, alone or after its vendor text ("DVD DD DW1640" or "BENQ DVD DD DW1640"), letter
// case kept and runs of blanks taken as one. Anything else is firmware for another model.
bool ModelMatchesDrive(const std::string& model, const std::string& driveText);
