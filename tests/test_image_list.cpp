/*
 * Tests that ImageList gives back what was added to it. Photo-like pictures come back within a
 * small mean error at a small stored size, and flat colours come back exactly. It also checks that
 * order, count, clearing, out-of-range rows and odd inputs each behave as expected. Downloaded
 * bytes added through addPicture must show the same image as makeThumbnailImage, whether the list
 * draws them itself or the downloader drew them. photoLike depends only on its seed, so each test
 * can regenerate the exact input it added and compare what the list returns.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtMath>

#include "gui/image_list.h"
#include "gui/thumbnail.h"

#include <QBuffer>

namespace {

// Smooth gradients, fine grain and saturated blocks with hard edges (as the captions burnt into
// many thumbnails): halving the colour resolution shows up on those edges.
QImage photoLike(quint32 seed) {
    // A fixed seed makes every call with the same seed produce the identical image, which is what
    // lets the tests rebuild their expected input.
    QRandomGenerator rng(seed);
    // bounded(0.05) lies in [0, 0.05), so fx falls in [0.03, 0.08) and fy in [0.02, 0.07); each
    // seed gets its own stripe spacing.
    const double fx = 0.03 + rng.bounded(0.05), fy = 0.02 + rng.bounded(0.05);
    QImage image(120, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 120; ++x) {
            // bounded(13) gives 0..12, so the grain runs from -6 to +6 and is the same for all
            // three channels of one pixel.
            const int grain = int(rng.bounded(13)) - 6;
            int r = int(128 + 90 * qSin(x * fx + y * 0.01)) + grain;
            int g = int(120 + 80 * qCos(y * fy)) + grain;
            int b = int(100 + 60 * qSin((x + y) * 0.05)) + grain;
            // Cells 15 wide and 11 high, where x/15 + y/11 is a multiple of 5, become hard-edged
            // yellow blocks; for example, x 0..14 and y 0..10 give 0.
            if ((x / 15 + y / 11) % 5 == 0)
                r = 240 - grain, g = 230, b = 20 + grain;
            image.setPixel(x, y, qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255)));
        }
    }
    return image;
}

// Averages the absolute per-channel difference over all pixels, using a's size for both images.
// One channel off by 3 everywhere gives 1.0.
double meanAbsError(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    // For a 120x120 image the divisor is 3 * 14400 = 43200 channel samples.
    return sum / (3.0 * a.width() * a.height());
}

QImage filled(const QColor& colour) {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(ImageList, PhotoSurvivesCompactStorage) {
    ImageList list;
    constexpr int images = 40;
    for (int i = 0; i < images; ++i)
        list.add(photoLike(quint32(i + 1)));
    // Steps of 13 check images 0, 13, 26 and 39, so both the first and the last added image are
    // covered.
    for (int i = 0; i < images; i += 13) {
        const QImage back = list.image(i);
        ASSERT_EQ(back.size(), QSize(120, 120));
        EXPECT_LT(meanAbsError(photoLike(quint32(i + 1)), back), 3.0) << i;
        // The pixmap path must decode to exactly the same pixels as image(i), not merely to
        // something close to the input.
        EXPECT_EQ(list.pixmap(i).toImage().convertToFormat(QImage::Format_RGB32), back) << i;
    }
    // A raw 120x120 RGB32 image is 57,600 bytes, so the 20 KiB bound demands storage below about a
    // third of that.
    const qsizetype perImage = list.storedBytes() / images;
    EXPECT_GT(perImage, 0);
    EXPECT_LT(perImage, 20 * 1024) << "bytes per image: " << perImage;
}

TEST(ImageList, KeepsOrderCountAndClears) {
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::black};
    ImageList list;
    // The slot size is 120x120 even before anything has been added.
    EXPECT_EQ(list.width(), 120);
    EXPECT_EQ(list.height(), 120);
    EXPECT_EQ(list.count(), 0);
    for (const QColor& c : colours)
        list.add(filled(c));
    list.add(photoLike(7));
    ASSERT_EQ(list.count(), 6);
    for (int i = 0; i < 5; ++i) {
        // Flat colours must come back bit for bit; only the photo, checked below, is allowed an
        // error.
        EXPECT_EQ(list.image(i), filled(colours[i])) << i;
        EXPECT_EQ(list.pixmap(i).toImage().pixelColor(60, 60), colours[i]) << i;
    }
    EXPECT_LT(meanAbsError(list.image(5), photoLike(7)), 3.0);
    // Index 6 equals the count, so it is the first index past the end; all three out-of-range
    // indexes must give null images and pixmaps.
    for (int outside : {-1, 6, 1000}) {
        EXPECT_TRUE(list.pixmap(outside).isNull()) << outside;
        EXPECT_TRUE(list.image(outside).isNull()) << outside;
    }

    // Index 0 after a clear is the new image, never a decoded copy of the old one.
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.pixmap(0).isNull());
    list.add(filled(Qt::magenta));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.pixmap(0).toImage().pixelColor(60, 60), QColor(Qt::magenta));
}

TEST(ImageList, OddInputsStillTakeOneSlotEach) {
    ImageList list;
    // The 240x60 ARGB input must come back equal to a full 120x120 RGB32 cyan image, so both its
    // size and its format are brought to the slot's.
    QImage wide(240, 60, QImage::Format_ARGB32);
    wide.fill(Qt::cyan);
    list.add(wide);
    // Even a null image takes a slot and comes back at slot size.
    list.add(QImage());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.image(0), filled(Qt::cyan));
    EXPECT_EQ(list.image(1).size(), QSize(120, 120));
}

// Row i has colour (i, 255-i, 7i mod 256); row 40, for example, is (40, 215, 24). Every row
// differs, so any mix-up between rows shows.
TEST(ImageList, ManyPixmapsBeyondTheCacheStayRight) {
    ImageList list;
    for (int i = 0; i < 200; ++i)
        list.add(filled(QColor::fromRgb(i, 255 - i, (i * 7) % 256)));
    // Scroll down and back up past whatever the cache holds.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 200; ++i) {
            // Pass 0 walks rows 0..199 and pass 1 walks back from 199 to 0.
            const int at = pass == 0 ? i : 199 - i;
            EXPECT_EQ(list.pixmap(at).toImage().pixelColor(3, 3),
                      QColor::fromRgb(at, 255 - at, (at * 7) % 256))
                << at;
        }
    }
}

// Downloaded pictures: small ones are drawn on demand, exactly as the thumbnail maker draws them;
// large ones and non-pictures are drawn at once. Either way one slot per call.
TEST(ImageList, DownloadedPicturesGiveTheThumbnailMakersImage) {
    // Encodes into memory. A quality of -1 leaves the choice to the format's default.
    auto encoded = [](const QImage& image, const char* format, int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, quality);
        return bytes;
    };
    const QColor background(10, 200, 30);
    // A 120x90 JPEG at quality 80 stays small, while 480x360 pixels of random noise barely
    // compress as PNG; the two asserts pin them on either side of 16 KiB.
    const QByteArray small = encoded(photoLike(3).scaled(120, 90), "JPEG", 80);
    QImage noisy(480, 360, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, rng.generate() | 0xff000000u);
    const QByteArray large = encoded(noisy, "PNG", -1);
    ASSERT_LT(small.size(), 16 * 1024);
    ASSERT_GT(large.size(), 16 * 1024);

    ImageList list;
    list.addPicture(small, background);
    list.addPicture("<html>not found</html>", background);
    list.addPicture(large, background);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.image(0), makeThumbnailImage(small, background));
    EXPECT_EQ(list.pixmap(0).toImage().convertToFormat(QImage::Format_RGB32),
              makeThumbnailImage(small, background));
    EXPECT_EQ(list.image(1), filled(background));
    EXPECT_EQ(list.image(2).size(), QSize(120, 120));
    // 480x360 is 4:3, so it fits as 120x90 with 15-pixel bars above and below; pixel (60, 0) lies
    // in the top bar.
    EXPECT_EQ(list.image(2).pixel(60, 0), background.rgb());  // letterbox bar
    EXPECT_LT(list.storedBytes(), small.size() + large.size());
}

// A picture whose drawing the downloading thread started is kept as one added without it.
TEST(ImageList, APictureDrawnByItsDownloaderIsTheSame) {
    QByteArray small;
    QBuffer buffer(&small);
    buffer.open(QIODevice::WriteOnly);
    photoLike(7).scaled(120, 90).save(&buffer, "JPEG", 80);
    const QColor background(200, 10, 30);
    ImageList plain, drawn;
    for (const QByteArray& bytes : {small, QByteArray("<html>not found</html>")}) {
        plain.addPicture(bytes, background);
        // The drawn list hands over the result of ImageList::drawPicture as its fourth argument,
        // with {} as the third.
        drawn.addPicture(bytes, background, {}, ImageList::drawPicture(bytes, background));
    }
    ASSERT_EQ(drawn.count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Both lists must agree for the decodable JPEG and for the undecodable HTML alike.
        EXPECT_EQ(drawn.image(i), plain.image(i));
        EXPECT_EQ(drawn.pixmap(i).toImage(), plain.pixmap(i).toImage());
    }
}

// Downloaded pictures are drawn ahead on a worker; whichever way a row's picture comes (drawn
// ahead, or on demand for rows long past), it is the thumbnail maker's, and a list cleared while
// drawings run never shows a picture of the rows it had before.
TEST(ImageList, PicturesDrawnAheadMatchTheirRowsAcrossClear) {
    auto jpeg = [](quint32 seed) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        photoLike(seed).scaled(120, 90).save(&buffer, "JPEG", 80);
        return bytes;
    };
    const QColor background(255, 255, 255);
    std::vector<QByteArray> pictures;
    for (quint32 seed = 0; seed < 60; ++seed)
        pictures.push_back(jpeg(seed + 100));

    ImageList list;
    for (const QByteArray& bytes : pictures)
        list.addPicture(bytes, background);
    // The visiting order jumps from the end to the start and then back to 59, so rows are asked
    // for both near and far from the last one seen.
    for (const int i : {59, 58, 30, 11, 0, 59}) {
        SCOPED_TRACE(i);
        const QImage expected = makeThumbnailImage(pictures[size_t(i)], background);
        EXPECT_EQ(list.pixmap(i).toImage().convertToFormat(QImage::Format_RGB32), expected);
        EXPECT_EQ(list.image(i), expected);
    }

    // A picture added between two clears must not end up in the slot of the red image added
    // afterwards.
    list.clear();
    list.addPicture(pictures[1], background);
    list.clear();
    list.add(filled(Qt::red), QStringLiteral("red"));
    ASSERT_EQ(list.count(), 1);
    // pixmapFor looks the image up by the key given to add.
    EXPECT_EQ(list.pixmapFor(QStringLiteral("red")).toImage().convertToFormat(QImage::Format_RGB32),
              filled(Qt::red));
    EXPECT_EQ(list.image(0), filled(Qt::red));
}
