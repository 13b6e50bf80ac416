// The dig history: what a dig stores comes back whole; a killed process, a second process, an old
// file, a damaged or read-only file, a full disk and a long lock each lose nothing already kept.
#include "base/errors.h"
#include "discovery/dig_engine.h"
#include "discovery/pattern_reader.h"
#include "discovery/perl_regex.h"
#include "discovery/related_videos.h"
#include "history/dig_store.h"
#include "history/store_writer.h"
#include "results/ordering.h"
#include "support/qt_printers.h"
#include "support/watch_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Every page address is this prefix plus the id. StoringDig keys its pages the same way and cuts
// the prefix off the requested address to learn which page is being read.
const QString kPrefix = QStringLiteral("http://video.test/watch?v=");
// Names of the environment variables through which the process tests hand the child its database
// path and page count. Without the first the child test skips, and a count of 0 makes the child
// store pages until it is killed.
const char* const kChildDb = "CLIPVANE_TEST_STORE_DB";
const char* const kChildPages = "CLIPVANE_TEST_STORE_PAGES";

// Every row gets the same length "4:05" and views "1,234 views", so each test changes only the
// fields it is about.
DigRow row(const QString& id, int level, const QString& via, int timesListed) {
    DigRow r;
    r.video.id = id;
    r.video.title = QStringLiteral("Title of ") + id;
    r.video.length = QStringLiteral("4:05");
    r.video.views = QStringLiteral("1,234 views");
    // The id is the second-to-last path segment of the picture address, the same shape
    // StoringDig::fetchThumbnail takes the id from.
    r.video.thumb = QStringLiteral("//img.example/vi/") + id + QStringLiteral("/default.jpg");
    r.level = level;
    r.foundVia = via;
    r.timesListed = timesListed;
    return r;
}

// A page of a synthetic dig: 20 new videos, each listed once, each with a small picture.
StoredPage numberedPage(const QString& tag, int page, int level) {
    // Ids are tag-page-index, so no two pages of one tag share a video. Each row is found via the
    // page id, and expectWholePages relies on that to tell which page a row belongs to.
    StoredPage p;
    p.pageId = QStringLiteral("%1-page%2").arg(tag).arg(page);
    p.level = level;
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("%1-%2-%3").arg(tag).arg(page).arg(i);
        p.rows.push_back(row(id, level, p.pageId, 1));
        p.edges.push_back({p.pageId, id});
        // 300 bytes a picture and 6000 a page, which lets the size limit of the full-disk tests be
        // reached after a bounded number of pages.
        p.thumbnails.insert(id, QByteArray(300, char('a' + i)));
    }
    return p;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // An empty result stands for a file that could not be opened. That is why the refusal test
    // asserts its snapshot is not empty before comparing with it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Raw SQL on the file, beside the store: a connection of its own, removed when done.
