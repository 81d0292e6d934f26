// SPDX-License-Identifier: GPL-3.0-or-later
// The closed drive list shows a drive's whole label in whatever font stands in for the layout's
// Tahoma: Wine's Tahoma, DejaVu Sans Condensed where Tahoma is missing, or a wider font.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <array>
#include <string>

#include "platform/framework/Dialog.h"
#include "platform/framework/qt/QtDialogWindow.h"
#include "platform/framework/qt/QtPlatform.h"

namespace {

using namespace framework;

constexpr int listId = 1002;
// The drive list of layout 102.
constexpr std::array<ControlTemplate, 1> listOnly{
    {{listId, ControlKind::ComboBox, "", {39, 7, 169, 81}, CBS_DROPDOWNLIST | WS_TABSTOP, 0}}};

// The widths of the text field the closed box draws its item in, and of the item in the box's
// font.
struct Fit {
    int room;
    int label;
};

Fit Measure(const char* family, const std::string& label) {
    const DialogTemplate layout{102,    "Morvellan", {0, 0, 215, 198}, WS_POPUP | WS_CAPTION, 0,
                                family, 8,           listOnly};
    QtPlatform platform;
    CDialog dialog(platform, layout);
    QtDialogWindow window(platform, dialog, nullptr);
    window.ComboInsertString(listId, 0, label);
    window.ComboSetCurSel(listId, 0);
    auto* combo = window.findChild<QComboBox*>();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    return Fit{field.width() - 2, combo->fontMetrics().horizontalAdvance(combo->currentText())};
}

}  // namespace

TEST(QtDriveList, TheClosedListShowsTheWholeLabelInAnyStandInFont) {
    const std::string labels[] = {"<0:0:0> - BENQ    EMULATED DW1670  [BSLB]",
                                  "<255:15:7> - HL-DT-STDVDRAM GSA-4167B[DL11]",
                                  "<0:1:0> - PLEXTOR DVDR   PX-760A  1.07"};
    // TAHOMA is the layout's own: Wine's file, or DejaVu Sans Condensed without it.
    for (const char* family :
         {"TAHOMA", "DejaVu Sans Condensed", "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}) {
        for (const std::string& label : labels) {
            SCOPED_TRACE(std::string(family) + ": " + label);
            const Fit fit = Measure(family, label);
            EXPECT_GT(fit.room, 0);
            EXPECT_LE(fit.label, fit.room);
        }
    }
}
