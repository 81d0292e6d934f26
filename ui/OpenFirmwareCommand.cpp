#include <optional>
#include <string>

#include "platform/winapi/File.h"
#include "ui/FirmwareDlg.h"
#include "ui/ResultMessage.h"

namespace {

std::string UpperCase(std::string text) {
    // ASCII only: the comparison must not depend on the user's locale.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Runs the loader that the extension names; any other extension is no firmware file.
LoadOutcome LoadByExtension(FirmwareImage& image, winapi::CFile& file,
                            const std::string& extension) {
    const std::string upper = UpperCase(extension);
    if (upper == "EXE") {
        return image.LoadFromExe(file);
    }
    if (upper == "CVT") {
        return image.LoadFromCvt(file);
    }
    return {result::NotFirmwareFile, {}};
}

// The file layer's reason as a sentence, and what to do about it.
std::string CannotOpenText(const winapi::CFile& file) {
    std::string text = file.LastError();
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
    return text + "\n\nChoose a firmware file and try again.";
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
            outcome = LoadByExtension(firmwareImage, file, chosen->extension);
        } else {
            // The file went away, or is a folder, a pipe or a device: nothing to load from.
            outcome.problem = CannotOpenText(file);
        }
        file.Close();
    }

    firmwareImage.firmwareLoaded = outcome.Loaded();
    if (firmwareImage.firmwareLoaded) {
        SetFileNameText(chosen->path);
        OnDriveSelected();
        return;
    }
    SetFileNameText("");
    OnDriveSelected();
    MessageBox(OutcomeText(outcome));
}
