// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/framework/DialogTemplate.h"

namespace framework {

// Dialog units become pixels as Windows computes them from the dialog font.

// The dialog base units: an average letter width and the font's line height, in pixels.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// a * b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int MulDiv(int a, int b, int c);

// The font's pixel height for a point size on a screen of the given dots per inch.
int FontPixelSize(int pointSize, int dotsPerInch);

// The font's line height from its "win" ascent and descent (font units), each scaled to the
// pixel size and rounded on its own, as the font rasteriser reports them.
int WinMetricsHeight(int winAscent, int winDescent, int unitsPerEm, int pixelSize);

// The base units from the width of the 52 letters "A".."Z" "a".."z" set in the font, and the
// font's line height: the width is averaged over 26 and halved, rounding the half up.
DialogBaseUnits BaseUnitsFrom(int widthOf52Letters, int lineHeight);

PixelRect DialogToPixels(const DlgRect& rect, DialogBaseUnits units);

}  // namespace framework
