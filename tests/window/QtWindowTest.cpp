// SPDX-License-Identifier: GPL-3.0-or-later
// The real Qt window, off screen: layout 102 as widgets, and a window that will not close while
// a drive request waits.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/framework/qt/DialogFont.h"
#include "platform/framework/qt/DisplayText.h"
#include "platform/framework/qt/IconPixels.h"
#include "platform/framework/qt/QtPlatform.h"
#include "tests/support/EmulatedDrives.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/FlashCommands.h"
#include "tests/support/TempDir.h"
#include "tests/window/LoadedFirmware.h"
#include "texts/ResultMessage.h"
#include "ui/FirmwareDlg.h"
#include "ui/OpenFirmwareCommand.h"
#include "ui/resources/Resource.h"

using nlohmann::json;

namespace {

// Runs the window modally and calls inspect once it is on screen; inspect must end the run.
// The window's initialisation scans the drives first, and a slow drive keeps it from showing
// for a while, so keep looking until it is there.
int RunWindow(CFirmwareDlg& dlg, const std::function<void(QDialog&)>& inspect) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (window != nullptr && window->isVisible()) {
            poll.stop();
            inspect(*window);
        }
    });
    poll.start(10);
    return dlg.DoModal();
}

// The icons come a moment after the window is shown; lets that moment pass, within a bound.
bool EventsUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

std::map<int, QWidget*> ControlsById(QDialog& window) {
    std::map<int, QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        const QVariant id = child->property("controlId");
        if (id.isValid() && id.toInt() > 0) {
            controls[id.toInt()] = child;
        }
    }
    return controls;
}

// The sizes window managers draw a window's icon at; Qt hands the window manager every one.
const std::set<std::pair<int, int>> WindowIconSizes = {
    {16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};

// The pixels as the window manager is handed them, ARGB not premultiplied, leaving out the
// colour space a PNG names, which Qt does not hand on.
QByteArray WindowManagerPixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

std::set<std::pair<int, int>> SizesOf(const QIcon& icon) {
    std::set<std::pair<int, int>> sizes;
    for (const QSize& size : icon.availableSizes()) {
        sizes.insert({size.width(), size.height()});
    }
    return sizes;
}

json OneWriter() {
    return json::array({{{"devices", {Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true)}}}});
}

}  // namespace

