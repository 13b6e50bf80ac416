#include "gui/image_list.h"

#include "gui/thumbnail.h"

#include <QBuffer>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace {

// The images are kept as one greyscale JPEG holding the Y, Cb and Cr planes one above the
// other. An ordinary colour JPEG halves the colour resolution, which smears the saturated text
// that thumbnails often carry; full-resolution planes keep it sharp for about 11 KB a photo,
// against 57.6 KB raw. Planes of 120 rows start on whole 8-row blocks, so none bleeds into the
// next.
constexpr int jpegQuality = 92;
// Enough decoded rows for a tall list window plus a little scrolling either way.
constexpr int cachedPixmaps = 48;
// Downloaded thumbnails up to this size are kept as they came; larger ones are drawn at once and
// stored compressed, which bounds the memory a row can take.
constexpr qsizetype maxKeptPictureBytes = 16 * 1024;
// Pictures drawn ahead on a worker, newest first: a dig shows the rows it has just added.
constexpr int drawnAhead = 48;

uchar clampByte(int v) {
    return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Full-range BT.601 as JFIF uses it, in 16-bit fixed point.
QImage toPlanes(const QImage& rgb) {
    const int w = rgb.width(), h = rgb.height();
    QImage planes(w, 3 * h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* py = planes.scanLine(y);
        uchar* pcb = planes.scanLine(y + h);
        uchar* pcr = planes.scanLine(y + 2 * h);
        for (int x = 0; x < w; ++x) {
            const int r = qRed(src[x]), g = qGreen(src[x]), b = qBlue(src[x]);
            py[x] = clampByte((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            pcb[x] = clampByte(((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128);
            pcr[x] = clampByte(((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128);
        }
    }
    return planes;
}

QImage fromPlanes(const QImage& planes, int w, int h) {
    QImage rgb(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        const uchar* py = planes.constScanLine(y);
        const uchar* pcb = planes.constScanLine(y + h);
        const uchar* pcr = planes.constScanLine(y + 2 * h);
        for (int x = 0; x < w; ++x) {
            const int luma = py[x], cb = pcb[x] - 128, cr = pcr[x] - 128;
            dst[x] = qRgb(clampByte(luma + ((91881 * cr + 32768) >> 16)),
                          clampByte(luma + ((-22554 * cb - 46802 * cr + 32768) >> 16)),
                          clampByte(luma + ((116130 * cb + 32768) >> 16)));
        }
    }
    return rgb;
}

}  // namespace

struct ImageList::Impl {
    enum class Kind { Solid, Planes, Raw, Picture };
    struct Entry {
        Kind kind = Kind::Solid;
        QRgb colour = 0;
        QByteArray data;
    };

    int width = 120;
    int height = 120;
    std::vector<Entry> entries;
    QHash<QString, int> ids;
    qsizetype dataBytes = 0;
    mutable QCache<int, QPixmap> pixmaps{cachedPixmaps};
    // The newest downloaded pictures, drawn on a worker thread as they come, so that painting
    // the row that shows one only has to copy it.
    mutable QHash<int, QFuture<QImage>> ahead;

    Entry encode(const QImage& image) const;
    QImage decode(const Entry& entry) const { return decodeAt(entry, width, height); }
    static QImage decodeAt(const Entry& entry, int width, int height);
};

namespace {

bool isSolid(const QImage& image, QRgb* colour) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    *colour = first;
    return true;
}

}  // namespace

ImageList::Impl::Entry ImageList::Impl::encode(const QImage& source) const {
    Entry entry;
    if (source.isNull()) {
        // Keeps rows and images paired even when a caller has no picture at all.
        entry.colour = qRgb(255, 255, 255);
        return entry;
    }
    QImage image =
        source.size() == QSize(width, height)
            ? source
            : source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The list draws its images opaque.
    image = image.convertToFormat(QImage::Format_RGB32);

    // Blank and undecodable thumbnails are one colour; they need no picture at all.
    if (isSolid(image, &entry.colour))
        return entry;

    QBuffer buffer(&entry.data);
    if (buffer.open(QIODevice::WriteOnly) && toPlanes(image).save(&buffer, "JPEG", jpegQuality)) {
        entry.kind = Kind::Planes;
    } else {
        // Without a JPEG writer the pixels are still kept exactly, only larger.
        const QByteArray raw(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        entry.data = qCompress(raw);
        entry.kind = Kind::Raw;
    }
    entry.data.squeeze();
    return entry;
}

QImage ImageList::Impl::decodeAt(const Entry& entry, int width, int height) {
    QImage image;
    switch (entry.kind) {
        case Kind::Solid:
            image = QImage(width, height, QImage::Format_RGB32);
            image.fill(entry.colour);
            return image;
        case Kind::Planes: {
            QImage planes = QImage::fromData(entry.data, "JPEG");
            if (planes.size() == QSize(width, 3 * height)) {
                if (planes.format() != QImage::Format_Grayscale8)
                    planes = planes.convertToFormat(QImage::Format_Grayscale8);
                image = fromPlanes(planes, width, height);
            }
            break;
        }
        case Kind::Picture:
            image = makeThumbnailImage(entry.data, QColor::fromRgb(entry.colour));
            break;
        case Kind::Raw: {
            const QByteArray raw = qUncompress(entry.data);
            QImage view(reinterpret_cast<const uchar*>(raw.constData()), width, height,
                        QImage::Format_RGB32);
            if (raw.size() == view.sizeInBytes())
                image = view.copy();
            break;
        }
    }
    if (image.size() != QSize(width, height)) {
        // Never expected; a visible black square beats a row without an image.
        image = QImage(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

ImageList::ImageList(int width, int height) : d(std::make_unique<Impl>()) {
    d->width = width;
    d->height = height;
}

ImageList::~ImageList() = default;

int ImageList::width() const {
    return d->width;
}

int ImageList::height() const {
    return d->height;
}

int ImageList::count() const {
    return static_cast<int>(d->entries.size());
}

int ImageList::indexOf(const QString& id) const {
    return d->ids.value(id, -1);
}

void ImageList::add(const QImage& image, const QString& id) {
    if (!id.isEmpty()) {
        if (d->ids.contains(id))
            return;
        d->ids.insert(id, count());
    }
    Impl::Entry entry = d->encode(image);
    d->dataBytes += entry.data.capacity();
    d->entries.push_back(std::move(entry));
}

QFuture<QImage> ImageList::drawPicture(const QByteArray& bytes, const QColor& background) {
    return QtConcurrent::run(&makeThumbnailImage, bytes, background);
}

void ImageList::addPicture(const QByteArray& bytes, const QColor& background, const QString& id,
                           QFuture<QImage> drawing) {
    if (!id.isEmpty() && d->ids.contains(id))
        return;
    if (bytes.size() > maxKeptPictureBytes || !looksLikePicture(bytes) ||
        QSize(d->width, d->height) != QSize(thumbsize, thumbsize)) {
        add(drawing.isValid() ? drawing.result() : makeThumbnailImage(bytes, background), id);
        return;
    }
    if (!id.isEmpty())
        d->ids.insert(id, count());
    Impl::Entry entry;
    entry.kind = Impl::Kind::Picture;
    entry.colour = background.rgb();
    entry.data = bytes;
    entry.data.squeeze();
    d->dataBytes += entry.data.capacity();
    d->entries.push_back(std::move(entry));

    const int index = count() - 1;
    d->ahead.remove(index - drawnAhead);
    d->ahead.insert(index, drawing.isValid() ? std::move(drawing)
                                             : QtConcurrent::run(&Impl::decodeAt, d->entries.back(),
                                                                 d->width, d->height));
}

void ImageList::clear() {
    d->entries.clear();
    d->entries.shrink_to_fit();
    d->ids.clear();
    d->dataBytes = 0;
    d->pixmaps.clear();
    // Unfinished drawings run to their end on their own copies.
    d->ahead.clear();
}

QPixmap ImageList::pixmap(int index) const {
    if (index < 0 || index >= count())
        return {};
    if (const QPixmap* cached = d->pixmaps.object(index))
        return *cached;
    const QFuture<QImage> drawn = d->ahead.take(index);
    auto* pixmap = new QPixmap(QPixmap::fromImage(
        drawn.isValid() ? drawn.result() : d->decode(d->entries[size_t(index)])));
    const QPixmap result = *pixmap;
    d->pixmaps.insert(index, pixmap);
    return result;
}

QImage ImageList::image(int index) const {
    if (index < 0 || index >= count())
        return {};
    if (const auto drawn = d->ahead.constFind(index); drawn != d->ahead.constEnd())
        return drawn->result();
    return d->decode(d->entries[size_t(index)]);
}

qsizetype ImageList::storedBytes() const {
    return d->dataBytes + qsizetype(d->entries.capacity() * sizeof(Impl::Entry));
}
