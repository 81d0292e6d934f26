// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/DialogUnits.h"

#include <cstdint>

namespace framework {

// Scales font measurements and dialog rectangles to pixels, with MulDiv as the shared rounding
// step. It multiplies in 64 bits, so the product of two ints can't overflow, and rounds the
// magnitude before restoring the sign: -7 * 1 / 2 gives (7 + 1) / 2 = 4, hence -4.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return 0;
    }
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c < 0 ? -static_cast<std::int64_t>(c) : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (product < 0 ? -product : product) + half;
    const std::int64_t quotient = magnitude / (c < 0 ? -static_cast<std::int64_t>(c) : c);
    return static_cast<int>(negative ? -quotient : quotient);
}

int FontPixelSize(int pointSize, int dotsPerInch) {
    return MulDiv(pointSize, dotsPerInch, 72);
}

int WinMetricsHeight(int winAscent, int winDescent, int unitsPerEm, int pixelSize) {
    return MulDiv(winAscent, pixelSize, unitsPerEm) + MulDiv(winDescent, pixelSize, unitsPerEm);
}

DialogBaseUnits BaseUnitsFrom(int widthOf52Letters, int lineHeight) {
    // A width of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7.
    return DialogBaseUnits{(widthOf52Letters / 26 + 1) / 2, lineHeight};
}

PixelRect DialogToPixels(const DlgRect& rect, DialogBaseUnits units) {
    // Position and size are rounded separately: with cx 6, x 11 becomes 16.5 and so 17.
    return PixelRect{MulDiv(rect.x, units.cx, 4), MulDiv(rect.y, units.cy, 8),
                     MulDiv(rect.cx, units.cx, 4), MulDiv(rect.cy, units.cy, 8)};
}

}  // namespace framework