TEST(QtWindow, BuildsLayout102InPixelsFromTheDialogFont) {
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    const int result = RunWindow(dlg, [&](QDialog& window) {
        // Tahoma 8 and its stand-in both give 6 x 13 base units at 96 dots per inch.
        const framework::DialogBaseUnits units = framework::MeasureBaseUnits(window.font());
        EXPECT_EQ(units.cx, 6);
        EXPECT_EQ(units.cy, 13);
        EXPECT_EQ(window.size(), QSize(323, 322));
        EXPECT_EQ(window.windowTitle(), "Morvellan v0.7.2 [by Tavrin]");
        EXPECT_TRUE(EventsUntil([&] { return !window.windowIcon().isNull(); }));

        std::map<int, QWidget*> controls = ControlsById(window);
        struct Expected {
            int id;
            const char* type;
            QString text;
            QRect geometry;  // the drop-down list's height is the closed box's own
        };
        const std::vector<Expected> expected = {
            {IDC_OPEN_FIRMWARE, "QPushButton", "Open firmware...", {59, 76, 98, 23}},
            {IDC_FILE_NAME, "QLineEdit", "", {59, 44, 254, 23}},
            {IDC_DRIVE_LIST,
             "QComboBox",
             "<0:0:0> - BENQ    DVD DD DW1640    [BSRB]",
             {59, 11, 254, 0}},
            {IDC_FLASH, "QPushButton", "Flash", {99, 267, 56, 23}},
            {IDC_PROGRESS, "QProgressBar", "", {11, 297, 302, 15}},
            {IDC_EXIT, "QPushButton", "Exit", {168, 267, 56, 23}},
            {IDC_IMAGE_MODEL, "QLabel", "", {66, 211, 237, 13}},
            {IDC_IMAGE_VERSION, "QLabel", "", {66, 231, 237, 13}},
            {IDC_DRIVE_NAME, "QLabel", "BENQ    DVD DD DW1640   ", {66, 138, 237, 13}},
            {IDC_DRIVE_VERSION, "QLabel", "BSRB", {66, 158, 237, 13}},
        };
        ASSERT_EQ(controls.size(), expected.size());
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.id);
            QWidget* widget = controls[e.id];
            ASSERT_NE(widget, nullptr);
            EXPECT_STREQ(widget->metaObject()->className(), e.type);
            QString text;
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                text = button->text();
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                text = edit->text();
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                text = combo->currentText();
            }
            EXPECT_EQ(text, e.text);
            QRect geometry = widget->geometry();
            if (e.id == IDC_DRIVE_LIST) {
                geometry.setHeight(0);
                EXPECT_LE(widget->geometry().bottom(), 44) << "the closed list overlaps the edit";
            }
            EXPECT_EQ(geometry, e.geometry);
        }
        EXPECT_FALSE(controls[IDC_FLASH]->isEnabled());
        EXPECT_TRUE(controls[IDC_EXIT]->isEnabled());
        for (int id : {IDC_OPEN_FIRMWARE, IDC_FLASH, IDC_EXIT}) {
            auto* button = qobject_cast<QPushButton*>(controls[id]);
            EXPECT_FALSE(button->isDefault() || button->autoDefault()) << id;
        }

        // The texts without an id, and that every text fits its control.
        std::vector<QString> labels;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (label->property("controlId").toInt() < 0) {
                labels.push_back(label->text());
            }
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << label->text().toStdString();
        }
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(labels, (std::vector<QString>{
                              "Drive:", "Drive:", "Drive:", "Filename:", "Version:", "Version:"}));
        std::vector<QString> groups;
        for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
            groups.push_back(group->title());
            EXPECT_EQ(group->alignment(), Qt::AlignHCenter);
            EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()), group->width());
        }
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(groups, (std::vector<QString>{"Loaded firmware information",
                                                "Selected drive information"}));
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width())
                << button->text().toStdString();
        }

        // The tab stops in template order, starting where the focus starts.
        std::vector<int> tabOrder;
        QWidget* widget = controls[IDC_OPEN_FIRMWARE];
        EXPECT_EQ(window.focusWidget(), widget);
        do {
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(&window)) {
                tabOrder.push_back(widget->property("controlId").toInt());
            }
            widget = widget->nextInFocusChain();
        } while (widget != controls[IDC_OPEN_FIRMWARE] && tabOrder.size() < 20);
        EXPECT_EQ(tabOrder, (std::vector<int>{IDC_OPEN_FIRMWARE, IDC_FILE_NAME, IDC_DRIVE_LIST,
                                              IDC_FLASH, IDC_EXIT}));

        qobject_cast<QPushButton*>(controls[IDC_EXIT])->click();
    });
    EXPECT_EQ(result, framework::IDOK);
}

// A window created while the application has an icon decodes all its sizes before it is mapped,
// which took a tenth of the window's start; so Qt learns of it only once a window is shown.
TEST(QtWindow, GivesQtTheApplicationIconOnlyOnceAWindowIsShown) {
    QApplication::setWindowIcon(QIcon());
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;
    platform.SetApplicationIcon(platform.LoadIcon(IDR_MAINFRAME));
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    RunWindow(dlg, [&](QDialog& window) {
        EXPECT_TRUE(EventsUntil([] { return !QApplication::windowIcon().isNull(); }));
        EXPECT_EQ(SizesOf(QApplication::windowIcon()), WindowIconSizes);
        window.reject();
    });
}

// The build's pixels of each size are those Qt makes of the PNG of that size.
TEST(QtWindow, IconShowsEachSizeAsItsPng) {
    framework::QtPlatform platform;
    const QIcon icon = platform.IconOf(platform.LoadIcon(IDR_MAINFRAME));
    ASSERT_EQ(SizesOf(icon), WindowIconSizes);
    for (const auto& [width, height] : WindowIconSizes) {
        const QString png = QStringLiteral(MORVELLAN_ICONS "/morvellan-%1.png").arg(width);
        const QPixmap pixmap = icon.pixmap(width, height);
        EXPECT_EQ(pixmap.size(), QSize(width, height));
        EXPECT_EQ(WindowManagerPixels(pixmap), WindowManagerPixels(QPixmap(png))) << width;
    }
}

