// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "drive/Aspi.h"
#include "drive/DriveAnswer.h"

// Told of every SCSI request the drive access sends, once it has ended: for a verbose mode
// that shows what went to the drives. It may not send requests of its own.
class RequestTrace {
  public:
    virtual ~RequestTrace() = default;
    virtual void RequestEnded(const aspi::SRB_ExecSCSICmd& request, const DriveAnswer& answer) = 0;
};