class RawDb {
  public:
    // Qt keeps database connections in one process-wide registry by name, so each instance takes a
    // fresh numbered name. Two RawDb objects on the same file can then live at once, as the lock
    // tests need beside an open store.
    explicit RawDb(const QString& path) : name_(QStringLiteral("raw-%1").arg(++count_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        ok_ = db.open();
    }
    ~RawDb() {
        // The handle fetched here is a temporary that is gone before removeDatabase runs, so Qt
        // finds no copy of the connection still in use when it is removed.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool ok() const { return ok_; }
    // A failing statement is recorded as a non-fatal test failure naming the SQL and SQLite's
    // message. It still returns false for callers that assert on it.
    bool exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        const bool done = q.exec(sql);
        if (!done)
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return done;
    }
    // Returns a null QVariant when the query fails, when it yields no row and when the first
    // column is SQL NULL. The tests read a null seconds or view_count as "no number".
    QVariant scalar(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

  private:
    static inline int count_ = 0;
    QString name_;
    bool ok_ = false;
};

// Root ignores file modes: while this lives, the calling thread gives up the capabilities that
// let it, so a read-only file is read-only for it too.
class FileModesApply {
  public:
    // Does nothing unless running as root. It saves the thread's capability sets (version 3 uses
    // two 32-bit words) and clears only the effective bits of the three overrides. The permitted
    // bits stay, so the destructor can raise the effective ones again.
    FileModesApply() {
        if (geteuid() != 0)
            return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        // Each capability number picks a word by number / 32 and a bit by number % 32. These three
        // are below 32, so they land in the first word.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~FileModesApply() {
        if (dropped_)
            syscall(SYS_capset, &header_, saved_);
    }
    // False only for root whose capset failed. In that case a read-only file could still be
    // written, and the refusal test would prove nothing.
    bool works() const { return geteuid() != 0 || dropped_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

class DigStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The history folder does not exist yet. Tests that write the file with raw SQL create it
        // first, because SQLite does not create folders.
        path = dir.filePath(QStringLiteral("history/digs.sqlite"));
    }
    // Uses EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT.
    // Callers assert on the pointer themselves.
    std::unique_ptr<DigStore> open(const DigStore::Options& options = {}) {
        QString error;
        std::unique_ptr<DigStore> store = DigStore::open(path, options, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    // Stores the given number of numbered pages: page 0 at level 1 and the rest at level 2, 20
    // rows each, so two pages make 40 rows. A startedMs of 0 leaves the start time unset.
    qint64 digWithPages(DigStore& store, const QString& tag, int pages, qint64 startedMs = 0) {
        DigMeta meta;
        meta.startId = tag + QStringLiteral("-start");
        meta.depth = 2;
        if (startedMs)
            meta.startedAt = QDateTime::fromMSecsSinceEpoch(startedMs, QTimeZone::utc());
        const qint64 id = store.beginDig(meta);
        EXPECT_GT(id, 0) << store.lastError().toStdString();
        for (int p = 0; p < pages; ++p)
            EXPECT_TRUE(store.storePage(id, numberedPage(tag, p, p == 0 ? 1 : 2)))
                << store.lastError().toStdString();
        return id;
    }

    QTemporaryDir dir;
    QString path;
};

// ---- a real dig, page by page ----

// Pages from a table; pictures are the video's id; each page read is stored as it ends.
class StoringDig : public DigFetcher, public DigListener {
  public:
    // One object both fetches and listens. Rows and pictures are gathered as the engine reports
    // them, then stored as one page when the engine says the page is done.
    StoringDig(DigStore& store, qint64 digId) : store_(store), digId_(digId) {}
    QHash<QString, QByteArray> pages;
    // Must be set before the engine runs, because afterPage reads the level and the edges from it.
    const DigEngine* engine = nullptr;
    QStringList read;  // "page@level" in the order stored

    Outcome fetchPage(const QString& url, QByteArray& body) override {
        // Remembered because afterPage takes its page id from the last address fetched.
        current_ = url.mid(kPrefix.size());
        body = pages.value(url);
        return pages.contains(url) ? Outcome::Ok : Outcome::Failed;
    }
    Outcome fetchThumbnail(const QString& url, QByteArray& body) override {
        // Picture addresses end in id/default.jpg, so the body is the id itself:
        // "//img.example/c/default.jpg" gives "c".
        body = url.section(QLatin1Char('/'), -2, -2).toUtf8();
        return Outcome::Ok;
    }
    void rowAdded(const DigRow& row, qsizetype, const QByteArray& thumbnail) override {
        page_.rows.push_back(row);
        // Pictures are keyed by video id, so a video listed twice on one page keeps a single
        // picture while its rows stay two.
        page_.thumbnails.insert(row.video.id, thumbnail);
    }
    void afterPage() override {
        page_.pageId = current_;
        page_.level = engine->level();
        // The engine's edge list holds every edge so far, and only the tail past edgesStored_
        // belongs to this page. If the first page brought 3 edges and the second 3 more, the
        // second stores edges 3 to 5. Without the slice, every page would store all earlier edges
        // again.
        const std::vector<DigEdge>& edges = engine->edges();
        page_.edges.assign(edges.begin() + qsizetype(edgesStored_), edges.end());
        edgesStored_ = edges.size();
        read << QStringLiteral("%1@%2").arg(page_.pageId).arg(page_.level);
        EXPECT_TRUE(store_.storePage(digId_, page_)) << store_.lastError().toStdString();
        // Cleared so the next page starts without this page's rows, pictures or edges.
        page_ = {};
    }

  private:
    DigStore& store_;
    qint64 digId_;
    QString current_;
    StoredPage page_;
    std::size_t edgesStored_ = 0;
};

// S lists a, b and a again; a lists c, b and S; b lists c and a; c lists a. At depth 3 the
// counts of earlier rows grow on later pages, and the start page keeps its duplicate.
TEST_F(DigStoreTest, RealDigComesBackWithRowsEdgesPagesPicturesAndMeta) {
    auto store = open();
    ASSERT_TRUE(store);
    DigMeta meta;
    meta.startId = QStringLiteral("S");
    meta.startTitle = QStringLiteral("The start &lt;3");
    meta.source = QStringLiteral("default");
    meta.depth = 3;
    meta.language = QStringLiteral("de");
    meta.region = QStringLiteral("AT");
    // A time with a millisecond part, to show that it survives exactly.
    meta.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    const qint64 id = store->beginDig(meta);
    ASSERT_GT(id, 0) << store->lastError().toStdString();

    StoringDig dig(*store, id);
    const std::map<QString, QList<QByteArray>> lists = {
        {"S", {"a", "b", "a"}}, {"a", {"c", "b", "S"}}, {"b", {"c", "a"}}, {"c", {"a"}}};
    for (const auto& [page, related] : lists) {
        // Each item has the same length, title shape and view text. The title carries an é in
        // UTF-8 and a character reference, and "1,234,567 views" must come back as a view count of
        // 1234567 on every row.
        QList<QByteArray> items;
        for (const QByteArray& r : related)
            items << relatedItemMarkup(r, "//img.example/" + r + "/default.jpg", "1:02:03",
                                       "Caf\xC3\xA9 &amp; " + r, "1,234,567 views");
        dig.pages.insert(kPrefix + page, watchPage(items));
    }
    TPerlRegEx matcher;
    // The reader is given kPrefix, the same prefix StoringDig keys its pages by.
    PatternPageReader reader(matcher, builtInRelatedPattern(), kPrefix);
    bool stop = false;
    DigEngine engine(reader, dig, dig, stop);
    dig.engine = &engine;
    engine.run(QStringLiteral("S"), 3);
    ASSERT_TRUE(engine.finished());
    // The level the engine stopped at becomes the deepest level, checked as 3 after reloading.
    ASSERT_TRUE(store->finishDig(id, StoredEnd::Finished, engine.level()));

    // A fresh instance reads what the first wrote.
    store.reset();
    store = open();
    const std::optional<StoredDig> stored = store->loadDig(id);
    ASSERT_TRUE(stored) << store->lastError().toStdString();

    ASSERT_EQ(stored->rows.size(), engine.rows().size());
    for (std::size_t i = 0; i < stored->rows.size(); ++i) {
        SCOPED_TRACE(i);
        const DigRow& got = stored->rows[i];
        const DigRow& want = engine.rows()[i];
        EXPECT_EQ(got.video.id, want.video.id);
        EXPECT_EQ(got.video.title, want.video.title);
        EXPECT_EQ(got.video.length, want.video.length);
        EXPECT_EQ(got.video.views, want.video.views);
        EXPECT_EQ(got.video.thumb, want.video.thumb);
        // The count is not stored text but is derived from "1,234,567 views", so it holds for
        // every row.
        EXPECT_EQ(got.video.viewCount, std::optional<qint64>(1234567));
        EXPECT_EQ(got.level, want.level);
        EXPECT_EQ(got.foundVia, want.foundVia);
        EXPECT_EQ(got.timesListed, want.timesListed);
    }
    ASSERT_EQ(stored->edges.size(), engine.edges().size());
    for (std::size_t i = 0; i < stored->edges.size(); ++i) {
        EXPECT_EQ(stored->edges[i].source, engine.edges()[i].source);
        EXPECT_EQ(stored->edges[i].target, engine.edges()[i].target);
    }
    QStringList explored;
    for (const ExploredPage& p : stored->explored)
        explored << QStringLiteral("%1@%2").arg(p.pageId).arg(p.level);
    // Pages come back in the order StoringDig stored them, each with the level it was read at.
    EXPECT_EQ(explored, dig.read);
    EXPECT_GT(explored.size(), 4);
    // One picture per video, not per row: four pictures, though the start page lists a twice.
    EXPECT_EQ(stored->thumbnails.size(), 4);
    EXPECT_EQ(stored->thumbnails.value(QStringLiteral("c")), QByteArray("c"));

    EXPECT_EQ(stored->meta.startId, meta.startId);
    EXPECT_EQ(stored->meta.startTitle, meta.startTitle);
    EXPECT_EQ(stored->meta.source, meta.source);
    EXPECT_EQ(stored->meta.depth, 3);
    EXPECT_EQ(stored->meta.deepestLevel, 3);
    EXPECT_EQ(stored->meta.language, meta.language);
    EXPECT_EQ(stored->meta.region, meta.region);
    EXPECT_EQ(stored->meta.startedAt, meta.startedAt);
    // Both times come back in UTC whatever the local zone.
    EXPECT_EQ(stored->meta.startedAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(stored->meta.endedAt.timeSpec(), Qt::UTC);
    EXPECT_TRUE(stored->meta.endedAt.isValid());
    EXPECT_GE(stored->meta.endedAt, stored->meta.startedAt);
    EXPECT_EQ(stored->meta.end, StoredEnd::Finished);
    const std::vector<DigSummary> list = store->listDigs();
    ASSERT_EQ(list.size(), 1u);
    // The listed row count equals the number of rows, the start page's duplicate included.
    EXPECT_EQ(list[0].rowCount, qint64(engine.rows().size()));
}

// What readers of other sites add, and text the database must not bend.
TEST_F(DigStoreTest, FieldsOfOtherSourcesAndAwkwardTextRoundTrip) {
    auto store = open();
    ASSERT_TRUE(store);
    // An all-default meta is accepted. The checks below show the store still gives the dig a valid
    // start time.
    const qint64 id = store->beginDig({});
    ASSERT_GT(id, 0);
    StoredPage page;
    page.pageId = QStringLiteral("start");
    DigRow rounded = row(QStringLiteral("r"), 1, page.pageId, 1);
    rounded.video.views = QStringLiteral("13M views");
    // A rounded count kept with viewsExact false, and a channel name in multi-byte UTF-8.
    rounded.video.viewCount = 13000000;
    rounded.video.viewsExact = false;
    rounded.video.channel = QStringLiteral("Kanal \xC3\xBC\xF0\x9F\x8E\xB5");
    DigRow bare = row(QStringLiteral("live"), 1, page.pageId, 1);
    bare.video.length = QStringLiteral("live");
    bare.video.views = QStringLiteral("No views");
    // Quotes, a statement separator, an SQL comment, a newline, a tab and a control character, all
    // of which must come back unchanged.
    bare.video.title = QStringLiteral("quote ' \" ; DROP TABLE rows; --\nline\t\x01");
    page.rows = {rounded, bare};
    ASSERT_TRUE(store->storePage(id, page));

    const std::optional<StoredDig> stored = store->loadDig(id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rows.size(), 2u);
    EXPECT_EQ(stored->rows[0].video.channel, rounded.video.channel);
    EXPECT_FALSE(stored->rows[0].video.viewsExact);
    EXPECT_EQ(stored->rows[0].video.viewCount, std::optional<qint64>(13000000));
    // The bare row keeps row()'s defaults for viewsExact and viewCount.
    EXPECT_TRUE(stored->rows[1].video.viewsExact);
    EXPECT_EQ(stored->rows[1].video.viewCount, std::nullopt);
    EXPECT_EQ(stored->rows[1].video.length, QStringLiteral("live"));
    EXPECT_EQ(stored->rows[1].video.title, bare.video.title);
    // No finishDig was called, so the dig is still running and has no end time.
    EXPECT_EQ(stored->meta.end, StoredEnd::Running);
    EXPECT_FALSE(stored->meta.endedAt.isValid());
    EXPECT_TRUE(stored->meta.startedAt.isValid());
    // The page carried no pictures.
    EXPECT_TRUE(stored->thumbnails.isEmpty());

    RawDb raw(path);
    // The rows stay readable by SQL, the length as a number of seconds among them.
    auto seconds = [&](const char* id) {
        // Rows are kept as a JSON array in row_runs.rows. json_each opens it into one value per
        // row, and ->> takes one field as an SQL value.
        return raw.scalar(QStringLiteral("SELECT value ->> 'seconds' FROM row_runs, "
                                         "json_each(rows) WHERE value ->> 'id' = '%1'")
                              .arg(QLatin1String(id)));
    };
    // "4:05" is 4 × 60 + 5 = 245 seconds. "live" gives no number of seconds, so its field is null.
    EXPECT_EQ(seconds("r"), QVariant(245));
    EXPECT_TRUE(seconds("live").isNull());
}

// The numbers kept beside a row's texts are the ones the list sorts by, whatever the text, and
// every text comes back as UTF-8 makes it.
TEST_F(DigStoreTest, NumbersAndTextsOfRowsAreKeptAsTheListReadsThem) {
    struct Case {
        QString length, views, title;
        QString titleBack;  // when it differs from title
    };
    // A high surrogate with no low one after it, which UTF-8 cannot carry. Such halves come back
    // as U+FFFD, as titleBack says.
    const QString lone = QString(QChar(0xd83c));
    const std::vector<Case> cases = {
        {"4:05", "1,234 views", "plain", {}},
        {"0:07", "7 views", "caf\u00e9 \u4e2d \U0001f3b5", {}},
        {"1:02:03:04", "1,234,567,890,123 views", "a" + lone + "b", "a\ufffdb"},
        {"1:2:3:4:5", "123456789012345678901 views", QString(QChar(0xdd00)) + "x", "\ufffdx"},
        {"", "No views", "\u007f\u0001\"\\", {}},
        {":5", "13M views", "t", {}},
        {"5:", ",5 views", "t", {}},
        {" 3 : 04 ", "  42 views  ", "t", {}},
        {"1234567890:00", "1,,2 views", "t", {}},
        {"live", "12", "t", {}},
        {"9:99", "+5 views", "t", {}},
        {"-1:30", "5\tviews", "t", {}},
    };
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 id = store->beginDig({});
    StoredPage page;
    page.pageId = QStringLiteral("start");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        DigRow r = row(QStringLiteral("n%1").arg(i), 1, page.pageId, 1);
        r.video.length = cases[i].length;
        r.video.views = cases[i].views;
        r.video.title = cases[i].title;
        page.rows.push_back(r);
    }
    ASSERT_TRUE(store->storePage(id, page));

    const std::optional<StoredDig> stored = store->loadDig(id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rows.size(), cases.size());
    RawDb raw(path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.length.toStdString() + " / " + c.views.toStdString());
        auto field = [&](const char* name) {
            return raw.scalar(QStringLiteral("SELECT value ->> '%1' FROM row_runs, json_each(rows) "
                                             "WHERE value ->> 'id' = 'n%2'")
                                  .arg(QLatin1String(name))
                                  .arg(i));
        };
        // lengthKey throws AppError for lengths it will not read, and seconds then stays empty.
        // The stored field must be null in exactly that case.
        std::optional<qint64> seconds;
        try {
            seconds = lengthKey(c.length);
        } catch (const AppError&) {
        }
        // An empty optional here means the views text gave no count, and then the stored field and
        // the loaded count must both be empty too.
        const std::optional<qint64> count = viewCountKey(c.views);
        auto number = [](const QVariant& v) {
            // SQL NULL becomes an empty optional, so "no number" compares equal on both sides.
            return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
        };
        // Whatever the text, the numbers stored beside it are the very keys the ordering code
        // computes, and the loaded row carries the same count.
        EXPECT_EQ(number(field("seconds")), seconds);
        EXPECT_EQ(number(field("view_count")), count);
        EXPECT_EQ(stored->rows[i].video.viewCount, count);
        EXPECT_EQ(stored->rows[i].video.title, c.titleBack.isNull() ? c.title : c.titleBack);
    }
}

// A crawl resumed by another process continues the same positions and counts.
TEST_F(DigStoreTest, ResumeStateTellsExploredPagesAndStoringGoesOnInAnotherInstance) {
    qint64 id = 0;
    {
        // This first instance is closed at the end of its scope, before the second opens the file.
        auto store = open();
        ASSERT_TRUE(store);
        id = digWithPages(*store, QStringLiteral("t"), 2);
    }
    auto store = open();
    ASSERT_TRUE(store);
    const std::optional<ResumeState> state = store->resumeState(id);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->explored.size(), 2u);
    EXPECT_EQ(state->explored[1].pageId, QStringLiteral("t-page1"));
    EXPECT_EQ(state->explored[1].level, 2);
    EXPECT_EQ(state->rows.size(), 40u);
    // Numbered pages carry pictures, yet the resume state hands back none.
    EXPECT_TRUE(state->thumbnails.isEmpty());

    // A third page lists the first video again, and a new one.
    const QString again = state->rows.front().video.id;
    // The page is the last row's id, t-1-19. It lists the first row's video again through an edge
    // only, with no row of its own, and one new video with a row.
    StoredPage page;
    page.pageId = state->rows.back().video.id;
    page.level = 3;
    page.edges = {{page.pageId, again}, {page.pageId, QStringLiteral("new")}};
    page.rows = {row(QStringLiteral("new"), 3, page.pageId, 1)};
    ASSERT_TRUE(store->storePage(id, page)) << store->lastError().toStdString();

    const std::optional<StoredDig> stored = store->loadDig(id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rows.size(), 41u);
    EXPECT_EQ(stored->rows.back().video.id, QStringLiteral("new"));
    // The edge alone raises the first row's count from 1 to 2. The 40 edges of the first two pages
    // plus these 2 make 42.
    EXPECT_EQ(stored->rows.front().timesListed, 2);
    EXPECT_EQ(stored->edges.size(), 42u);
    // The level-3 page lifts the deepest level from 2 to 3.
    EXPECT_EQ(stored->meta.deepestLevel, 3);
    EXPECT_EQ(store->listDigs().front().rowCount, 41);
}

// ---- several processes ----

// Run by the tests below as a child process: stores numbered pages into a dig of its own, and
// says so after each commit.
TEST(DigStoreChild, StoresPages) {
    // Skipped in an ordinary run. startChild runs it with the variables set.
    if (!qEnvironmentVariableIsSet(kChildDb))
        GTEST_SKIP() << "run as a child of the process tests";
    QString error;
    auto store = DigStore::open(qEnvironmentVariable(kChildDb), &error);
    ASSERT_TRUE(store) << error.toStdString();
    const int pages = qEnvironmentVariableIntValue(kChildPages);
    // The pid makes the tag, and with it every id, differ between two children storing at once.
    const QString tag = QStringLiteral("p%1").arg(QCoreApplication::applicationPid());
    DigMeta meta;
    meta.startId = tag;
    const qint64 id = store->beginDig(meta);
    ASSERT_GT(id, 0) << store->lastError().toStdString();
    // The first line tells the parent which dig the child is storing.
    std::printf("dig %lld\n", static_cast<long long>(id));
    for (int p = 0; pages == 0 || p < pages; ++p) {
        ASSERT_TRUE(store->storePage(id, numberedPage(tag, p, 2)))
            << store->lastError().toStdString();
        // Printed after storePage returns and flushed so the parent reads it at once. The parent
        // counts committed pages by these lines.
        std::printf("stored %d\n", p + 1);
        std::fflush(stdout);
    }
    ASSERT_TRUE(store->finishDig(id, StoredEnd::Finished, 2));
}

// Reruns this test binary limited to the child test, with the database path and page count in its
// environment. stdout and stderr stay apart, so the parent parses only stdout for "stored" lines.
std::unique_ptr<QProcess> startChild(const QString& db, int pages) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDb), db);
    env.insert(QString::fromLatin1(kChildPages), QString::number(pages));
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=DigStoreChild.StoresPages")});
    return child;
}

