// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "firmware/FirmwareImage.h"
#include "platform/winapi/File.h"

// The two kinds of firmware file, told apart by the file's extension.
enum class Container { Exe, Cvt };

// "EXE" or "CVT", compared upper-cased in ASCII so that the choice does not depend on the locale.
std::optional<Container> ContainerFromExtension(const std::string& extension);

Outcome LoadContainer(FirmwareImage& image, winapi::CFile& file, Container container);
