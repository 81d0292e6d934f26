// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtEndian>

namespace framework {

// An icon's pixels as the window's resources hold them, made from its PNG when building, so that
// giving the window its icon decodes nothing: Qt's first image read looks through all its image
// plugins before it decodes, which cost more than the rest of setting the icon.
// The width and the height as 32-bit big-endian numbers, then the rows from the top, four bytes
// a pixel: red, green, blue and alpha, not premultiplied.
constexpr qsizetype IconPixelsHeaderSize = 8;

inline QByteArray IconPixelsOf(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray pixels(IconPixelsHeaderSize, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(rgba.width()), pixels.data());
    qToBigEndian<quint32>(static_cast<quint32>(rgba.height()), pixels.data() + 4);
    const qsizetype rowBytes = static_cast<qsizetype>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y) {
        pixels.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rowBytes);
    }
    return pixels;
}

// A null image when the bytes are not such pixels.
inline QImage ImageOfIconPixels(const QByteArray& pixels) {
    if (pixels.size() < IconPixelsHeaderSize) {
        return {};
    }
    const quint32 width = qFromBigEndian<quint32>(pixels.constData());
    const quint32 height = qFromBigEndian<quint32>(pixels.constData() + 4);
    if (width == 0 || height == 0 ||
        pixels.size() - IconPixelsHeaderSize != static_cast<qint64>(width) * height * 4) {
        return {};
    }
    const auto* rows = reinterpret_cast<const uchar*>(pixels.constData() + IconPixelsHeaderSize);
    // A copy, so that the image outlives the bytes.
    return QImage(rows, static_cast<int>(width), static_cast<int>(height),
                  static_cast<qsizetype>(width) * 4, QImage::Format_RGBA8888)
        .copy();
}

}  // namespace framework