// Every page a dig holds is whole: its 20 rows and 20 edges, in order.
void expectWholePages(const StoredDig& dig) {
    // Holds only for digs built of numbered pages. Page p owns rows and edges p*20 to p*20+19, so
    // the last row of each page must be found via that page, and its first edge must start there.
    ASSERT_EQ(dig.rows.size(), dig.explored.size() * 20);
    ASSERT_EQ(dig.edges.size(), dig.explored.size() * 20);
    for (std::size_t p = 0; p < dig.explored.size(); ++p) {
        EXPECT_EQ(dig.rows[p * 20 + 19].foundVia, dig.explored[p].pageId);
        EXPECT_EQ(dig.edges[p * 20].source, dig.explored[p].pageId);
    }
}

TEST_F(DigStoreTest, KilledProcessLeavesEveryCommittedPageReadable) {
    { ASSERT_TRUE(open()); }  // the file exists before the child races to make it
    auto child = startChild(path, 0);
    ASSERT_TRUE(child->waitForStarted(10000));
    QByteArray out;
    int committed = 0;
    // Reads until 40 commits are reported or the child stops. committed is the number after the
    // last "stored " seen; output ending "stored 41\n" gives 41.
    while (committed < 40 && child->state() == QProcess::Running) {
        child->waitForReadyRead(10000);
        out += child->readAllStandardOutput();
        const qsizetype at = out.lastIndexOf("stored ");
        if (at >= 0)
            committed = out.mid(at + 7).split('\n').first().toInt();
    }
    ASSERT_GE(committed, 40) << out.toStdString() << child->readAllStandardError().toStdString();
    child->kill();  // SIGKILL, most likely inside a transaction
    ASSERT_TRUE(child->waitForFinished(10000));
    // CrashExit confirms the child died by the signal and did not finish.
    ASSERT_EQ(child->exitStatus(), QProcess::CrashExit);

    auto store = open();
    ASSERT_TRUE(store);
    const std::vector<DigSummary> digs = store->listDigs();
    ASSERT_EQ(digs.size(), 1u);
    // The child never reached finishDig, so the dig is still marked running.
    EXPECT_EQ(digs[0].meta.end, StoredEnd::Running);
    const std::optional<StoredDig> dig = store->loadDig(digs[0].id);
    ASSERT_TRUE(dig);
    // At least the pages reported, because pages committed after the last line read count too.
    EXPECT_GE(qsizetype(dig->explored.size()), committed);
    EXPECT_EQ(digs[0].rowCount, qint64(dig->rows.size()));
    expectWholePages(*dig);
    // Every numbered video is distinct and has a picture, so the number of pictures equals the
    // number of rows.
    EXPECT_EQ(dig->thumbnails.size(), qsizetype(dig->rows.size()));
    RawDb raw(path);
    // SQLite answers a single "ok" when it finds no corruption.
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), "ok");
}

