// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt open-file dialog: which files its filter offers, and what it answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/qt/QtDialogWindow.h"
#include "platform/framework/qt/QtPlatform.h"
#include "tests/support/TempDir.h"
#include "ui/FirmwareDlg.h"

namespace {

constexpr unsigned openOptions = framework::OFN_HIDEREADONLY | framework::OFN_FILEMUSTEXIST;

// The names the dialog lists in the folder it shows, once it has read the folder.
std::vector<std::string> ListedNames(QFileDialog& chooser) {
    auto* model = chooser.findChild<QFileSystemModel*>();
    if (model == nullptr) {
        return {};
    }
    const QModelIndex folder = model->index(chooser.directory().absolutePath());
    std::vector<std::string> names;
    names.reserve(model->rowCount(folder));
    for (int row = 0; row < model->rowCount(folder); ++row) {
        names.push_back(model->index(row, 0, folder).data().toString().toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Opens the dialog on folder, hands it to act once it lists `expected` files (or after about
// five seconds), and returns what the dialog answered. On a loaded machine an answer can come
// before the dialog takes it, so act is repeated until the dialog closes; after about twenty
// seconds the dialog is cancelled and the test fails rather than hangs.
std::optional<framework::ChosenFile> RunFileDialog(
    const std::string& folder, std::size_t expected,
    const std::function<void(QFileDialog&, const std::vector<std::string>&)>& act) {
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    framework::QtDialogWindow window(platform, dlg, nullptr);
    // The dialog opens on the current folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder));

    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        // Found among the top-level windows: the offscreen platform may not have made the
        // dialog the active modal window yet.
        QFileDialog* chooser = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* candidate = qobject_cast<QFileDialog*>(widget);
            if (candidate != nullptr && candidate->isVisible()) {
                chooser = candidate;
            }
        }
        if (chooser == nullptr) {
            return;
        }
        if (ticks > 2000) {
            poll.stop();
            ADD_FAILURE() << "the file dialog did not take the answer";
            chooser->reject();
            return;
        }
        const std::vector<std::string> names = ListedNames(*chooser);
        if (names.size() >= expected || ticks > 500) {
            act(*chooser, names);
        }
    });
    poll.start(10);
    std::optional<framework::ChosenFile> chosen =
        window.OpenFileDialog("Open Firmware", "Firmware File (*.exe *.cvt)", openOptions);
    QDir::setCurrent(before);
    return chosen;
}

}  // namespace

TEST(QtFileDialog, OffersExeAndCvtFilesInEitherLetterCaseAndAnswersThePathAndExtension) {
    TempDir folder;
    for (const char* name : {"FW.EXE", "Update.Cvt", "bsrb.exe", "notes.txt", "bsrb.exe.bak"}) {
        folder.Write(name, "x");
    }

    std::vector<std::string> listed;
    std::string title;
    QStringList filters;
    QString shownFilter;
    bool forcedQtDialog = true;
    const std::optional<framework::ChosenFile> chosen =
        RunFileDialog(folder.Path(), 3, [&](QFileDialog& chooser, const auto& names) {
            listed = names;
            title = chooser.windowTitle().toStdString();
            filters = chooser.nameFilters();
            forcedQtDialog = chooser.testOption(QFileDialog::DontUseNativeDialog);
            if (auto* types = chooser.findChild<QComboBox*>("fileTypeCombo")) {
                shownFilter = types->currentText();
            }
            // Typed into the name field as a person would: selectFile() leaves the field alone
            // once it has the focus, which on a loaded machine can come first.
            auto* name = chooser.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText("FW.EXE");
            static_cast<QDialog&>(chooser).accept();  // the Open button
        });

    EXPECT_EQ(title, "Open Firmware");
    // The desktop's dialog is used where there is one (here there is none, so Qt's comes); it
    // is handed patterns that match either letter case themselves, and shows the description.
    EXPECT_FALSE(forcedQtDialog);
    EXPECT_EQ(filters, QStringList{"Firmware File (*.exe *.cvt) (*.[eE][xX][eE] *.[cC][vV][tT])"});
    EXPECT_EQ(shownFilter, "Firmware File (*.exe *.cvt)");
    EXPECT_EQ(listed, (std::vector<std::string>{"FW.EXE", "Update.Cvt", "bsrb.exe"}));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, folder.File("FW.EXE"));
    EXPECT_EQ(chosen->extension, "EXE");
}

TEST(QtFileDialog, AnswersNothingWhenCancelled) {
    TempDir folder;
    folder.Write("bsrb.cvt", "x");
    const std::optional<framework::ChosenFile> chosen = RunFileDialog(
        folder.Path(), 1, [](QFileDialog& chooser, const auto&) { chooser.reject(); });
    EXPECT_FALSE(chosen.has_value());
}
