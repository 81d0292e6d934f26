// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Resource and control ids of the program.
constexpr int IDR_MAINFRAME = 128;  // the application icon
constexpr int IDD_FIRMWARE_DIALOG = 102;

constexpr int IDC_OPEN_FIRMWARE = 1000;
constexpr int IDC_FILE_NAME = 1001;
constexpr int IDC_DRIVE_LIST = 1002;
constexpr int IDC_FLASH = 1003;
constexpr int IDC_PROGRESS = 1004;
constexpr int IDC_EXIT = 1005;
constexpr int IDC_IMAGE_MODEL = 1006;
constexpr int IDC_IMAGE_VERSION = 1007;
constexpr int IDC_DRIVE_NAME = 1008;
constexpr int IDC_DRIVE_VERSION = 1009;
