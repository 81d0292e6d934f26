// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "firmware/FirmwareImage.h"

// A memory file holding a copy of an image, sealed so that nobody (the window included) can
// change, shorten or grow it afterwards. Returns its descriptor (close-on-exec), or -1 with why.
int SealImage(const std::uint8_t* bytes, std::uint32_t size, std::string& fault);

// Takes the image of a sealed memory file into image, with the checksum the container stored.
// False when the file is not sealed that way or is not whole blocks.
bool ReadSealedImage(int fd, ImageChecksum storedChecksum, FirmwareImage& image);
