// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/Adapters.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace aspilinux {

namespace {
// A whole decimal number with no sign, blank or trailing text.
std::optional<unsigned> ParseNumber(std::string_view text) {
    // The empty test comes first because front() on an empty view is undefined.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for unsigned sets error, and "12a" stops at the 'a' with end short of the
    // text; both are refused. Leading zeros pass, so "007" gives 7.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}
}  // namespace

std::optional<ScsiAddress> ParseScsiAddress(std::string_view name) {
    unsigned parts[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = name.find(':');
        const bool last = i == 3;
        // The first three parts need a colon after them and the fourth must have none: "1:0:0"
        // fails at i = 2, "1:0:0:0:5" at i = 3.
        if (last != (colon == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto number = ParseNumber(name.substr(0, colon));
        if (!number) {
            return std::nullopt;
        }
        parts[i] = *number;
        name = last ? std::string_view{} : name.substr(colon + 1);
    }
    return ScsiAddress{parts[0], parts[1], parts[2], parts[3]};
}

std::string FormatScsiAddress(const ScsiAddress& address) {
    return std::to_string(address.host) + ":" + std::to_string(address.channel) + ":" +
           std::to_string(address.target) + ":" + std::to_string(address.lun);
}

std::optional<unsigned> ParseHostName(std::string_view name) {
    constexpr std::string_view prefix = "host";
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    // A bare "host" leaves an empty text, which ParseNumber refuses.
    return ParseNumber(name.substr(prefix.size()));
}

std::vector<Adapter> NumberAdapters(std::vector<unsigned> hosts,
                                    const std::vector<ScsiAddress>& devices) {
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    std::vector<Adapter> adapters;
    for (unsigned host : hosts) {
        // Starting with 0 gives a host without devices its adapter too. Hosts {2, 0} with devices
        // 2:1:0:0 and 2:1:3:0 yield 0/0, 2/0 and 2/1.
        std::set<unsigned> channels{0};
        for (const ScsiAddress& device : devices) {
            if (device.host == host) {
                channels.insert(device.channel);
            }
        }
        for (unsigned channel : channels) {
            adapters.push_back({host, channel});
        }
    }
    return adapters;
}

}  // namespace aspilinux
