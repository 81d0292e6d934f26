// SPDX-License-Identifier: GPL-3.0-or-later
// Where the message boxes of the window's start come up: the window is not on screen yet, so
// they must be centred on the screen, not on the corner where the hidden window sits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <vector>

#include "platform/framework/qt/QtPlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "ui/FirmwareDlg.h"

using nlohmann::json;

namespace {

// Where each message box that opens sits relative to its screen's centre; each is answered
// with Esc (No, or OK) as soon as it is seen.
class BoxWatcher {
  public:
    BoxWatcher() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            const QPoint offset =
                box->frameGeometry().center() - box->screen()->availableGeometry().center();
            offsets.push_back(offset.manhattanLength());
            titles.push_back(box->windowTitle());
            box->done(QMessageBox::No);
        });
        poll.start(10);
    }

    std::vector<int> offsets;
    std::vector<QString> titles;

  private:
    QTimer poll;
};

}  // namespace

TEST(QtBoxPlacement, BoxesBeforeTheWindowShowsAreCentredOnTheScreen) {
    EmulatedDrives drives(json::array());
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);

    BoxWatcher boxes;
    const int result = dlg.DoModal();  // No to the warning ends the run after the scan

    EXPECT_EQ(result, framework::IDOK);
    ASSERT_FALSE(boxes.titles.empty());
    EXPECT_EQ(boxes.titles[0], "Read carefully before proceeding!");
    for (std::size_t i = 0; i < boxes.offsets.size(); ++i) {
        EXPECT_LE(boxes.offsets[i], 4) << boxes.titles[i].toStdString();
    }
}
