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
    config.adapters[0].devices.push_back(Writer(0, "BENQ", "DVD DD DW1670", "BSLB", true));
    config.adapters[0].devices.push_back(Writer(1, "HL-DT-ST", "DVDRAM GSA-4167B", "DL11", false));
    config.adapters[1].devices.push_back(Writer(0, "BENQ", "DVD LS DW1655", "BCIB", true));
    return config;
}

}  // namespace emulator
