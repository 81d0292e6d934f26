// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace framework {

// A dialog layout as data: the window and its controls in template order, which is also the
// keyboard tab order of the controls that are tab stops. Positions and sizes are dialog units.

enum class ControlKind { PushButton, Edit, ComboBox, Static, GroupBox, ProgressBar };

// Style bits, with the values the layout format gives them.
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t DS_MODALFRAME = 0x0080;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr std::uint32_t SS_LEFT = 0x0000;
constexpr std::uint32_t SS_CENTERIMAGE = 0x0200;  // a one-line text centred vertically
constexpr std::uint32_t BS_CENTER = 0x0300;       // a group box caption centred
constexpr std::uint32_t PBS_SMOOTH = 0x0001;
constexpr std::uint32_t WS_EX_STATICEDGE = 0x00020000;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

// The id of a control the program never addresses.
constexpr int IDC_STATIC = -1;

struct DlgRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string_view text;
    DlgRect rect;
    std::uint32_t style;
    std::uint32_t exStyle;
};

struct DialogTemplate {
    int id;
    std::string_view caption;
    DlgRect rect;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::string_view fontName;
    int pointSize;
    std::span<const ControlTemplate> controls;

    // The text without an id to the left of a field (an edit, a list, a progress bar, a text
    // the program sets) on the field's line: the field's label. The nearest one; none when there
    // is no such text.
    const ControlTemplate* LabelBeside(const ControlTemplate& field) const {
        const bool isField = field.id != IDC_STATIC && field.kind != ControlKind::PushButton &&
                             field.kind != ControlKind::GroupBox;
        const ControlTemplate* label = nullptr;
        for (const ControlTemplate& control : controls) {
            const int middle = control.rect.y + control.rect.cy / 2;
            if (isField && control.id == IDC_STATIC && control.kind == ControlKind::Static &&
                control.rect.x + control.rect.cx <= field.rect.x && middle >= field.rect.y &&
                middle < field.rect.y + field.rect.cy &&
                (label == nullptr || control.rect.x > label->rect.x)) {
                label = &control;
            }
        }
        return label;
    }

    const ControlTemplate* Find(int controlId) const {
        for (const ControlTemplate& control : controls) {
            if (control.id == controlId && controlId != IDC_STATIC) {
                return &control;
            }
        }
        return nullptr;
    }
};

}  // namespace framework
