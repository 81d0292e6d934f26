// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "drive/Aspi.h"
#include "drive/DriveAnswer.h"

// The standard name of a sense key, e.g. "Illegal Request".
std::string SenseKeyName(std::uint8_t key);
// The standard name of a common additional sense code and qualifier, e.g. "Invalid field in
// CDB"; empty for the others.
std::string AdditionalSenseName(std::uint8_t asc, std::uint8_t ascq);

// "sense key 0x5 (Illegal Request), ASC 0x24, ASCQ 0x00 (Invalid field in CDB)"
std::string SenseText(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

// "good", "check condition" and so on, for SRB_Status and SRB_TargStat.
std::string AspiStatusName(aspi::BYTE status);
std::string TargetStatusName(aspi::BYTE status);

// What the drive answered, in one line: its sense when it sent one, else the statuses.
std::string AnswerText(const DriveAnswer& answer);