TEST_F(DigStoreTest, TwoProcessesStoringAtOnceBothSucceed) {
    { ASSERT_TRUE(open()); }
    auto first = startChild(path, 150);
    auto second = startChild(path, 150);
    for (QProcess* child : {first.get(), second.get()}) {
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        // Exit code 0 means the child test passed, so every storePage and the finishDig of that
        // child returned true.
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    auto store = open();
    ASSERT_TRUE(store);
    const std::vector<DigSummary> digs = store->listDigs();
    ASSERT_EQ(digs.size(), 2u);
    for (const DigSummary& summary : digs) {
        EXPECT_EQ(summary.meta.end, StoredEnd::Finished);
        const std::optional<StoredDig> dig = store->loadDig(summary.id);
        ASSERT_TRUE(dig);
        // Neither child lost a page to the other's writes.
        EXPECT_EQ(dig->explored.size(), 150u);
        expectWholePages(*dig);
    }
}

// ---- older files ----

TEST_F(DigStoreTest, FirstLayoutIsUpgradedInPlaceAndKeepsItsDigs) {
    // The raw connection below creates the file but not its folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.ok());
        // The first layout at user_version 1, with no source column. It holds dig 7 (stopped, with
        // two rows, three edges and two explored pages) and a picture of a.
        for (const char* sql : {
                 "CREATE TABLE digs (id INTEGER PRIMARY KEY, start_id TEXT NOT NULL, start_title "
                 "TEXT, depth INTEGER NOT NULL, deepest_level INTEGER NOT NULL DEFAULT 0, "
                 "language TEXT, region TEXT, started_at INTEGER NOT NULL, ended_at INTEGER, "
                 "ended_how TEXT NOT NULL DEFAULT 'running', row_count INTEGER NOT NULL DEFAULT 0)",
                 "CREATE INDEX digs_by_start ON digs (started_at)",
                 "CREATE TABLE rows (dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE "
                 "CASCADE, position INTEGER NOT NULL, video_id TEXT NOT NULL, title TEXT NOT "
                 "NULL, length TEXT NOT NULL, seconds INTEGER, views TEXT NOT NULL, view_count "
                 "INTEGER, level INTEGER NOT NULL, found_via TEXT NOT NULL, times_listed INTEGER "
                 "NOT NULL, thumbnail TEXT NOT NULL, PRIMARY KEY (dig_id, position)) WITHOUT ROWID",
                 "CREATE INDEX rows_by_video ON rows (video_id, dig_id)",
                 "CREATE TABLE edges (dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE "
                 "CASCADE, seq INTEGER NOT NULL, source TEXT NOT NULL, target TEXT NOT NULL, "
                 "PRIMARY KEY (dig_id, seq)) WITHOUT ROWID",
                 "CREATE TABLE explored (dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE "
                 "CASCADE, seq INTEGER NOT NULL, page_id TEXT NOT NULL, level INTEGER NOT NULL, "
                 "PRIMARY KEY (dig_id, seq)) WITHOUT ROWID",
                 "CREATE TABLE thumbnails (video_id TEXT PRIMARY KEY, bytes BLOB NOT NULL)",
                 "PRAGMA user_version = 1",
                 "INSERT INTO digs VALUES (7, 'S', 'Old start', 2, 2, NULL, NULL, 1600000000000, "
                 "1600000060000, 'stopped', 2)",
                 "INSERT INTO rows VALUES (7, 1, 'a', 'A', '1:00', 60, '5 views', 5, 1, 'S', 2, "
                 "'//img/a')",
                 "INSERT INTO rows VALUES (7, 2, 'b', 'B', '2:00', 120, '6 views', 6, 2, 'a', 1, "
                 "'//img/b')",
                 "INSERT INTO edges VALUES (7, 1, 'S', 'a'), (7, 2, 'a', 'b'), (7, 3, 'a', 'S')",
                 "INSERT INTO explored VALUES (7, 1, 'S', 1), (7, 2, 'a', 2)",
                 "INSERT INTO thumbnails VALUES ('a', x'ffd8ff')",
             })
            ASSERT_TRUE(raw.exec(QString::fromLatin1(sql)));
    }

    auto store = open();
    ASSERT_TRUE(store);
    {
        RawDb raw(path);
        // Opening upgraded the file in place to the current version.
        EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")),
                  QVariant(DigStore::kSchemaVersion));
        // The old rows_by_video index is gone after the upgrade.
        EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                            "'rows_by_video'")),
                  QVariant(0));
    }
    const std::optional<StoredDig> old = store->loadDig(7);
    ASSERT_TRUE(old) << store->lastError().toStdString();
    EXPECT_EQ(old->meta.startTitle, QStringLiteral("Old start"));
    // A dig from before sources were kept reads as "default".
    EXPECT_EQ(old->meta.source, QStringLiteral("default"));
    EXPECT_EQ(old->meta.end, StoredEnd::Stopped);
    EXPECT_EQ(old->meta.endedAt.toMSecsSinceEpoch(), 1600000060000);
    ASSERT_EQ(old->rows.size(), 2u);
    EXPECT_EQ(old->rows[0].timesListed, 2);
    EXPECT_EQ(old->rows[1].foundVia, QStringLiteral("a"));
    // Fields the first layout lacked come back empty and exact.
    EXPECT_EQ(old->rows[1].video.channel, QString());
    EXPECT_TRUE(old->rows[1].video.viewsExact);
    auto pairs = [](const std::vector<DigEdge>& edges) {
        QStringList out;
        for (const DigEdge& e : edges)
            out << e.source + QLatin1Char('>') + e.target;
        return out;
    };
    EXPECT_EQ(pairs(old->edges), QStringList({"S>a", "a>b", "a>S"}));
    EXPECT_EQ(old->explored.size(), 2u);
    EXPECT_EQ(old->thumbnails.value(QStringLiteral("a")), QByteArray("\xff\xd8\xff"));

    // The old dig goes on, and new digs store the new columns.
    StoredPage page;
    page.pageId = QStringLiteral("b");
    page.level = 2;
    page.edges = {{QStringLiteral("b"), QStringLiteral("a")}};
    // The old dig takes a new page. Its edge b>a alone raises a's count from 2 to 3 and is
    // appended after the three old edges.
    ASSERT_TRUE(store->storePage(7, page)) << store->lastError().toStdString();
    EXPECT_EQ(store->loadDig(7)->rows[0].timesListed, 3);
    EXPECT_EQ(pairs(store->loadDig(7)->edges), QStringList({"S>a", "a>b", "a>S", "b>a"}));
    // Started with no time given, the new dig still lists ahead of dig 7, whose start was
    // 1600000000000 ms.
    const qint64 fresh = digWithPages(*store, QStringLiteral("n"), 1);
    EXPECT_EQ(store->listDigs().front().id, fresh);
}

