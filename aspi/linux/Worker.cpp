// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/Worker.h"

#include <pthread.h>
#include <signal.h>

#include "aspi/linux/ScsiCommand.h"
#include "aspi/linux/SrbStatus.h"
#include "platform/winapi/Event.h"

namespace aspilinux {

Worker::Worker(DeviceNodes& nodes) : openNodes(nodes), thread([this] { Run(); }) {}

Worker::~Worker() {
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return !job; });
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void Worker::Submit(aspi::SRB_ExecSCSICmd& srb, int direction, const ScsiAddress& address,
                    NodeChoices nodes, unsigned limitSeconds) {
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return !job; });
        // Without SRB_EVENT_NOTIFY the caller polls the status and SRB_PostProc is no event.
        void* event = (srb.SRB_Flags & aspi::SRB_EVENT_NOTIFY) != 0 ? srb.SRB_PostProc : nullptr;
        // A caller that did not wait for the last request may have reset the event before the
        // worker set it for that one; reset it again so this wait ends on this request.
        winapi::ResetEvent(event);
        StoreStatus(srb.SRB_Status, aspi::SS_PENDING);
        job = Job{&srb, direction, address, std::move(nodes), limitSeconds, event};
    }
    changed.notify_all();
}

void Worker::Run() {
    // Signals go to the program's own threads: one arriving here would orphan a request the
    // drive is still carrying out.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return job || stopping; });
        if (!job) {
            return;
        }
        Job current = *job;
        guard.unlock();
        const aspi::BYTE status =
            RunScsiCommand(*current.srb, current.direction, current.address, current.nodes,
                           current.limitSeconds, false, openNodes);
        // The event first, the final status last: a caller that sees the final status may free
        // the block and the event at once, so the worker must be done with both by then.
        winapi::SetEvent(current.event);
        StoreStatus(current.srb->SRB_Status, status);
        guard.lock();
        job.reset();
        changed.notify_all();
    }
}

}  // namespace aspilinux
