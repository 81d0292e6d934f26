// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Wayland (run under weston by tests/e2e/wayland-window): its own caption bar shows
// the whole caption and offers nothing but Close, where Qt's decoration would cut the caption and
// offer Maximize on a window that cannot grow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "platform/framework/qt/QtPlatform.h"
#include "platform/framework/qt/TitleBar.h"
#include "ui/FirmwareDlg.h"

TEST(WaylandWindow, ItsCaptionBarShowsTheWholeCaptionAndOnlyClose) {
    ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland"))
        << QGuiApplication::platformName().toStdString();
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible() || !window->windowHandle()->isExposed()) {
            return;
        }
        poll.stop();
        seen = true;
        // No decoration of Qt's around the window: no Maximize, no cut caption.
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(window->windowHandle()->frameMargins(), QMargins());
        auto* bar = window->findChild<framework::TitleBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->width(), window->width());
        auto* caption = bar->findChild<QLabel*>();
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), "Morvellan v0.7.2 [by Tavrin]");
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()),
                  caption->contentsRect().width());
        const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), 1);
        // The controls sit below the bar, the layout's size.
        EXPECT_EQ(window->height() - bar->height(), 322);
        buttons.front()->click();  // Close: the run ends as with the close box
    });
    poll.start(10);
    EXPECT_EQ(dlg.DoModal(), framework::IDCANCEL);
    EXPECT_TRUE(seen);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
