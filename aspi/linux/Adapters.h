// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aspilinux {

// A device's place in the kernel's SCSI tree, as named in /sys/bus/scsi/devices.
struct ScsiAddress {
    unsigned host = 0;
    unsigned channel = 0;
    unsigned target = 0;
    unsigned lun = 0;
    auto operator<=>(const ScsiAddress&) const = default;
};

// "H:C:T:L" with four decimal numbers and nothing else; anything else is not a device entry.
std::optional<ScsiAddress> ParseScsiAddress(std::string_view name);
std::string FormatScsiAddress(const ScsiAddress& address);

// "hostN" as named in /sys/class/scsi_host.
std::optional<unsigned> ParseHostName(std::string_view name);

// One ASPI host adapter: a SCSI host's channel.
struct Adapter {
    unsigned host = 0;
    unsigned channel = 0;
    bool operator==(const Adapter&) const = default;
};

// Adapter numbers in ascending host number; each host's channel 0 first, then one more adapter
// for each other channel that has a device, ascending. Devices of unlisted hosts are ignored.
std::vector<Adapter> NumberAdapters(std::vector<unsigned> hosts,
                                    const std::vector<ScsiAddress>& devices);

}  // namespace aspilinux