// ---- faults ----

enum class Damage { Garbage, ForeignDatabase, NewerLayout, ReadOnlyFile, ReadOnlyFolder };

// name becomes the test's suffix, and says is text the open error must contain.
struct Refusal {
    const char* name;
    Damage damage;
    const char* says;
};

class DigStoreRefusal : public DigStoreTest, public ::testing::WithParamInterface<Refusal> {};

// None of these is opened for storing, and the file stays exactly as it was.
TEST_P(DigStoreRefusal, OpenRefusesWithAClearMessageAndLeavesTheFileAlone) {
    const Refusal& c = GetParam();
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    switch (c.damage) {
        case Damage::Garbage: {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // 22 bytes repeated 400 times: 8800 bytes of text with no SQLite header.
            f.write(QByteArray("not a database at all ").repeated(400));
            break;
        }
        case Damage::ForeignDatabase: {
            RawDb raw(path);
            // A valid SQLite file whose tables do not form a dig history.
            raw.exec(QStringLiteral("CREATE TABLE notes (body TEXT)"));
            raw.exec(QStringLiteral("INSERT INTO notes VALUES ('mine')"));
            break;
        }
        case Damage::NewerLayout: {
            RawDb raw(path);
            raw.exec(QStringLiteral("CREATE TABLE digs (id INTEGER PRIMARY KEY)"));
            // A layout number beyond the one this program knows.
            raw.exec(QStringLiteral("PRAGMA user_version = 99"));
            break;
        }
        case Damage::ReadOnlyFile:
        case Damage::ReadOnlyFolder: {
            auto store = open();
            ASSERT_TRUE(store);
            // Two pages, 40 rows, read back once write access returns.
            digWithPages(*store, QStringLiteral("kept"), 2);
            break;
        }
    }
    // For the read-only cases, the folder or the file whose mode is taken; empty otherwise.
    const QString readOnly = c.damage == Damage::ReadOnlyFolder ? folder
                             : c.damage == Damage::ReadOnlyFile ? path
                                                                : "";
    if (!readOnly.isEmpty()) {
        // Write bits are gone for owner and group. Execute stays, so a folder can still be entered
        // and the file in it read.
        ASSERT_TRUE(QFile::setPermissions(
            readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
    }
    const QByteArray before = fileBytes(path);
    // A non-empty snapshot makes the unchanged-bytes check mean something.
    ASSERT_FALSE(before.isEmpty());

    QString error;
    {
        // Without this, root would write through the modes and the read-only cases would open. The
        // capabilities come back before the checks below.
        FileModesApply modes;
        ASSERT_TRUE(modes.works());
        EXPECT_FALSE(DigStore::open(path, &error));
    }
    // The message names the file in native separators and says why it was refused.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    // Write access returns so the store can reopen the file and the temporary folder can be
    // removed.
    if (!readOnly.isEmpty())
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Refusing left every byte as it was, for the damaged and foreign files as well.
    EXPECT_EQ(fileBytes(path), before);

    if (!readOnly.isEmpty()) {
        auto store = open();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->listDigs().size(), 1u);
        // The two pages stored before the mode change are all there.
        EXPECT_EQ(store->listDigs()[0].rowCount, 40);
    }
}

// The last argument turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Files, DigStoreRefusal,
    ::testing::Values(Refusal{"Garbage", Damage::Garbage, "damaged"},
                      Refusal{"ForeignDatabase", Damage::ForeignDatabase, "not a dig history"},
                      Refusal{"NewerLayout", Damage::NewerLayout, "newer version"},
                      Refusal{"ReadOnlyFile", Damage::ReadOnlyFile, "read-only"},
                      Refusal{"ReadOnlyFolder", Damage::ReadOnlyFolder, "read-only"}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk fills mid-dig: the page in flight is lost whole, the store goes off with one message,
// and everything before it stays.
TEST_F(DigStoreTest, FullDiskTurnsTheStoreOffAndKeepsEveryEarlierPage) {
    DigStore::Options small;
    // Each numbered page brings 6000 bytes of pictures alone, so a 256 KiB limit is reached long
    // before 1000 pages.
    small.maxBytes = 256 * 1024;
    auto store = open(small);
    ASSERT_TRUE(store);
    const qint64 id = store->beginDig({});
    int stored = 0;
    // The loop ends at the first page refused, so stored counts the pages that went in.
    while (stored < 1000 && store->storePage(id, numberedPage(QStringLiteral("f"), stored, 2)))
        ++stored;
    ASSERT_LT(stored, 1000) << "the limit was never reached";
    ASSERT_GT(stored, 0);
    EXPECT_TRUE(store->isOff());
    EXPECT_TRUE(store->lastError().contains(QLatin1String("disk is full")))
        << store->lastError().toStdString();
    const QString message = store->lastError();
    // Off: later calls do nothing and keep the first message.
    EXPECT_FALSE(store->storePage(id, numberedPage(QStringLiteral("f"), 9999, 2)));
    // While off, beginDig gives 0 rather than an id.
    EXPECT_EQ(store->beginDig({}), 0);
    EXPECT_FALSE(store->finishDig(id, StoredEnd::Finished, 2));
    // An empty list here says the store is off, not that the dig is gone, as the reopened store
    // shows.
    EXPECT_TRUE(store->listDigs().empty());
    EXPECT_EQ(store->lastError(), message);
    store.reset();

    // Reopened with default options, so no size limit applies.
    store = open();
    ASSERT_TRUE(store);
    const std::optional<StoredDig> dig = store->loadDig(id);
    ASSERT_TRUE(dig);
    // Exactly the pages that succeeded: the refused page left no part behind.
    EXPECT_EQ(qsizetype(dig->explored.size()), stored);
    expectWholePages(*dig);
    EXPECT_EQ(store->listDigs().front().rowCount, qint64(dig->rows.size()));
}

// The writer stores on its own thread: held up by another program's write, it stores what
// waited meanwhile in one transaction, whole pages in their order.
TEST_F(DigStoreTest, AWriterHeldUpStoresTheWaitingPagesTogetherInOrder) {
    QString error;
    auto writer = StoreWriter::open(path, {}, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    const qint64 id = writer->beginDig({});
    ASSERT_GT(id, 0);
    constexpr int kPages = 40;
    {
        RawDb other(path);
        // Another connection takes the write lock at once. It holds the lock while every page and
        // the finish are queued behind it.
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int p = 0; p < kPages; ++p)
            writer->storePage(id, numberedPage(QStringLiteral("w"), p, p == 0 ? 1 : 2));
        writer->finishDig(id, StoredEnd::Finished, 2);
        // Rolling back frees the lock, so the writer can store what waited.
        other.exec(QStringLiteral("ROLLBACK"));
    }
    // drain waits for the queue to empty and reports whether every store succeeded.
    EXPECT_TRUE(writer->drain()) << writer->lastError().toStdString();
    // The first page may have been taken before the lock; all the others wait together.
    EXPECT_LE(writer->commits(), 2);
    auto store = open();
    ASSERT_TRUE(store);
    const std::optional<StoredDig> dig = store->loadDig(id);
    ASSERT_TRUE(dig);
    // The finish queued behind the lock was stored too.
    EXPECT_EQ(dig->meta.end, StoredEnd::Finished);
    ASSERT_EQ(dig->explored.size(), std::size_t(kPages));
    for (int p = 0; p < kPages; ++p)
        EXPECT_EQ(dig->explored[std::size_t(p)].pageId,
                  numberedPage(QStringLiteral("w"), p, 2).pageId);
    expectWholePages(*dig);
}

// A thread that waits for the writer stores the waiting pages itself meanwhile, through a
// connection of its own; whoever stores a page, the dig comes out whole and in order, with its
// rows numbered on from one store to the other.
TEST_F(DigStoreTest, PagesStoredByTheWriterAndByAThreadWaitingForItMakeOneDig) {
    QString error;
    auto writer = StoreWriter::open(path, {}, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    const qint64 id = writer->beginDig({});
    ASSERT_GT(id, 0);
    int page = 0;
    // The batch sizes add up to 171 pages. Draining after each batch leaves the queue holding a
    // different number of pages each time.
    for (const int pages : {1, 30, 2, 45, 7, 3, 12, 1, 25, 4, 9, 2, 16, 5, 1, 8}) {
        for (int p = 0; p < pages; ++p, ++page)
            writer->storePage(id, numberedPage(QStringLiteral("h"), page, page == 0 ? 1 : 2));
        ASSERT_TRUE(writer->drain()) << writer->lastError().toStdString();
    }
    writer->finishDig(id, StoredEnd::Finished, 2);
    ASSERT_TRUE(writer->drain());
    writer.reset();
    auto store = open();
    ASSERT_TRUE(store);
    const std::optional<StoredDig> dig = store->loadDig(id);
    ASSERT_TRUE(dig);
    EXPECT_EQ(dig->meta.end, StoredEnd::Finished);
    ASSERT_EQ(dig->explored.size(), std::size_t(page));
    for (int p = 0; p < page; ++p)
        EXPECT_EQ(dig->explored[std::size_t(p)].pageId,
                  numberedPage(QStringLiteral("h"), p, 2).pageId);
    expectWholePages(*dig);
    // Rows are numbered on across batches: row r is video h-(r/20)-(r%20), so row 45 is h-2-5.
    for (std::size_t r = 0; r < dig->rows.size(); ++r)
        EXPECT_EQ(dig->rows[r].video.id, QStringLiteral("h-%1-%2").arg(r / 20).arg(r % 20));
}

// A fault on the writer's thread: later pages are dropped, the reason is kept for the dig's
// thread, and what was stored before stays whole.
TEST_F(DigStoreTest, AWriterWhoseStoreFillsUpDropsTheRestAndSaysWhy) {
    DigStore::Options small;
    small.maxBytes = 256 * 1024;
    QString error;
    auto writer = StoreWriter::open(path, small, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    const qint64 id = writer->beginDig({});
    int stored = 0;
    // Draining after each page pins the failure to one page. stored stops at the index of the
    // first page whose store failed, which equals the count of pages stored before it.
    for (; stored < 1000; ++stored) {
        writer->storePage(id, numberedPage(QStringLiteral("f"), stored, 2));
        if (!writer->drain())
            break;
    }
    ASSERT_LT(stored, 1000) << "the limit was never reached";
    EXPECT_FALSE(writer->ok());
    // After the fault both calls are dropped, drain still fails, and the first reason is kept.
    writer->storePage(id, numberedPage(QStringLiteral("f"), 9999, 2));
    writer->finishDig(id, StoredEnd::Finished, 2);
    EXPECT_FALSE(writer->drain());
    EXPECT_TRUE(writer->lastError().contains(QLatin1String("disk is full")))
        << writer->lastError().toStdString();
    writer.reset();
    auto store = open();
    ASSERT_TRUE(store);
    const std::optional<StoredDig> dig = store->loadDig(id);
    ASSERT_TRUE(dig);
    EXPECT_EQ(qsizetype(dig->explored.size()), stored);
    // The dropped finishDig leaves the dig running.
    EXPECT_EQ(dig->meta.end, StoredEnd::Running);
    expectWholePages(*dig);
}

TEST_F(DigStoreTest, LockHeldTooLongTurnsTheStoreOffAndKeepsEveryEarlierPage) {
    DigStore::Options impatient;
    // The store waits about 100 ms for a lock before giving up.
    impatient.busyTimeoutMs = 100;
    auto store = open(impatient);
    ASSERT_TRUE(store);
    // Three pages are stored before the lock is taken.
    const qint64 id = digWithPages(*store, QStringLiteral("l"), 3);
    {
        RawDb other(path);
        // The lock is held across the whole storePage call, so the fourth page times out.
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_FALSE(store->storePage(id, numberedPage(QStringLiteral("l"), 3, 2)));
        other.exec(QStringLiteral("ROLLBACK"));
    }
    EXPECT_TRUE(store->isOff());
    EXPECT_TRUE(store->lastError().contains(QLatin1String("locked")))
        << store->lastError().toStdString();
    store.reset();

    store = open();
    ASSERT_TRUE(store);
    const std::optional<StoredDig> dig = store->loadDig(id);
    ASSERT_TRUE(dig);
    // The timed-out page left nothing, and the three pages before it are whole.
    EXPECT_EQ(dig->explored.size(), 3u);
    expectWholePages(*dig);
}

// ---- the history ----

TEST_F(DigStoreTest, ListIsNewestFirstAndDeleteRemovesADigWithItsOwnPicturesOnly) {
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 older = digWithPages(*store, QStringLiteral("o"), 1, 1600000000000);
    const qint64 newest = digWithPages(*store, QStringLiteral("n"), 1, 1800000000000);
    // Started out of id order, so the list order below comes from start times, not ids.
    const qint64 middle = digWithPages(*store, QStringLiteral("m"), 2, 1700000000000);
    // The middle dig shares one video, and its picture, with the oldest.
    StoredPage shared;
    shared.pageId = QStringLiteral("m-page1");
    shared.level = 2;
    // A row for a video of the oldest dig, with the same picture bytes.
    shared.rows = {row(QStringLiteral("o-0-0"), 2, shared.pageId, 1)};
    shared.edges = {{shared.pageId, QStringLiteral("o-0-0")}};
    shared.thumbnails.insert(QStringLiteral("o-0-0"), QByteArray(300, 'a'));
    ASSERT_TRUE(store->storePage(middle, shared));

    std::vector<qint64> order;
    for (const DigSummary& s : store->listDigs())
        order.push_back(s.id);
    // Newest start first.
    EXPECT_EQ(order, (std::vector<qint64>{newest, middle, older}));

    ASSERT_TRUE(store->deleteDig(middle)) << store->lastError().toStdString();
    order.clear();
    for (const DigSummary& s : store->listDigs())
        order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<qint64>{newest, older}));
    EXPECT_FALSE(store->loadDig(middle));
    EXPECT_FALSE(store->isOff());
    // Loading the deleted dig fails with "no dig" but leaves the store on.
    EXPECT_TRUE(store->lastError().contains(QLatin1String("no dig")));
    EXPECT_FALSE(store->deleteDig(middle));
    EXPECT_FALSE(store->isOff());

    // The shared picture survived the delete because the oldest dig still shows it.
    EXPECT_EQ(store->loadDig(older)->thumbnails.size(), 20);
    RawDb raw(path);
    // What is left belongs to the two remaining digs: 20 rows and 20 pictures each, and one
    // explored page each.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM thumbnails")), QVariant(40));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM row_runs, json_each(rows)")),
              QVariant(40));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM pictured")), QVariant(40));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM listings")), QVariant(2));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM explored")), QVariant(2));
}

