// SPDX-License-Identifier: GPL-3.0-or-later
// Writes an icon PNG's pixels in the form the window's resources hold them (IconPixels.h).
//
// Usage: morvellan_make_icon_pixels IN.png OUT
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

#include "platform/framework/qt/IconPixels.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvellan_make_icon_pixels IN.png OUT\n");
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "morvellan_make_icon_pixels: %s is not an image it can read\n",
                     argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    const QByteArray pixels = framework::IconPixelsOf(image);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(pixels) != pixels.size() || !out.flush()) {
        std::fprintf(stderr, "morvellan_make_icon_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
