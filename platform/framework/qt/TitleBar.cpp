// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/TitleBar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

namespace framework {

namespace {
// Lays out a caption and a close button in a bar of fixed height and links them to the window:
// title changes come in by signal, a click on the button calls the window's close(), and a left
// press starts a system move. Place sets both children's geometry on a resize or a new title.
// NeededWidth reserves the same side strips as Place, so the two must change together.
constexpr int margin = 4;
}  // namespace

TitleBar::TitleBar(QWidget& owner)
    : QWidget(&owner), window(owner), caption(new QLabel(this)), close(new QToolButton(this)) {
    // The desktop's font, as decorations have, not the dialog's.
    setFont(QFont());
    QFont bold = font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setTextFormat(Qt::PlainText);
    caption->setAlignment(Qt::AlignCenter);
    caption->setText(window.windowTitle());
    connect(&window, &QWidget::windowTitleChanged, this, [this](const QString& title) {
        caption->setText(title);
        Place();
    });
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, &window, &QWidget::close);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    // The taller child sets the height: hints of 18 and 22 give 22 + 2 * 4 = 30.
    const int height = std::max(caption->sizeHint().height(), close->sizeHint().height());
    setFixedHeight(height + 2 * margin);
}

int TitleBar::NeededWidth() const {
    // The caption stays centred on the bar, clear of the button on either side.
    return caption->fontMetrics().horizontalAdvance(caption->text()) +
           2 * (close->sizeHint().width() + 2 * margin);
}

void TitleBar::Place() {
    const QSize button = close->sizeHint();
    close->setGeometry(width() - margin - button.width(), (height() - button.height()) / 2,
                       button.width(), button.height());
    const int side = button.width() + 2 * margin;
    // With a button 22 wide, side is 30 and a bar of 200 leaves the caption 140; below 60 the
    // width stays 0.
    caption->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Place();
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until the native window exists.
    if (event->button() == Qt::LeftButton && window.windowHandle() != nullptr) {
        window.windowHandle()->startSystemMove();
    }
}

}  // namespace framework
