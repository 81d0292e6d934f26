// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OpenFirmwareCommand.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "drive/TerminalText.h"
#include "platform/framework/FileChoice.h"
#include "platform/winapi/Event.h"
#include "texts/ResultMessage.h"
#include "ui/FirmwareDlg.h"

namespace {

// The file layer's reason as a sentence, and what to do about it.
std::string CannotOpenText(const winapi::CFile& file) {
    return FileErrorText(file) + "\n\nChoose a firmware file and try again.";
}

}  // namespace

Outcome LoadWhileWindowWaits(FirmwareImage& image, winapi::CFile& file, Container container) {
    winapi::HANDLE loaded = winapi::CreateEventA();
    if (loaded == nullptr) {
        return LoadContainer(image, file, container);
    }
    Outcome outcome;
    std::exception_ptr failure;
    std::thread loader;
    try {
        loader = std::thread([&] {
            try {
                outcome = LoadContainer(image, file, container);
            } catch (...) {
                failure = std::current_exception();
            }
            winapi::SetEvent(loaded);
        });
    } catch (const std::system_error&) {
        // No thread to be had: load here, and the window waits unpainted as it always did.
        winapi::CloseHandle(loaded);
        return LoadContainer(image, file, container);
    }
    winapi::WaitForSingleObject(loaded, winapi::INFINITE);
    loader.join();
    winapi::CloseHandle(loaded);
    if (failure) {
        std::rethrow_exception(failure);
    }
    return outcome;
}

void CFirmwareDlg::OnOpenFirmware() {
    const std::optional<framework::ChosenFile> chosen =
        OpenFileDialog("Open Firmware", "Firmware File (*.exe *.cvt)",
                       framework::OFN_FILEMUSTEXIST | framework::OFN_HIDEREADONLY);
    if (chosen) {
        OpenFirmwareFile(*chosen);
    }
}

void CFirmwareDlg::OpenFirmwareFile(const framework::ChosenFile& chosen) {
    firmwareImage.firmwareLoaded = false;

    Outcome outcome;
    {
        winapi::CFile file;
        if (file.Open(chosen.path)) {
            const std::optional<Container> container = ContainerFromExtension(chosen.extension);
            outcome = container ? LoadWhileWindowWaits(firmwareImage, file, *container)
                                : Outcome{result::NotFirmwareFile, {}};
        } else {
            // The file went away, or is a folder, a pipe or a device: nothing to load from.
            outcome.problem = CannotOpenText(file);
        }
        file.Close();
    }

    firmwareImage.firmwareLoaded = outcome.Loaded();
    if (firmwareImage.firmwareLoaded) {
        firmwarePath = chosen.path;
        SetFileNameText(chosen.path);
        OnDriveSelected();
        return;
    }
    SetFileNameText("");
    OnDriveSelected();
    // The box keeps its fixed words, with what in the file caused them and what to do below;
    // the code goes to standard error as well. Words without a code say the cause themselves.
    if (outcome.code) {
        std::string line = chosen.path + ": " + OutcomeText(outcome) + " (" +
                           std::to_string(*outcome.code) +
                           (outcome.reason.empty() ? "" : ": " + outcome.reason) + ")";
        std::fprintf(stderr, "morvellan: %s\n", TerminalUtf8Text(line).c_str());
    }
    MessageBoxWithDetail(OutcomeText(outcome), LoadFailureDetail(outcome));
}

void CFirmwareDlg::OnDropFiles(const std::string& path) {
    OpenFirmwareFile(framework::ChosenFileFromPath(path));
}
