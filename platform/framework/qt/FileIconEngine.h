// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIconEngine>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <memory>
#include <vector>

namespace framework {

// An icon of image files, one size each, that decodes a file only when a pixmap near its size is
// first asked for: the sizes come from the files' headers, read when the icon is first used,
// since the first image read makes Qt look through its image plugins, which takes longer than
// showing the window. Copies share what was read and decoded.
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
        QString file;
        QSize size;
        QPixmap pixmap;  // null until first needed
    };
    struct Files {
        QStringList names;
        bool read = false;
        std::vector<Image> images;  // once read: the files that are images
    };
    std::vector<Image>& Images();
    Image* BestFor(const QSize& size);

    std::shared_ptr<Files> files;
};

}  // namespace framework
