// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace framework {

// The caption bar of a dialog that draws its own, as on Wayland: Qt's own decoration there cuts
// a caption that is long for the window and offers Maximize on a window that cannot grow. This
// one shows the whole caption, centred, and a close button only, as the layout's caption bar
// with its system menu has; dragging it moves the window.
class TitleBar final : public QWidget {
  public:
    explicit TitleBar(QWidget& window);

    // The width the caption and the button need.
    int NeededWidth() const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Place();

    QWidget& window;
    QLabel* caption;
    QToolButton* close;
};

}  // namespace framework
