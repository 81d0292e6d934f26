// SPDX-License-Identifier: GPL-3.0-or-later
// The built libwnaspi32.so through its entry points, for what needs no device: requests that end
// before they reach one, and the buffer calls.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "drive/Aspi.h"
#include "platform/winapi/Event.h"

namespace {

// Opens the built library with dlopen and works it through three function pointers looked up by
// name, so the tests go through its exported entry points and not its sources. The library is
// opened before each test and closed after it, so the pointers are good only inside a test body. A
// refused request gives its status twice, as the return value and in the request block, while
// buffers are taken and given back through one descriptor block.
class LinuxLibrary : public testing::Test {
  protected:
    void SetUp() override {
        library = dlopen(WNASPI32_LINUX_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        send = reinterpret_cast<aspi::SendASPI32CommandFn>(dlsym(library, "SendASPI32Command"));
        getBuffer = reinterpret_cast<aspi::GetASPI32BufferFn>(dlsym(library, "GetASPI32Buffer"));
        freeBuffer = reinterpret_cast<aspi::FreeASPI32BufferFn>(dlsym(library, "FreeASPI32Buffer"));
        // A fatal failure here keeps gtest from running the test body, so no test calls through a
        // null pointer.
        ASSERT_NE(send, nullptr);
        ASSERT_NE(getBuffer, nullptr);
        ASSERT_NE(freeBuffer, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, and then there may be no library to close.
        if (library != nullptr) {
            dlclose(library);
        }
    }

    void* library = nullptr;
    aspi::SendASPI32CommandFn send = nullptr;
    aspi::GetASPI32BufferFn getBuffer = nullptr;
    aspi::FreeASPI32BufferFn freeBuffer = nullptr;
};

}  // namespace

// No machine has 255 adapters, so adapter 255 is never one.
TEST_F(LinuxLibrary, RequestsToNoAdapterEndAtOnceAndStillSetTheEvent) {
    winapi::HANDLE event = winapi::CreateEventA();
    ASSERT_NE(event, nullptr);
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = 255;
    srb.SRB_Flags = aspi::SRB_EVENT_NOTIFY;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = 6;
    srb.SRB_PostProc = event;
    EXPECT_EQ(send(&srb), aspi::SS_INVALID_HA);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_INVALID_HA);
    // Returns only if the refused request set the event; otherwise the test hangs here.
    EXPECT_EQ(winapi::WaitForSingleObject(event, winapi::INFINITE), winapi::WAIT_OBJECT_0);
    winapi::CloseHandle(event);

    aspi::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
    inquiry.SRB_HaId = 255;
    EXPECT_EQ(send(&inquiry), aspi::SS_INVALID_HA);
    EXPECT_EQ(inquiry.SRB_Status, aspi::SS_INVALID_HA);

    aspi::SRB_GDEVBlock query{};
    query.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    query.SRB_HaId = 255;
    EXPECT_EQ(send(&query), aspi::SS_INVALID_HA);
    EXPECT_EQ(query.SRB_Status, aspi::SS_INVALID_HA);
}

TEST_F(LinuxLibrary, UnknownCommandsAndNoBlockAreRefused) {
    aspi::SRB_Header header{};
    header.SRB_Cmd = 0x07;
    EXPECT_EQ(send(&header), aspi::SS_INVALID_CMD);
    EXPECT_EQ(header.SRB_Status, aspi::SS_INVALID_CMD);
    // Without a block there is nowhere to store a status, so only the return value tells.
    EXPECT_EQ(send(nullptr), aspi::SS_ERR);
}

TEST_F(LinuxLibrary, BuffersAreZeroedPageAlignedAndFreedOnce) {
    aspi::ASPI32BUFF buffer{};
    buffer.AB_BufLen = 70000;
    buffer.AB_ZeroFill = 1;
    ASSERT_EQ(getBuffer(&buffer), 1);
    ASSERT_NE(buffer.AB_BufPointer, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.AB_BufPointer) % 4096, 0u);
    // A step below 4096 samples every page; the last sample is at 69790, in the page from 69632.
    for (std::uint32_t i = 0; i < buffer.AB_BufLen; i += 997) {
        ASSERT_EQ(buffer.AB_BufPointer[i], 0) << i;
    }
    buffer.AB_BufPointer[buffer.AB_BufLen - 1] = 0x5A;  // the whole length is usable
    EXPECT_EQ(freeBuffer(&buffer), 1);
    EXPECT_EQ(buffer.AB_BufPointer, nullptr);
    EXPECT_EQ(freeBuffer(&buffer), 0);

    // A length of zero is refused like a missing descriptor.
    aspi::ASPI32BUFF empty{};
    EXPECT_EQ(getBuffer(&empty), 0);
    EXPECT_EQ(getBuffer(nullptr), 0);
}
