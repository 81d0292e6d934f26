// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/window/LoadedFirmware.h"

#include <gtest/gtest.h>

#include "platform/winapi/File.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

// Writes a generated CVT file to a temporary folder and fills image by parsing it back through
// LoadFromCvt.
void LoadTestFirmware(FirmwareImage& image, const std::string& model, const std::string& version) {
    TempDir dir;
    const std::string path = dir.Write(
        "test.cvt", fwtest::Cvt(fwtest::Header(model, version), fwtest::RandomImage(1, 1)));
    winapi::CFile file;
    ASSERT_TRUE(file.Open(path)) << file.LastError();
    ASSERT_TRUE(image.LoadFromCvt(file).Loaded());
    file.Close();
    // A failed ASSERT above returns from this function only, so the caller runs on without this
    // flag being set here.
    image.firmwareLoaded = true;
}