TEST(QtWindow, IconPixelsThatDoNotAddUpAreNoImage) {
    QImage image(2, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 128));
    const QByteArray pixels = framework::IconPixelsOf(image);
    ASSERT_EQ(pixels.size(), 8 + 2 * 3 * 4);
    EXPECT_EQ(framework::ImageOfIconPixels(pixels), image.convertToFormat(QImage::Format_RGBA8888));

    QByteArray noWidth = pixels;
    noWidth[3] = 0;
    for (const QByteArray& bad : {pixels.left(7), pixels.chopped(1), pixels + '\0', noWidth}) {
        EXPECT_TRUE(framework::ImageOfIconPixels(bad).isNull()) << bad.size();
    }
}

TEST(QtWindow, RefusesToCloseWhileADriveRequestWaits) {
    json slowWriter = Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true);
    slowWriter["pendingMs"] = 200;
    EmulatedDrives drives(json::array({{{"devices", {slowWriter}}}}));
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    bool stillOpen = false;
    const int result = RunWindow(dlg, [&](QDialog& window) {
        LoadTestFirmware(dlg.firmwareImage, "DW1640", "BSRB");
        // Both arrive while the refresh waits for the drive's probes.
        QCoreApplication::postEvent(&window, new QCloseEvent);
        QCoreApplication::postEvent(
            &window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        auto* list = qobject_cast<QComboBox*>(ControlsById(window)[IDC_DRIVE_LIST]);
        emit list->activated(0);  // the user picks the drive again: two slow probes
        stillOpen = window.isVisible();
        EXPECT_TRUE(ControlsById(window)[IDC_FLASH]->isEnabled());
        qobject_cast<QPushButton*>(ControlsById(window)[IDC_EXIT])->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, framework::IDOK);
    EXPECT_EQ(drives.Probes(), (std::vector<std::string>{"0:fdf1", "0:fdf2", "0:fdf1", "0:fdf2"}));
}

// A search through a whole updater of 1 GiB without a marker (sparse: no disk space) takes
// longer than the wait's pump interval; should this machine be fast enough to search it within
// one, a 4 GiB one follows. Meanwhile the window is painted, and a close and a key that would end
// it are dropped, as during a drive request.
TEST(QtWindow, StaysPaintedAndIgnoresInputWhileALargeUpdaterLoads) {
    TempDir dir;
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    struct PaintCounter final : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    bool stillOpen = false;
    std::vector<Outcome> outcomes;
    const int result = RunWindow(dlg, [&](QDialog& window) {
        window.installEventFilter(&counter);
        for (const long long size : {1LL << 30, 0xFFFFFFFFLL}) {
            const std::string path = dir.Write("large.exe", std::string());
            ASSERT_EQ(::truncate(path.c_str(), size), 0);
            window.update();
            QCoreApplication::postEvent(&window, new QCloseEvent);
            QCoreApplication::postEvent(
                &window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            winapi::CFile file;
            ASSERT_TRUE(file.Open(path));
            outcomes.push_back(LoadWhileWindowWaits(dlg.firmwareImage, file, Container::Exe));
            if (counter.paints > 0) {
                break;
            }
        }
        window.removeEventFilter(&counter);
        stillOpen = window.isVisible();
        qobject_cast<QPushButton*>(ControlsById(window)[IDC_EXIT])->click();
    });
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.code, result::NoFirmware);
    }
    EXPECT_GT(counter.paints, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, framework::IDOK);
}

TEST(QtWindow, ClosesWithCancelWhenNoRequestWaits) {
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    const int result = RunWindow(
        dlg, [&](QDialog& window) { QCoreApplication::postEvent(&window, new QCloseEvent); });
    EXPECT_EQ(result, framework::IDCANCEL);
}

TEST(QtWindow, AnEmptyProgressRangeIsAStillBarNotABusyOne) {
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    RunWindow(dlg, [&](QDialog& window) {
        auto* bar = qobject_cast<QProgressBar*>(ControlsById(window)[IDC_PROGRESS]);
        ASSERT_NE(bar, nullptr);
        dlg.progressBar.SetRange(0, 0);  // the range of an image of no blocks
        EXPECT_LT(bar->minimum(), bar->maximum());
        EXPECT_EQ(bar->value(), bar->minimum());
        dlg.progressBar.SetRange(0, 64);
        dlg.progressBar.SetPos(3);
        EXPECT_EQ(bar->maximum(), 64);
        EXPECT_EQ(bar->value(), 3);
        window.reject();
    });
}

