// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/emulator/EmulatorHarness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/winapi/Event.h"

namespace emulator_test {

// Gives the tests a loaded emulator library and request blocks ready to send to it.
// EmulatorLibrary sets the environment variable, loads the library and makes the first support
// info call under CaptureStderr, which keeps the load messages. A ScsiCommand owns the buffer and
// the event its block points to, so it must live until a pending request has ended. The
// environment and descriptor 2 belong to the whole process, so libraries are to be loaded from one
// thread at a time.
std::string CaptureStderr(const std::function<void()>& body) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    body();
    // Flushed while descriptor 2 still leads to the file; later, buffered text would go to the
    // real standard error.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(capture);
    return text;
}

EmulatorLibrary::EmulatorLibrary(const std::filesystem::path& config) {
    if (config.empty()) {
        ::unsetenv("MORVELLAN_EMULATOR");
    } else {
        ::setenv("MORVELLAN_EMULATOR", config.c_str(), 1);
    }
    handle = ::dlopen(EMULATOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("cannot load the emulator: ") + ::dlerror());
    }
    auto supportInfoFn =
        reinterpret_cast<aspi::GetASPI32SupportInfoFn>(Symbol("GetASPI32SupportInfo"));
    send = reinterpret_cast<aspi::SendASPI32CommandFn>(Symbol("SendASPI32Command"));
    if (supportInfoFn == nullptr || send == nullptr) {
        throw std::runtime_error("the emulator lacks its entry points");
    }
    loadMessages = CaptureStderr([&] { supportInfo = supportInfoFn(); });
}

EmulatorLibrary::~EmulatorLibrary() {
    Close();
}

void* EmulatorLibrary::Symbol(const char* name) const {
    return ::dlsym(handle, name);
}

void EmulatorLibrary::Close() {
    if (handle != nullptr) {
        ::dlclose(handle);
        // Makes a second Close, such as the destructor's after a test's own, do nothing.
        handle = nullptr;
    }
}

bool EmulatorLibrary::IsLoaded() {
    // RTLD_NOLOAD yields a handle only if the library is still resident, but that handle counts as
    // a reference and must be closed again.
    void* again = ::dlopen(EMULATOR_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (again != nullptr) {
        ::dlclose(again);
    }
    return again != nullptr;
}

ScsiCommand::ScsiCommand(aspi::BYTE target, aspi::BYTE flags, const std::vector<aspi::BYTE>& cdb,
                         aspi::BYTE cdbLength, std::uint32_t bufferLength)
    : buffer(bufferLength, 0xAA), event(winapi::CreateEventA()) {
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_Target = target;
    srb.SRB_Flags = flags;
    srb.SRB_BufLen = bufferLength;
    srb.SRB_BufPointer = bufferLength > 0 ? buffer.data() : nullptr;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = cdbLength;
    srb.SRB_PostProc = event;
    // Copies without a bound: cdb may be no longer than CDBByte.
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
}

ScsiCommand::~ScsiCommand() {
    winapi::CloseHandle(event);
}

aspi::BYTE ScsiCommand::Run(const EmulatorLibrary& library) {
    // The event stays set after an earlier run, and must be cleared before sending, since the
    // request may complete before Send returns.
    winapi::ResetEvent(event);
    if (library.Send(&srb) == aspi::SS_PENDING) {
        return Wait();
    }
    return srb.SRB_Status;
}

aspi::BYTE ScsiCommand::Wait() {
    winapi::WaitForSingleObject(event, winapi::INFINITE);
    return srb.SRB_Status;
}

bool ScsiCommand::EventSet() const {
    auto* e = static_cast<winapi::ManualResetEvent*>(event);
    // Read atomically because the library may set the event from another thread.
    return std::atomic_ref<std::uint32_t>(e->state).load() == winapi::ManualResetEvent::Set;
}

aspi::SRB_HAInquiry HaInquiry(aspi::BYTE adapter) {
    aspi::SRB_HAInquiry srb{};
    srb.SRB_Cmd = aspi::SC_HA_INQUIRY;
    srb.SRB_HaId = adapter;
    return srb;
}

aspi::SRB_GDEVBlock DevType(aspi::BYTE adapter, aspi::BYTE target, aspi::BYTE lun) {
    aspi::SRB_GDEVBlock srb{};
    srb.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    srb.SRB_HaId = adapter;
    srb.SRB_Flags = aspi::SRB_EVENT_NOTIFY;
    srb.SRB_Target = target;
    srb.SRB_Lun = lun;
    return srb;
}

const std::vector<aspi::BYTE>& InquiryCdb() {
    static const std::vector<aspi::BYTE> cdb{0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    return cdb;
}

}  // namespace emulator_test
