#pragma once

#include <QByteArray>
#include <QColor>
#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <memory>

// The thumbnails of the result list, in the order added and found by video identifier. Images are
// only appended or cleared all at once; they are kept compressed and decoded on demand for
// painting, so thousands of rows stay cheap.
class ImageList {
  public:
    ImageList(int width = 120, int height = 120);
    ~ImageList();

    int width() const;
    int height() const;
    int count() const;
    // Appends a copy of image (scaled to the list's size if it differs), for the video id if one
    // is given; a video keeps the image it got first.
    void add(const QImage& image, const QString& id = {});
    // Appends the thumbnail of a downloaded picture, as makeThumbnailImage draws it on
    // background. A small picture is kept as it was downloaded and drawn when it is first
    // painted, which costs nothing for the many rows of a long dig that are never on screen.
    // drawing: the picture's thumbnail already being drawn (drawPicture), which is then not
    // drawn again.
    void addPicture(const QByteArray& bytes, const QColor& background, const QString& id = {},
                    QFuture<QImage> drawing = {});
    // Starts drawing a downloaded picture's thumbnail on a worker, from any thread: the thread
    // that downloaded it can start it and spare the list's thread the worker's wake-up.
    static QFuture<QImage> drawPicture(const QByteArray& bytes, const QColor& background);
    // The index of the video's image, or -1.
    int indexOf(const QString& id) const;
    void clear();
    // The image at index, ready to paint; a null pixmap for an index out of range.
    QPixmap pixmap(int index) const;
    QImage image(int index) const;
    QPixmap pixmapFor(const QString& id) const { return pixmap(indexOf(id)); }
    // Bytes held for the images, for the memory figures of the benchmarks.
    qsizetype storedBytes() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
