// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt Widgets program does to show the window's texts: the same controls, texts and
// font (Tahoma 8) placed by dialog units, the emulator's default drives already in the list, with
// no drive scan, icons or ASPI library. The window's start-up is measured against it.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

struct Unit {
    int x;
    int y;
};

Unit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {(metrics.horizontalAdvance(letters) / 26 + 1) / 2, metrics.height()};
}

template <typename Widget>
Widget* Place(QDialog& dialog, Unit unit, int x, int y, int w, int h, Widget* widget) {
    widget->setParent(&dialog);
    widget->setGeometry(x * unit.x / 4, y * unit.y / 8, w * unit.x / 4, h * unit.y / 8);
    return widget;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Tahoma as fonts-wine installs it, 8 points at the screen's resolution, as the window has it.
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0, QStringLiteral("Tahoma")));
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    font.setPixelSize(static_cast<int>(8 * dpi / 72 + 0.5));
    QApplication::setFont(font);
    const Unit u = DialogUnits(font);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Morvellan v0.7.2 [by Tavrin]"));
    dialog.setFixedSize(215 * u.x / 4, 198 * u.y / 8);
    Place(dialog, u, 39, 47, 65, 14, new QPushButton(QStringLiteral("Open firmware...")));
    Place(dialog, u, 39, 27, 169, 14, new QLineEdit);
    auto* drives = Place(dialog, u, 39, 7, 169, 14, new QComboBox);
    drives->addItem(QStringLiteral("<0:0:0> - BENQ    DVD DD DW1670    [BSLB]"));
    drives->addItem(QStringLiteral("<1:0:0> - BENQ    DVD LS DW1655    [BCIB]"));
    Place(dialog, u, 7, 7, 32, 12, new QLabel(QStringLiteral("Drive:")));
    Place(dialog, u, 66, 164, 37, 14, new QPushButton(QStringLiteral("Flash")))->setEnabled(false);
    Place(dialog, u, 7, 183, 201, 9, new QProgressBar)->setTextVisible(false);
    Place(dialog, u, 7, 27, 32, 14, new QLabel(QStringLiteral("Filename:")));
    Place(dialog, u, 7, 117, 201, 40, new QGroupBox(QStringLiteral("Loaded firmware information")));
    Place(dialog, u, 12, 130, 27, 8, new QLabel(QStringLiteral("Drive:")));
    Place(dialog, u, 12, 142, 27, 8, new QLabel(QStringLiteral("Version:")));
    Place(dialog, u, 112, 164, 37, 14, new QPushButton(QStringLiteral("Exit")));
    Place(dialog, u, 7, 72, 201, 40, new QGroupBox(QStringLiteral("Selected drive information")));
    Place(dialog, u, 12, 85, 27, 8, new QLabel(QStringLiteral("Drive:")));
    Place(dialog, u, 12, 97, 27, 8, new QLabel(QStringLiteral("Version:")));
    Place(dialog, u, 44, 85, 158, 8, new QLabel(QStringLiteral("BENQ    DVD DD DW1670")));
    Place(dialog, u, 44, 97, 158, 8, new QLabel(QStringLiteral("BSLB")));
    dialog.show();
    return app.exec();
}
