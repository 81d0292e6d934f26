// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/FlasherRequest.h"

#include <limits>
#include <map>
#include <string_view>

#include "flash/child/LineFields.h"

namespace {

std::optional<DriveAddress> Address(std::string_view text) {
    DriveAddress address;
    std::uint8_t* parts[] = {&address.adapter, &address.target, &address.lun};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = i < 2 ? text.find(':') : text.size();
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::optional<std::uint8_t> part = DecimalNumber<std::uint8_t>(text.substr(0, colon));
        if (!part) {
            return std::nullopt;
        }
        *parts[i] = *part;
        text.remove_prefix(i < 2 ? colon + 1 : colon);
    }
    return address;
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
        HexText(request.header.data(), request.header.size()),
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
    const auto checksum = DecimalNumber<ImageChecksum>(values["--checksum"]);
    const auto imageFd = DecimalNumber<int>(values["--image-fd"]);
    const auto reportFd = DecimalNumber<int>(values["--report-fd"]);
    const auto header = BytesFromHex(values["--header"]);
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