namespace {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool yesIsDefault = false;
    bool noIsDefault = false;
    QString detail;
    // What a label showing the detail shows: markup in it must stay text.
    QString detailShown;
};

QString DetailShown(QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (!box.informativeText().isEmpty() && label->text() == box.informativeText() &&
            label->isVisible()) {
            QTextDocument shown;
            if (label->textFormat() == Qt::PlainText) {
                shown.setPlainText(label->text());
            } else {
                shown.setHtml(label->text());
            }
            return shown.toPlainText();
        }
    }
    return {};
}

// Looks at the next message box that opens, then closes it with the given key.
void AnswerNextBox(SeenBox& seen, Qt::Key key) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, key] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        seen = {box->windowTitle(),
                box->text(),
                box->icon(),
                static_cast<int>(box->buttons().size()),
                box->defaultButton() == box->button(QMessageBox::Yes),
                box->defaultButton() == box->button(QMessageBox::No),
                box->informativeText(),
                DetailShown(*box)};
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
    poll->start(10);
}

}  // namespace

TEST(QtMessageBoxes, CaptionButtonsAndAnswers) {
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;

    // The application's box: OK only, the warning icon, the program file's name as caption.
    SeenBox seen;
    AnswerNextBox(seen, Qt::Key_Return);
    platform.AfxMessageBox("Old ASPI manager.");
    EXPECT_EQ(seen.title, "window_qt_tests");
    EXPECT_EQ(seen.text, "Old ASPI manager.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, 1);

    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;
    std::vector<int> answers;
    const int result = RunWindow(dlg, [&](QDialog& window) {
        auto& owner = dynamic_cast<framework::DialogWindow&>(window);
        // Yes and No with the question icon, Yes the default; Esc answers No.
        SeenBox question;
        AnswerNextBox(question, Qt::Key_Escape);
        answers.push_back(owner.MessageBox("Proceed?", std::string("A caption"),
                                           framework::MB_YESNO | framework::MB_ICONQUESTION, {}));
        EXPECT_EQ(question.title, "A caption");
        EXPECT_EQ(question.icon, QMessageBox::Question);
        EXPECT_EQ(question.buttons, 2);
        EXPECT_TRUE(question.yesIsDefault);
        EXPECT_EQ(question.detail, "");

        AnswerNextBox(question, Qt::Key_Return);
        answers.push_back(owner.MessageBox("Proceed?", std::string("A caption"),
                                           framework::MB_YESNO | framework::MB_ICONQUESTION, {}));

        // The second button the default: Enter answers No.
        SeenBox warning;
        AnswerNextBox(warning, Qt::Key_Return);
        answers.push_back(owner.MessageBox(
            "Risky?", std::string("A caption"),
            framework::MB_YESNO | framework::MB_ICONWARNING | framework::MB_DEFBUTTON2, {}));
        EXPECT_EQ(warning.icon, QMessageBox::Warning);
        EXPECT_TRUE(warning.noIsDefault);
        EXPECT_FALSE(warning.yesIsDefault);

        // No caption: the program's name, as for the outcome of a command. The detail comes
        // below the text, as text even where it looks like markup (a file's name may).
        SeenBox outcome;
        AnswerNextBox(outcome, Qt::Key_Return);
        answers.push_back(owner.MessageBox("Flash command failed.", std::nullopt, framework::MB_OK,
                                           "Open <b>x.cvt</b> again."));
        EXPECT_EQ(outcome.title, "window_qt_tests");
        EXPECT_EQ(outcome.text, "Flash command failed.");
        EXPECT_EQ(outcome.icon, QMessageBox::NoIcon);
        EXPECT_EQ(outcome.buttons, 1);
        EXPECT_EQ(outcome.detail, "Open <b>x.cvt</b> again.");
        EXPECT_EQ(outcome.detailShown, "Open <b>x.cvt</b> again.");
        owner.EndDialog(framework::IDOK);
    });
    EXPECT_EQ(result, framework::IDOK);
    EXPECT_EQ(answers, (std::vector<int>{framework::IDNO, framework::IDYES, framework::IDNO,
                                         framework::IDOK}));
}

TEST(QtWindow, NoToTheWarningEndsTheRunAfterTheScanWithoutShowingTheWindow) {
    EmulatedDrives drives(OneWriter());
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);

    SeenBox warning;
    AnswerNextBox(warning, Qt::Key_Escape);
    bool windowShown = false;
    const int result = RunWindow(dlg, [&](QDialog& window) {
        windowShown = true;
        window.reject();
    });
    EXPECT_EQ(warning.title, "Read carefully before proceeding!");
    EXPECT_EQ(result, framework::IDOK);
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(drives.Probes(), (std::vector<std::string>{"0:fdf1", "0:fdf2"}));
}

