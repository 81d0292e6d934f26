// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIconEngine>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <memory>
#include <vector>

namespace framework {

// An icon of files of pixels (IconPixels.h), one size each, read when the icon is first used; a
// pixmap is made of a size only when one near it is first asked for. Copies share what was read
// and made.
// Chooses as Qt's own file icons do: the smallest image not smaller than asked, else the
// largest, scaled down to fit.
class FileIconEngine final : public QIconEngine {
  public:
    explicit FileIconEngine(const QStringList& files);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

  private:
    struct Image {
        QImage image;
        QPixmap pixmap;  // null until first needed
    };
    struct Files {
        QStringList names;
        bool read = false;
        std::vector<Image> images;  // once read: the files that hold pixels
    };
    std::vector<Image>& Images();
    Image* BestFor(const QSize& size);

    std::shared_ptr<Files> files;
};

}  // namespace framework
