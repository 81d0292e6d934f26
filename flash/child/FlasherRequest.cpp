// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/FlasherRequest.h"

#include <charconv>
#include <limits>
#include <map>
#include <string_view>

namespace {

template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<DriveAddress> Address(std::string_view text) {
    DriveAddress address;
    std::uint8_t* parts[] = {&address.adapter, &address.target, &address.lun};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = i < 2 ? text.find(':') : text.size();
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::optional<std::uint8_t> part = Number<std::uint8_t>(text.substr(0, colon));
        if (!part) {
            return std::nullopt;
        }
        *parts[i] = *part;
        text.remove_prefix(i < 2 ? colon + 1 : colon);
    }
    return address;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> Bytes(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::uint8_t byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        if (error != std::errc() || end != hex.data() + i + 2) {
            return std::nullopt;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

}  // namespace

std::vector<std::string> FlasherArguments(const FlasherRequest& request) {
    std::vector<std::string> args = {
        "--drive",
        std::to_string(request.drive.adapter) + ":" + std::to_string(request.drive.target) + ":" +
            std::to_string(request.drive.lun),
        "--checksum",
        std::to_string(request.storedChecksum),
        "--image-fd",
        std::to_string(request.imageFd),
        "--report-fd",
        std::to_string(request.reportFd),
        "--file",
        request.file,
        "--header",
        Hex(request.header),
    };
    if (request.disableDriveChecking) {
        args.emplace_back("--disable-drive-checking");
    }
    return args;
}

std::optional<FlasherRequest> ParseFlasherArguments(const std::vector<std::string>& args) {
    std::map<std::string_view, std::string_view> values;
    bool disableDriveChecking = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        if (name == "--disable-drive-checking" && !disableDriveChecking) {
            disableDriveChecking = true;
            continue;
        }
        const bool known = name == "--drive" || name == "--checksum" || name == "--image-fd" ||
                           name == "--report-fd" || name == "--file" || name == "--header";
        if (!known || i + 1 == args.size() || !values.emplace(name, args[i + 1]).second) {
            return std::nullopt;
        }
        ++i;
    }
    if (values.size() != 6) {
        return std::nullopt;
    }
    const std::optional<DriveAddress> drive = Address(values["--drive"]);
    const auto checksum = Number<ImageChecksum>(values["--checksum"]);
    const auto imageFd = Number<int>(values["--image-fd"]);
    const auto reportFd = Number<int>(values["--report-fd"]);
    const auto header = Bytes(values["--header"]);
    // Standard input, output and error are never the image or the reports.
    if (!drive || !checksum || !imageFd || !reportFd || *imageFd < 3 || *reportFd < 3 ||
        *imageFd == *reportFd || !header) {
        return std::nullopt;
    }
    FlasherRequest request;
    request.drive = *drive;
    request.storedChecksum = *checksum;
    request.disableDriveChecking = disableDriveChecking;
    request.imageFd = *imageFd;
    request.reportFd = *reportFd;
    request.file = values["--file"];
    request.header = *header;
    return request;
}
