// SPDX-License-Identifier: GPL-3.0-or-later
// The completion event as the ASPI libraries set it from their own thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/winapi/Event.h"

namespace {

// The waiter closes the event the moment it sees it set, while the setting thread may still be
// inside SetEvent; what the setter wrote before setting is seen. Under the sanitizers a touch of
// the closed event would show here.
TEST(CompletionEvent, AWaiterMayCloseTheEventAsSoonAsItIsSet) {
    for (int round = 0; round < 2000; ++round) {
        winapi::HANDLE event = winapi::CreateEventA();
        ASSERT_NE(event, nullptr);
        int written = 0;
        std::thread setter([&written, event, round] {
            written = round + 1;
            winapi::SetEvent(event);
        });
        ASSERT_EQ(winapi::WaitForSingleObject(event, winapi::INFINITE), winapi::WAIT_OBJECT_0);
        EXPECT_EQ(written, round + 1);
        winapi::CloseHandle(event);
        setter.join();
    }
}

// A set event stays set for every wait until it is reset; a reset one keeps a wait going, here
// until the pump, which the wait calls while it lasts, sets it.
TEST(CompletionEvent, StaysSetUntilResetAndPumpsWhileWaiting) {
    winapi::HANDLE event = winapi::CreateEventA();
    ASSERT_NE(event, nullptr);
    winapi::SetEvent(event);
    EXPECT_EQ(winapi::WaitForSingleObject(event, winapi::INFINITE), winapi::WAIT_OBJECT_0);
    EXPECT_EQ(winapi::WaitForSingleObject(event, winapi::INFINITE), winapi::WAIT_OBJECT_0);

    winapi::ResetEvent(event);
    int pumped = 0;
    winapi::SetWaitPump([&pumped, event] {
        if (++pumped == 3) {
            winapi::SetEvent(event);
        }
    });
    EXPECT_EQ(winapi::WaitForSingleObject(event, winapi::INFINITE), winapi::WAIT_OBJECT_0);
    winapi::SetWaitPump(nullptr);
    EXPECT_EQ(pumped, 3);
    winapi::CloseHandle(event);
}

TEST(CompletionEvent, NoEventIsRefused) {
    EXPECT_FALSE(winapi::SetEvent(nullptr));
    EXPECT_FALSE(winapi::ResetEvent(nullptr));
    EXPECT_EQ(winapi::WaitForSingleObject(nullptr, winapi::INFINITE), winapi::WAIT_FAILED);
}

}  // namespace
