// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/EmulatorConfig.h"
#include "aspi/emulator/InquiryData.h"

namespace emulator {

namespace {
DeviceConfig Writer(std::uint8_t target, const std::string& vendor, const std::string& product,
                    const std::string& revision, bool compatible) {
    DeviceConfig device;
    device.target = target;
    device.inquiryData = StandardInquiry(device.type, vendor, product, revision);
    device.compatible = compatible;
    return device;
}
}  // namespace

EmulatorConfig DefaultConfig() {
    EmulatorConfig config;
    config.adapters.resize(2);
    // The product texts say that the drives are not real, wherever a drive's name is shown; the
    // vendor stays, as the window and the probes know it.
    config.adapters[0].devices.push_back(Writer(0, "BENQ", "EMULATED DW1670", "BSLB", true));
    config.adapters[0].devices.push_back(Writer(1, "HL-DT-ST", "EMULATED GSA4167", "DL11", false));
    config.adapters[1].devices.push_back(Writer(0, "BENQ", "EMULATED DW1655", "BCIB", true));
    return config;
}

}  // namespace emulator
