// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "firmware/FirmwareImage.h"

// Puts a small valid firmware (one block, model and version as given) into image, as a
// successful open does, and sets firmwareLoaded.
void LoadTestFirmware(FirmwareImage& image, const std::string& model, const std::string& version);
