// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/resources/FirmwareDialogLayout.h"

#include <array>

#include "ui/resources/Resource.h"

using namespace framework;

namespace {

// Each entry gives id, kind, text, rectangle (left, top, width, height), style and extended style.
// The two information groups share one arrangement 45 units apart: frames at 72 and 117, names at
// 85 and 130, versions at 97 and 142, so move a group's entries together. Labels and frames share
// IDC_STATIC, so that id can't single one out. The array size must follow the entries: too many
// won't compile, too few leave a blank control at the end.
constexpr std::array<ControlTemplate, 18> controls{{
    {IDC_OPEN_FIRMWARE,
     ControlKind::PushButton,
     "Open firmware...",
     {39, 47, 65, 14},
     WS_TABSTOP,
     0},
    {IDC_FILE_NAME,
     ControlKind::Edit,
     "",
     {39, 27, 169, 14},
     WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
     0},
    // The height takes in the dropped-down list.
    {IDC_DRIVE_LIST, ControlKind::ComboBox, "", {39, 7, 169, 81}, CBS_DROPDOWNLIST | WS_TABSTOP, 0},
    {IDC_STATIC, ControlKind::Static, "Drive:", {7, 7, 32, 12}, SS_CENTERIMAGE, 0},
    {IDC_FLASH, ControlKind::PushButton, "Flash", {66, 164, 37, 14}, WS_TABSTOP, WS_EX_STATICEDGE},
    {IDC_PROGRESS, ControlKind::ProgressBar, "Progress1", {7, 183, 201, 9}, PBS_SMOOTH, 0},
    {IDC_STATIC, ControlKind::Static, "Filename:", {7, 27, 32, 14}, SS_CENTERIMAGE, 0},
    {IDC_IMAGE_MODEL, ControlKind::Static, "", {44, 130, 158, 8}, SS_LEFT, 0},
    {IDC_IMAGE_VERSION, ControlKind::Static, "", {44, 142, 158, 8}, SS_LEFT, 0},
    {IDC_STATIC, ControlKind::Static, "Drive:", {12, 130, 27, 8}, SS_CENTERIMAGE, 0},
    {IDC_STATIC,
     ControlKind::GroupBox,
     "Loaded firmware information",
     {7, 117, 201, 40},
     BS_CENTER,
     0},
    {IDC_STATIC, ControlKind::Static, "Version:", {12, 142, 27, 8}, SS_CENTERIMAGE, 0},
    {IDC_EXIT, ControlKind::PushButton, "Exit", {112, 164, 37, 14}, WS_TABSTOP, WS_EX_STATICEDGE},
    {IDC_DRIVE_NAME, ControlKind::Static, "", {44, 85, 158, 8}, SS_LEFT, 0},
    {IDC_DRIVE_VERSION, ControlKind::Static, "", {44, 97, 158, 8}, SS_LEFT, 0},
    {IDC_STATIC, ControlKind::Static, "Drive:", {12, 85, 27, 8}, SS_CENTERIMAGE, 0},
    {IDC_STATIC,
     ControlKind::GroupBox,
     "Selected drive information",
     {7, 72, 201, 40},
     BS_CENTER,
     0},
    {IDC_STATIC, ControlKind::Static, "Version:", {12, 97, 27, 8}, SS_CENTERIMAGE, 0},
}};

// Width 215 leaves 7 units beside the widest controls, which run from 7 to 208, and centres the
// Flash and Exit pair, which spans 66 to 149. Being constexpr, it needs controls defined above it.
constexpr DialogTemplate layout{
    IDD_FIRMWARE_DIALOG,
    "Morvellan",
    {0, 0, 215, 198},
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    WS_EX_APPWINDOW,
    "TAHOMA",
    8,
    controls,
};

}  // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run.
const DialogTemplate& FirmwareDialogLayout() {
    return layout;
}
