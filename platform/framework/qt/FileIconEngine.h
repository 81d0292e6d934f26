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
// first asked for: the sizes come from the files' headers. Copies share what was decoded.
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
    Image* BestFor(const QSize& size);

    std::shared_ptr<std::vector<Image>> images;
};

}  // namespace framework
