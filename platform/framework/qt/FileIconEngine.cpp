// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/framework/qt/FileIconEngine.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/framework/qt/IconPixels.h"

namespace framework {

namespace {
// Widened before multiplying, so that large sides do not overflow int.
qint64 Area(const QSize& size) {
    return static_cast<qint64>(size.width()) * size.height();
}
}  // namespace

FileIconEngine::FileIconEngine(const QStringList& names)
    : files(std::make_shared<Files>(Files{names, false, {}})) {}

std::vector<FileIconEngine::Image>& FileIconEngine::Images() {
    // The flag is set before reading, so files that cannot be read are not tried again. The vector
    // is filled only here, which keeps the pointers BestFor hands out valid.
    if (!files->read) {
        files->read = true;
        for (const QString& name : files->names) {
            // A file that is not an icon's pixels is left out.
            QFile file(name);
            QImage image;
            if (file.open(QIODevice::ReadOnly)) {
                image = ImageOfIconPixels(file.readAll());
            }
            if (!image.isNull()) {
                files->images.push_back({image, {}});
            }
        }
    }
    return files->images;
}

FileIconEngine::Image* FileIconEngine::BestFor(const QSize& size) {
    Image* best = nullptr;
    const qint64 wanted = Area(size);
    for (Image& image : Images()) {
        if (best == nullptr) {
            best = &image;
            continue;
        }
        const qint64 a = Area(best->image.size());
        const qint64 b = Area(image.image.size());
        const bool bothLargeEnough = a >= wanted && b >= wanted;
        // Between two images that are large enough the smaller wins, otherwise the larger. Asked
        // for 24x24 with squares of 16, 32 and 48: 32 replaces 16, then 48 loses to 32. Equal
        // areas keep the earlier file.
        if (bothLargeEnough ? b < a : b > a) {
            best = &image;
        }
    }
    return best;
}

QSize FileIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    const Image* image = BestFor(size);
    if (image == nullptr) {
        return {};
    }
    const QSize own = image->image.size();
    // A smaller image is reported at its own size, not enlarged. A larger one shrinks with its
    // proportions: 48x48 asked for at 32x16 gives 16x16.
    if (own.width() <= size.width() && own.height() <= size.height()) {
        return own;
    }
    return own.scaled(size, Qt::KeepAspectRatio);
}

QPixmap FileIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    Image* image = BestFor(size);
    if (image == nullptr) {
        return {};
    }
    // Kept in the shared Files at the image's full size, so clones reuse it; the scaled and
    // mode-dependent results below are made anew on each call.
    if (image->pixmap.isNull()) {
        image->pixmap = QPixmap::fromImage(image->image);
    }
    QPixmap result = image->pixmap;
    const QSize fitted = actualSize(size, mode, state);
    // actualSize has already kept the proportions, so ignoring them here distorts nothing.
    if (!result.isNull() && result.size() != fitted) {
        result = result.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The style derives the disabled, active or selected look from the normal pixmap, after
    // scaling.
    if (mode != QIcon::Normal && !result.isNull()) {
        QStyleOption option;
        option.palette = QApplication::palette();
        result = QApplication::style()->generatedIconPixmap(mode, result, &option);
    }
    return result;
}

void FileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state) {
    // As Qt's own file icons: a pixmap for the device's pixels, drawn into the rectangle.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
    // At a ratio of 2 a 16x16 rectangle asks for 32x32 pixels. drawPixmap stretches what it gets
    // to the whole rectangle, so a smaller image is enlarged here.
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QList<QSize> FileIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> sizes;
    for (const Image& image : Images()) {
        sizes.push_back(image.image.size());
    }
    return sizes;
}

QIconEngine* FileIconEngine::clone() const {
    // The copy shares the Files through the shared_ptr; the caller owns the new engine.
    return new FileIconEngine(*this);
}

QString FileIconEngine::key() const {
    return QStringLiteral("FileIconEngine");
}

bool FileIconEngine::isNull() {
    // Has to read the files to answer, since names alone do not show whether one of them holds
    // pixels.
    return Images().empty();
}

}  // namespace framework
