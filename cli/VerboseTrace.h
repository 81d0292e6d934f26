// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "drive/RequestTrace.h"

// -v: each SCSI request on standard error as sg3_utils' tools show it with -v, its command
// block, then how it ended and the sense the drive sent.
class VerboseTrace final : public RequestTrace {
  public:
    void RequestEnded(const aspi::SRB_ExecSCSICmd& request, const DriveAnswer& answer) override;
};