TEST_F(DigStoreTest, CompareTellsVideosOnlyInEitherAndHowSharedOnesMoved) {
    auto store = open();
    ASSERT_TRUE(store);
    // Each dig is one start page whose rows carry the given counts, with no edges.
    auto dig = [&](const std::vector<std::pair<const char*, int>>& videos) {
        const qint64 id = store->beginDig({});
        StoredPage page;
        page.pageId = QStringLiteral("S");
        for (const auto& [video, times] : videos)
            page.rows.push_back(row(QString::fromLatin1(video), 1, page.pageId, times));
        EXPECT_TRUE(store->storePage(id, page));
        return id;
    };
    // The start page of A lists "x" twice: only its first row counts.
    const qint64 a = dig({{"x", 3}, {"gone", 1}, {"y", 1}, {"x", 3}});
    // Positions count from 1 in each dig's row order. A is x 1, gone 2, y 3, x 4; B is new 1, y 2,
    // x 3.
    const qint64 b = dig({{"new", 2}, {"y", 4}, {"x", 1}});

    const std::optional<DigComparison> c = store->compareDigs(a, b);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->onlyInA.size(), 1u);
    EXPECT_EQ(c->onlyInA[0].video.id, QStringLiteral("gone"));
    ASSERT_EQ(c->onlyInB.size(), 1u);
    EXPECT_EQ(c->onlyInB[0].video.id, QStringLiteral("new"));
    // Shared videos come in A's order, x before y, though B lists y first. Positions and counts
    // come from each dig's first row of the video.
    ASSERT_EQ(c->inBoth.size(), 2u);
    EXPECT_EQ(c->inBoth[0].id, QStringLiteral("x"));
    EXPECT_EQ(c->inBoth[0].positionA, 1);
    EXPECT_EQ(c->inBoth[0].positionB, 3);
    EXPECT_EQ(c->inBoth[0].timesListedA, 3);
    EXPECT_EQ(c->inBoth[0].timesListedB, 1);
    EXPECT_EQ(c->inBoth[1].id, QStringLiteral("y"));
    EXPECT_EQ(c->inBoth[1].positionA, 3);
    EXPECT_EQ(c->inBoth[1].positionB, 2);
    EXPECT_EQ(c->inBoth[1].title, QStringLiteral("Title of y"));

    // A dig that does not exist gives no comparison and does not turn the store off.
    EXPECT_FALSE(store->compareDigs(a, 999));
    EXPECT_FALSE(store->isOff());
}

TEST(DigEndNames, RoundTripAndRejectUnknown) {
    for (StoredEnd end : {StoredEnd::Running, StoredEnd::Finished, StoredEnd::Stopped,
                          StoredEnd::Interrupted, StoredEnd::Failed})
        EXPECT_EQ(storedEndNamed(storedEndName(end)), end);
    EXPECT_EQ(storedEndName(StoredEnd::Interrupted), QStringLiteral("interrupted"));
    // Names are matched case-sensitively.
    EXPECT_EQ(storedEndNamed(QStringLiteral("Finished")), std::nullopt);
}

TEST(DigStorePath, DefaultFollowsXdgDataHome) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The path is the data home, then the program's folder and file.
    EXPECT_EQ(DigStore::defaultPath(), home.path() + QStringLiteral("/clipvane/digs.sqlite"));
    // Puts the earlier value back for later tests.
    qputenv("XDG_DATA_HOME", saved);
}

}  // namespace
