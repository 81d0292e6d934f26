// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FirmwareReport.h"

#include <nlohmann/json.hpp>

#include "drive/TerminalText.h"
#include "firmware/Container.h"
#include "platform/framework/FileChoice.h"
#include "platform/system/JsonText.h"
#include "platform/winapi/File.h"
#include "texts/ResultMessage.h"

namespace {

// Takes over what the load reached: the marker, the header and the stored checksum once each was
// read, the image once it was taken in (the checksums are compared only then).
void DescribeImage(const FirmwareImage& image, const Outcome& outcome, FirmwareReport& report) {
    if (image.headerBytes) {
        report.model = image.ModelText();
        report.version = image.VersionText();
    }
    bool imageTakenIn =
        outcome.code == result::FirmwareLoaded || outcome.code == result::ChecksumMismatch;
    if (imageTakenIn) {
        report.imageSize = image.imageSize;
        report.blockCount = image.blockCount;
        // A load succeeds only when the two are equal, so the image is summed once.
        report.computedChecksum = outcome.Loaded() ? image.storedChecksum : image.ComputeChecksum();
    }
    if (image.markerOffset != 0) {
        report.markerOffset = image.markerOffset;
    }
    report.storedChecksum = image.checksumInFile;
}

template <typename T>
nlohmann::ordered_json OrNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json TextOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(Latin1ToUtf8(*text)) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json ChecksumOrNull(const std::optional<ImageChecksum>& checksum) {
    return checksum ? nlohmann::ordered_json(ChecksumHex(*checksum))
                    : nlohmann::ordered_json(nullptr);
}

}  // namespace

FirmwareReport InspectFirmware(const std::string& path, FirmwareImage& image) {
    FirmwareReport report;
    report.file = path;
    const std::optional<Container> container =
        ContainerFromExtension(framework::ChosenFileFromPath(path).extension);
    if (container) {
        report.container = *container == Container::Exe ? "exe" : "cvt";
    }

    winapi::CFile file;
    if (!file.Open(path)) {
        // The file layer's reason, as a sentence like the loaders' own words.
        report.message = FileErrorText(file);
        return report;
    }
    if (!container) {
        report.code = result::NotFirmwareFile;
        report.message = ResultMessage(result::NotFirmwareFile);
        return report;
    }

    Outcome outcome = LoadContainer(image, file, *container);
    report.code = outcome.code;
    report.message = OutcomeText(outcome);
    if (!outcome.reason.empty()) {
        report.reason = outcome.reason;
    }
    report.loaded = outcome.Loaded();
    DescribeImage(image, outcome, report);
    return report;
}

std::string FirmwareReportJson(const FirmwareReport& report) {
    nlohmann::ordered_json json;
    json["file"] = report.file;
    json["container"] = OrNull(report.container);
    json["code"] = OrNull(report.code);
    json["message"] = report.message;
    json["reason"] = OrNull(report.reason);
    json["loaded"] = report.loaded;
    json["model"] = TextOrNull(report.model);
    json["version"] = TextOrNull(report.version);
    json["imageSize"] = OrNull(report.imageSize);
    json["blockCount"] = OrNull(report.blockCount);
    json["markerOffset"] = OrNull(report.markerOffset);
    json["storedChecksum"] = ChecksumOrNull(report.storedChecksum);
    json["computedChecksum"] = ChecksumOrNull(report.computedChecksum);
    // The path and the words of a file error are the system's own text: a byte that is not UTF-8
    // becomes U+FFFD rather than making the output invalid.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FirmwareReportText(const FirmwareReport& report) {
    // Every text from the file or its name is escaped: a crafted header must not reach the
    // terminal as escape sequences.
    std::string text = "File:              " + TerminalUtf8Text(report.file) + "\n";
    if (report.container) {
        text += "Container:         " + *report.container + "\n";
    }
    if (report.model) {
        text += "Model:             " + TerminalText(*report.model) + "\n";
    }
    if (report.version) {
        text += "Version:           " + TerminalText(*report.version) + "\n";
    }
    if (report.markerOffset) {
        text += "Header at offset:  " + std::to_string(*report.markerOffset) + "\n";
    }
    if (report.imageSize) {
        text += "Image size:        " + std::to_string(*report.imageSize) + " bytes";
        if (report.blockCount) {
            text += ", " + std::to_string(*report.blockCount) +
                    (*report.blockCount == 1 ? " block" : " blocks") + " of " +
                    std::to_string(FirmwareBlockSize) + " bytes";
        }
        text += "\n";
    }
    if (report.storedChecksum) {
        text += "Stored checksum:   " + ChecksumHex(*report.storedChecksum) + "\n";
    }
    if (report.computedChecksum) {
        text += "Computed checksum: " + ChecksumHex(*report.computedChecksum) + "\n";
    }
    if (report.code && !report.loaded) {
        text += "Result code:       " + std::to_string(*report.code) + "\n";
    }
    if (report.reason) {
        text += "Reason:            " + TerminalText(*report.reason) + "\n";
    }
    return text + TerminalUtf8Text(report.message) + "\n";
}
