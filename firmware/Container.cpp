// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/Container.h"

// Chooses the kind of firmware file from its extension and hands the file to the matching loader.
// The extension is expected without its dot: "cvt" gives Cvt, while ".cvt" or an empty text gives
// nothing.
std::optional<Container> ContainerFromExtension(const std::string& extension) {
    std::string upper = extension;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (upper == "EXE") {
        return Container::Exe;
    }
    if (upper == "CVT") {
        return Container::Cvt;
    }
    return std::nullopt;
}

Outcome LoadContainer(FirmwareImage& image, winapi::CFile& file, Container container) {
    // Anything but Exe goes to the CVT loader, so a further kind of container would need its own
    // branch here.
    return container == Container::Exe ? image.LoadFromExe(file) : image.LoadFromCvt(file);
}
