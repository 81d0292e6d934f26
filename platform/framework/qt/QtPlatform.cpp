// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/QtPlatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "platform/framework/Dialog.h"
#include "platform/framework/qt/FileIconEngine.h"
#include "platform/framework/qt/QtDialogWindow.h"
#include "platform/winapi/Event.h"

namespace framework {

namespace {

QDir IconFolder(int resourceId) {
    return QDir(QStringLiteral(":/icons/%1").arg(resourceId));
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Drops what the user does while a drive request waits. Held back instead, a key pressed during
// a long flash would reach the outcome box the moment it opens and close it unread.
class QtPlatform::InputDuringWait final : public QObject {
  public:
    explicit InputDuringWait(const QtPlatform& owner) : platform(owner) {}

    bool eventFilter(QObject*, QEvent* event) override {
        return platform.Busy() && IsUserInput(event->type());
    }

  private:
    const QtPlatform& platform;
};

QtPlatform::QtPlatform() = default;

QtPlatform::~QtPlatform() = default;

int QtPlatform::RunModal(CDialog& dialog) {
    QWidget* parent = nullptr;
    if (dialog.Parent() != nullptr) {
        parent = dynamic_cast<QtDialogWindow*>(dialog.Parent()->Window());
    }
    QtDialogWindow window(*this, dialog, parent);
    if (openWindows.empty()) {
        inputFilter = std::make_unique<InputDuringWait>(*this);
        QCoreApplication::instance()->installEventFilter(inputFilter.get());
        winapi::SetWaitPump([this] { PumpWhileWaiting(); });
    }
    openWindows.push_back(&window);
    dialog.AttachWindow(&window);

    if (dialog.OnInitDialog()) {
        window.FocusFirstTabStop();
    }
    int result = -1;
    if (!quitRequested) {
        result = window.Ended() ? window.EndResult() : window.exec();
    }

    dialog.AttachWindow(nullptr);
    openWindows.pop_back();
    if (openWindows.empty()) {
        winapi::SetWaitPump(nullptr);
        inputFilter.reset();
    }
    return quitRequested ? -1 : result;
}

void QtPlatform::PumpWhileWaiting() {
    // Paint and answer the desktop, so that the window is not taken for hung; the user's input
    // goes to the filter, since nothing may start while a drive request is under way.
    ++busyDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --busyDepth;
}

HICON QtPlatform::LoadIcon(int resourceId) {
    return IconFolder(resourceId).isEmpty() ? HICON{} : HICON{resourceId};
}

QIcon QtPlatform::IconOf(HICON icon) const {
    if (!icon) {
        return {};
    }
    // One icon a resource, shared by every window that shows it, so that each size is decoded
    // once and only when drawn.
    auto known = icons.find(icon.resourceId);
    if (known == icons.end()) {
        const QDir folder = IconFolder(icon.resourceId);
        QStringList files;
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            files.push_back(folder.filePath(name));
        }
        known = icons.emplace(icon.resourceId, QIcon(new FileIconEngine(files))).first;
    }
    return known->second;
}

void QtPlatform::SetApplicationIcon(HICON icon) {
    applicationIcon = IconOf(icon);
    applicationIconShown = false;
}

void QtPlatform::ShowApplicationIcon() {
    if (!applicationIconShown) {
        applicationIconShown = true;
        QApplication::setWindowIcon(applicationIcon);
    }
}

void QtPlatform::ShowApplicationIconOnceShown(QObject* window) {
    if (!applicationIconShown) {
        QTimer::singleShot(0, window, [this] { ShowApplicationIcon(); });
    }
}

void QtPlatform::PostQuitMessage(int) {
    quitRequested = true;
    for (QtDialogWindow* window : openWindows) {
        window->Quit();
    }
}

void QtPlatform::AfxMessageBox(const std::string& text) {
    // A window not shown yet gives the box no place to stand: centre it on the screen instead.
    QWidget* owner = openWindows.empty() ? nullptr : openWindows.back();
    QMessageBox box(owner != nullptr && owner->isVisible() ? owner : nullptr);
    box.setWindowTitle(ApplicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    box.setStandardButtons(QMessageBox::Ok);
    // As the framework's application box does with an OK box that names no icon.
    box.setIcon(QMessageBox::Warning);
    ShowApplicationIconOnceShown(&box);
    box.exec();
}

QString QtPlatform::ApplicationName() const {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace framework
