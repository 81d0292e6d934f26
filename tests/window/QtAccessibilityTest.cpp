// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader gets of the window through Qt's accessibility interface: each field named
// by the label beside it, and the drive, the firmware and the progress readable.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

#include "platform/framework/qt/QtPlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/window/LoadedFirmware.h"
#include "ui/FirmwareDlg.h"

using nlohmann::json;

namespace {

struct Read {
    QAccessible::Role role;
    QString name;
    QString value;
    std::vector<QString> labelledBy;  // the names of its labels
};

// Every element of the window's accessible tree, as a screen reader walks it.
void Walk(QAccessibleInterface* element, std::vector<Read>& seen) {
    Read read{
        element->role(), element->text(QAccessible::Name), element->text(QAccessible::Value), {}};
    for (const auto& [label, relation] : element->relations(QAccessible::Label)) {
        read.labelledBy.push_back(label->text(QAccessible::Name));
    }
    if (QAccessibleValueInterface* value = element->valueInterface()) {
        read.value = value->currentValue().toString();
    }
    seen.push_back(read);
    for (int i = 0; i < element->childCount(); ++i) {
        Walk(element->child(i), seen);
    }
}

const Read* Find(const std::vector<Read>& seen, QAccessible::Role role, const QString& name) {
    for (const Read& read : seen) {
        if (read.role == role && read.name == name) {
            return &read;
        }
    }
    return nullptr;
}

}  // namespace

TEST(QtAccessibility, NamesEachFieldByItsLabelAndReadsDriveFirmwareAndProgress) {
    EmulatedDrives drives(
        json::array({{{"devices", {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true)}}}}));
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    std::vector<Read> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible()) {
            return;
        }
        poll.stop();
        LoadTestFirmware(dlg.firmwareImage, "TEST MODEL", "T001");
        dlg.SetFileNameText("/tmp/fw.cvt");
        dlg.OnDriveSelected();
        dlg.progressBar.SetRange(0, 64);
        dlg.progressBar.SetPos(16);
        Walk(QAccessible::queryAccessibleInterface(window), seen);
        window->reject();
    });
    poll.start(10);
    dlg.DoModal();

    // On Linux Qt names a list by its selected item and gives its label as a relation.
    const QString label = "<0:0:0> - BENQ    DVD DD DW1640    [BSRB]";
    const Read* list = Find(seen, QAccessible::ComboBox, label);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->value, label);
    EXPECT_EQ(list->labelledBy, std::vector<QString>{"Drive:"});
    const Read* file = Find(seen, QAccessible::EditableText, "Filename:");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->value, "/tmp/fw.cvt");
    EXPECT_EQ(file->labelledBy, std::vector<QString>{"Filename:"});
    // The texts the program sets are read as themselves, with the label beside them.
    for (const auto& [text, label] :
         std::vector<std::pair<QString, QString>>{{"BENQ    DVD DD DW1640   ", "Drive:"},
                                                  {"BSRB", "Version:"},
                                                  {"TEST MODEL", "Drive:"},
                                                  {"T001", "Version:"}}) {
        SCOPED_TRACE(text.toStdString());
        const Read* shown = Find(seen, QAccessible::StaticText, text);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->labelledBy, std::vector<QString>{label});
    }
    const auto bar = std::find_if(seen.begin(), seen.end(),
                                  [](const Read& r) { return r.role == QAccessible::ProgressBar; });
    ASSERT_NE(bar, seen.end());
    EXPECT_EQ(bar->value, "16");
    for (const char* button : {"Open firmware...", "Flash", "Exit"}) {
        EXPECT_NE(Find(seen, QAccessible::Button, button), nullptr) << button;
    }
}