// The flash runs in the flasher; while the window waits for its reports it refuses to close and
// drops keys, as it does while a drive request waits, and shows the outcome after the last block.
TEST(QtWindow, RefusesToCloseWhileTheFlasherWrites) {
    json slowWriter = Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true);
    slowWriter["pendingMs"] = 100;
    EmulatedDrives drives(json::array({{{"devices", {slowWriter}}}}));
    TempDir state;
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + state.File("no-bus")).c_str(), 1);
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;
    dlg.flasherProgram = MORVELLAN_FLASHER;

    bool posted = false;
    bool windowStayed = false;
    QTimer whileFlashing;
    SeenBox warning;
    SeenBox outcome;
    const int result = RunWindow(dlg, [&](QDialog& window) {
        LoadTestFirmware(dlg.firmwareImage, "DVD DD DW1640", "BSRC");
        dlg.firmwarePath = "/firmware/DW1640.cvt";
        // Once the window waits for the flasher, the user closes it and presses Esc.
        QObject::connect(&whileFlashing, &QTimer::timeout, [&] {
            if (platform.Busy() && !posted) {
                posted = true;
                QCoreApplication::postEvent(&window, new QCloseEvent);
                QCoreApplication::postEvent(
                    &window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (posted && !platform.Busy() && outcome.title.isEmpty() && box != nullptr &&
                box->isVisible()) {
                outcome = {box->windowTitle(), box->text(), box->icon(), 0, false, false, {}, {}};
                windowStayed = window.isVisible();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            }
        });
        whileFlashing.start(5);
        AnswerNextBox(warning, Qt::Key_Return);
        dlg.OnFlash();
    });
    EXPECT_TRUE(posted);
    EXPECT_EQ(warning.title, ConfirmationCaption);
    EXPECT_EQ(outcome.text, QString::fromStdString(ResultMessage(result::FirmwareFlashed)));
    EXPECT_TRUE(windowStayed);
    // The success ends the run through the quit request, not through the close or the Esc.
    EXPECT_EQ(result, -1);
    // The last block write, then the end of the flasher's hold on the drive.
    const auto transcript = drives.Transcript();
    ASSERT_GE(transcript.size(), 2U);
    EXPECT_EQ(transcript.back()["request"], "release");
    EXPECT_TRUE(IsBlockWrite(transcript[transcript.size() - 2]));
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No display is needed, when listing the tests as well.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

// Drives and firmware files give 8-bit texts: each byte is one character (Latin-1), as
// morvellan-cli shows them, never a replacement character; the user checks these texts before
// a flash.
TEST(QtWindow, ShowsDriveAndFirmwareTextsAsLatin1Characters) {
    json writer = Drive(0, "BENQ", "DVD DD DW1640", "BSRB", true);
    // Standard INQUIRY data of a CD/DVD device whose product text holds the byte E9.
    const std::string text = "BENQ    DVD \xE9 DW1640    BSRB";
    std::string hex = "058005021f000000";
    for (const char c : text) {
        constexpr const char* digits = "0123456789abcdef";
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    writer["inquiryHex"] = hex;
    EmulatedDrives drives(json::array({{{"devices", {writer}}}}));
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    SeenBox warning;
    const int result = RunWindow(dlg, [&](QDialog& window) {
        std::map<int, QWidget*> controls = ControlsById(window);
        auto* list = qobject_cast<QComboBox*>(controls[IDC_DRIVE_LIST]);
        EXPECT_EQ(list->currentText(),
                  QString::fromUtf8("<0:0:0> - BENQ    DVD \u00e9 DW1640     [BSRB]"));
        EXPECT_EQ(qobject_cast<QLabel*>(controls[IDC_DRIVE_NAME])->text(),
                  QString::fromUtf8("BENQ    DVD \u00e9 DW1640    "));

        // Firmware for this very model, so that the last warning is the first box.
        LoadTestFirmware(dlg.firmwareImage, "DVD \xE9 DW1640",
                         "V\xC8"
                         "1");
        emit list->activated(0);  // the refresh shows the firmware and enables Flash
        EXPECT_EQ(qobject_cast<QLabel*>(controls[IDC_IMAGE_MODEL])->text(),
                  QString::fromUtf8("DVD \u00e9 DW1640"));
        AnswerNextBox(warning, Qt::Key_Escape);
        qobject_cast<QPushButton*>(controls[IDC_FLASH])->click();
        qobject_cast<QPushButton*>(controls[IDC_EXIT])->click();
    });
    EXPECT_EQ(result, framework::IDOK);
    EXPECT_EQ(warning.title, ConfirmationCaption);
    EXPECT_TRUE(warning.text.contains(QString::fromUtf8("BENQ    DVD \u00e9 DW1640     [BSRB]")))
        << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains(QString::fromUtf8("DVD \u00e9 DW1640 [V\u00c81]")))
        << warning.text.toStdString();
    EXPECT_FALSE(warning.text.contains(QChar::ReplacementCharacter));
}

// A file name the dialog handed out is the one text shown as the file system names it (UTF-8
// here), wherever it stands; every other byte is one character.
TEST(QtDisplayText, FileNamesAsTheFileSystemNamesThemTheRestAsLatin1) {
    framework::DisplayText shown;
    EXPECT_EQ(shown("DVD \xE9"), QString::fromUtf8("DVD \u00e9"));
    EXPECT_EQ(shown("\xC3\xA9"), QString::fromUtf8("\u00c3\u00a9"));

    const std::string path =
        "/home/u/T\xC3\xA9l\xC3\xA9"
        "chargements/fw.cvt";
    shown.NoteFileName(path);
    EXPECT_EQ(shown(path), QString::fromUtf8("/home/u/T\u00e9l\u00e9chargements/fw.cvt"));
    EXPECT_EQ(shown("Can't open " + path + ": \xE9 " + path),
              QString::fromUtf8("Can't open /home/u/T\u00e9l\u00e9chargements/fw.cvt: \u00e9 "
                                "/home/u/T\u00e9l\u00e9chargements/fw.cvt"));
    EXPECT_EQ(shown("DVD \xE9"), QString::fromUtf8("DVD \u00e9"));
}

// A file dropped on the window opens as a chosen one does, once the drop is over; a drag of
// two files is not taken.
TEST(QtWindow, OpensAFileDroppedOnIt) {
    EmulatedDrives drives(OneWriter());
    TempDir dir;
    const std::string path = dir.Write(
        "fw.cvt", fwtest::Cvt(fwtest::Header("DROPPED", "D001"), fwtest::RandomImage(1, 3)));
    framework::QtPlatform platform;
    CFirmwareDlg dlg(platform);
    dlg.showInitialWarning = false;

    bool twoTaken = true;
    QString shownPath;
    RunWindow(dlg, [&](QDialog& window) {
        const auto drag = [&](const QList<QUrl>& urls) {
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&window, &enter);
            if (enter.isAccepted()) {
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
                QApplication::sendEvent(&window, &drop);
            }
            return enter.isAccepted();
        };
        const QUrl file = QUrl::fromLocalFile(QString::fromStdString(path));
        twoTaken = drag({file, file});
        EXPECT_TRUE(drag({file}));
        auto* edit = qobject_cast<QLineEdit*>(ControlsById(window)[IDC_FILE_NAME]);
        EventsUntil([&] { return !edit->text().isEmpty(); });
        shownPath = edit->text();
        window.reject();
    });
    EXPECT_FALSE(twoTaken);
    EXPECT_EQ(shownPath.toStdString(), path);
    EXPECT_TRUE(dlg.firmwareImage.firmwareLoaded);
    EXPECT_EQ(dlg.firmwareImage.ModelText(), "DROPPED");
}
