// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <optional>
#include <string>

#include "drive/TerminalText.h"
#include "firmware/Container.h"
#include "platform/winapi/File.h"
#include "ui/FirmwareDlg.h"
#include "ui/ResultMessage.h"

namespace {

// The file layer's reason as a sentence, and what to do about it.
std::string CannotOpenText(const winapi::CFile& file) {
    return FileErrorText(file) + "\n\nChoose a firmware file and try again.";
}

}  // namespace

void CFirmwareDlg::OnOpenFirmware() {
    const std::optional<framework::ChosenFile> chosen =
        OpenFileDialog("Open Firmware", "Firmware File (*.exe *.cvt)",
                       framework::OFN_FILEMUSTEXIST | framework::OFN_HIDEREADONLY);
    if (!chosen) {
        return;
    }
    firmwareImage.firmwareLoaded = false;

    LoadOutcome outcome;
    {
        winapi::CFile file;
        if (file.Open(chosen->path)) {
            const std::optional<Container> container = ContainerFromExtension(chosen->extension);
            outcome = container ? LoadContainer(firmwareImage, file, *container)
                                : LoadOutcome{result::NotFirmwareFile, {}};
        } else {
            // The file went away, or is a folder, a pipe or a device: nothing to load from.
            outcome.problem = CannotOpenText(file);
        }
        file.Close();
    }

    firmwareImage.firmwareLoaded = outcome.Loaded();
    if (firmwareImage.firmwareLoaded) {
        firmwarePath = chosen->path;
        SetFileNameText(chosen->path);
        OnDriveSelected();
        return;
    }
    SetFileNameText("");
    OnDriveSelected();
    // The box keeps its fixed words; the code and what in the file caused it go to standard
    // error. Words without a code say the cause in the box already.
    if (outcome.code) {
        std::string line = chosen->path + ": " + OutcomeText(outcome) + " (" +
                           std::to_string(*outcome.code) +
                           (outcome.reason.empty() ? "" : ": " + outcome.reason) + ")";
        std::fprintf(stderr, "morvellan: %s\n", TerminalUtf8Text(line).c_str());
    }
    MessageBox(OutcomeText(outcome));
}
