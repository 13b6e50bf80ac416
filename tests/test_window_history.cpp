// The window keeps each dig in the history, thumbnails included, and says once, in the found
// count, when the history cannot be written; the dig itself is the same either way.
#include "history/dig_store.h"
#include "history/stored_digs.h"
#include "support/window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The start video leads to three related videos, and a3 leads to b1 and back to a1, which was
// already found.
class WindowHistoryTest : public WindowTest {
  protected:
    void SetUp() override {
        site.setRelated("start", {"a1", "a2", "a3"});
        site.setRelated("a3", {"b1", "a1"});
    }
};

TEST_F(WindowHistoryTest, EachDigIsKeptWithItsThumbnailsAndReadsBackAsShown) {
    open();
    // Depth 2 reaches a3's related videos as well.
    dig("start", 2);
    const QStringList shown = listedIds();
    ASSERT_EQ(form->Label2->text(), QStringLiteral("%1 Videos Found").arg(shown.size()));

    QString error;
    // Opens the history at its default path and reads back the first dig it lists.
    auto store = DigStore::open(DigStore::defaultPath(), &error);
    ASSERT_TRUE(store) << error.toStdString();
    const std::vector<DigSummary> digs = store->listDigs();
    ASSERT_FALSE(digs.empty());
    const std::optional<StoredDig> kept = store->loadDig(digs.front().id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->meta.startId, "start");
    EXPECT_EQ(kept->meta.depth, 2);
    EXPECT_EQ(kept->meta.end, StoredEnd::Finished);
    QStringList ids;
    // Rows must come back in the order shown, each with the same thumbnail bytes the dig held.
    for (const DigRow& row : kept->rows) {
        ids << row.video.id;
        EXPECT_EQ(kept->thumbnails.value(row.video.id), form->lastDig()->thumbnail(row.video.id));
    }
    EXPECT_EQ(ids, shown);
    EXPECT_EQ(kept->edges.size(), form->lastDig()->edges().size());
}

TEST_F(WindowHistoryTest, AnUnusableHistoryIsSaidOnceInTheFoundCount) {
    // Kept so that the data folder can be set back after the digs.
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(QDir().mkpath(other.filePath(QStringLiteral("clipvane"))));
    const QString path = other.filePath(QStringLiteral("clipvane/digs.sqlite"));
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Starts like an SQLite database but holds only filler, at the path the history uses under the
    // redirected data folder.
    damaged.write(QByteArray("SQLite format 3") + QByteArray(3000, 'q'));
    damaged.close();
    qputenv("XDG_DATA_HOME", other.path().toUtf8());
    open();
    dig("start", 1);
    // A second dig checks that the unusable history is still reported in the found text, with no
    // message box.
    dig("start", 1);
    qputenv("XDG_DATA_HOME", home.toUtf8());

    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3"}));
    EXPECT_TRUE(foundText().startsWith(QStringLiteral("3 Videos Found \u2014 ")));
    EXPECT_TRUE(foundText().contains(QLatin1String("not kept")));
    EXPECT_TRUE(platform.messages.isEmpty());
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The damaged file must be left byte for byte as it was written.
    EXPECT_EQ(again.readAll(), QByteArray("SQLite format 3") + QByteArray(3000, 'q'));
}

}  // namespace
