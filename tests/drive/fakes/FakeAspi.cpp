// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny ASPI library for the loading tests. Which entry points it exports is chosen when it is
// built; what GetASPI32SupportInfo and AspiCanSendVendorCommands answer comes from the
// environment. It notes being loaded and unloaded in the file FAKE_ASPI_LOG names, so a test can
// tell how often the program freed it.

#include <cstdlib>

#include "drive/Aspi.h"
#include "tests/drive/LogNote.h"

namespace {

unsigned long FromEnvironment(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoul(text, nullptr, 0) : fallback;
}

__attribute__((constructor)) void Loaded() {
    NoteInLog("load");
}
__attribute__((destructor)) void Unloaded() {
    NoteInLog("unload");
}

}  // namespace

extern "C" {

#ifdef FAKE_SUPPORT_INFO
aspi::DWORD GetASPI32SupportInfo() {
    return static_cast<aspi::DWORD>(FromEnvironment("FAKE_ASPI_SUPPORT", 0x0101));
}
#endif

#ifdef FAKE_SEND
// Every request ends at once with SS_COMP; the completion event is never set, so a caller that
// waited for it would hang.
aspi::DWORD SendASPI32Command(void* srb) {
    static_cast<aspi::SRB_Header*>(srb)->SRB_Status = aspi::SS_COMP;
    NoteInLog("send");
    return aspi::SS_COMP;
}
#endif

#ifdef FAKE_OPTIONAL
int GetASPI32Buffer(aspi::ASPI32BUFF*) {
    return 0;
}
int FreeASPI32Buffer(aspi::ASPI32BUFF*) {
    return 0;
}
int TranslateASPI32Address(aspi::DWORD*, aspi::DWORD*) {
    return 0;
}
int AspiCanSendVendorCommands() {
    return static_cast<int>(FromEnvironment("FAKE_ASPI_VENDOR", 1));
}
#endif
}
