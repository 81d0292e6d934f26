// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/DialogFont.h"

#include <cmath>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>
#include <QString>

namespace framework {

namespace {

constexpr const char* wineTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
constexpr const char* fallbackFamily = "DejaVu Sans Condensed";

QString TahomaFamily() {
    // The file is registered once per process. A failure is kept as an empty name, so it is not
    // tried again.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(wineTahomaFile);
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

int ScreenDotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

// Font tables are big-endian. Going through unsigned char keeps bytes from 0x80 up from turning
// negative: 0x07 0xD0 gives 7 * 256 + 208 = 2000.
int BigEndian16(const QByteArray& table, int offset) {
    return (static_cast<unsigned char>(table[offset]) << 8) |
           static_cast<unsigned char>(table[offset + 1]);
}

}  // namespace

QFont LoadDialogFont(std::string_view family, int pointSize) {
    QString wanted = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
    if (wanted.compare("Tahoma", Qt::CaseInsensitive) == 0 && !TahomaFamily().isEmpty()) {
        wanted = TahomaFamily();
    }
    QFont font(wanted);
    // QFont accepts any name and silently substitutes another font; QFontInfo tells which family
    // was really matched.
    if (QFontInfo(font).family().compare(wanted, Qt::CaseInsensitive) != 0) {
        font = QFont(fallbackFamily);
    }
    // Set in pixels, not points, because MeasureBaseUnits reads pixelSize(), which is -1 for a
    // font sized in points.
    font.setPixelSize(FontPixelSize(pointSize, ScreenDotsPerInch()));
    return font;
}

DialogBaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

    // usWinAscent and usWinDescent sit at bytes 74 and 76 of the OS/2 table; Qt's own ascent
    // and descent come from other tables and make Tahoma two pixels too short.
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    int height = metrics.ascent() + metrics.descent();
    // The two values take up bytes 74 to 77, hence at least 78 bytes. A font without a usable
    // table keeps the height from Qt's metrics.
    if (os2.size() >= 78 && raw.unitsPerEm() > 0) {
        height = WinMetricsHeight(BigEndian16(os2, 74), BigEndian16(os2, 76),
                                  static_cast<int>(raw.unitsPerEm()), font.pixelSize());
    }
    return BaseUnitsFrom(letters, height);
}

}  // namespace framework
