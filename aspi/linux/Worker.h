// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aspi/linux/DeviceNodes.h"
#include "drive/Aspi.h"

namespace aspilinux {

// The library's own thread, which carries SCSI requests to the drives one at a time so that the
// caller's thread is free while a drive works.
class Worker {
  public:
    explicit Worker(DeviceNodes& nodes);
    // Waits for the request in hand, if any, and joins the thread.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Marks the request pending and hands it over. Once it is done, the worker sets the event in
    // SRB_PostProc (when SRB_EVENT_NOTIFY asks for it) and then writes the final status, its
    // last touch of anything the caller owns: a caller woken by the event reads the status until
    // it is final. Waits first until an earlier request is done. The request goes to the device
    // at address: its held node, or the first of nodes (in the order to try them) that opens.
    // The kernel gives the request at most limitSeconds.
    void Submit(aspi::SRB_ExecSCSICmd& srb, int direction, const ScsiAddress& address,
                NodeChoices nodes, unsigned limitSeconds);

  private:
    struct Job {
        aspi::SRB_ExecSCSICmd* srb;
        int direction;
        ScsiAddress address;
        NodeChoices nodes;
        unsigned limitSeconds;
        void* event;  // null when the caller polls
    };

    void Run();

    std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> job;
    bool stopping = false;
    DeviceNodes& openNodes;
    std::thread thread;
};

}  // namespace aspilinux
