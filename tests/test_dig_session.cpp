// The dig session without a window: an in-memory site with a reader of its own.
#include "discovery/dig_session.h"
#include "results/dig_export.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

namespace {

// Pages are lists of identifiers ("a b c"); "!reason" is a page the reader cannot read.
class ListSite : public PageReader, public DigFetcher {
  public:
    // Page bodies keyed by bare id. fetchPage finds a body by cutting off the five characters of
    // "page:" that pageAddress puts in front, and an id with no entry makes the fetch fail.
    QHash<QString, QByteArray> pages;

    QString sourceName() const override { return QStringLiteral("list"); }
    QString pageAddress(const QString& id) const override { return "page:" + id; }
    QString thumbnailAddress(const RelatedVideo& video) const override {
        return "thumb:" + video.id;
    }
    // A body starting with '!' gives no videos, and the rest of it becomes the problem. Any other
    // body is split on single spaces, and each word becomes a video whose title keeps the literal
    // "&amp;".
    PageReading read(const QByteArray& page) override {
        PageReading reading;
        if (page.startsWith('!')) {
            reading.problem = QString::fromUtf8(page.mid(1));
            return reading;
        }
        for (const QByteArray& id : page.split(' ')) {
            RelatedVideo video;
            video.id = QString::fromUtf8(id);
            video.title = "Title &amp; " + video.id;
            reading.videos.push_back(video);
        }
        return reading;
    }
    Outcome fetchPage(const QString& url, QByteArray& body) override {
        const QString id = url.mid(5);
        if (!pages.contains(id))
            return Outcome::Failed;
        body = pages.value(id);
        return Outcome::Ok;
    }
    // Never fails. The body ends with how often this address was fetched, so "thumb:a #1" and
    // "thumb:a #2" tell which fetch a kept picture came from.
    Outcome fetchThumbnail(const QString& url, QByteArray& body) override {
        ++thumbnailFetches[url];
        body = url.toUtf8() + " #" + QByteArray::number(thumbnailFetches[url]);
        return Outcome::Ok;
    }
    // Counts per address. The site lives as long as the session, so the counts run on across runs.
    QHash<QString, int> thumbnailFetches;
};

// Writes down what it is told, tagged with its name, into a shared log.
class Observer : public DigListener {
  public:
    // The log is held by reference and must outlive the observer. Both observers of a test write
    // into one log, so the test can check how their entries interleave.
    Observer(QString name, QStringList& log) : name_(std::move(name)), log_(log) {}
    void rowAdded(const DigRow& row, qsizetype index, const QByteArray&) override {
        log_ << QStringLiteral("%1 row %2 %3").arg(name_).arg(index).arg(row.video.id);
    }
    void edgeAdded(const DigEdge& edge) override {
        log_ << QStringLiteral("%1 edge %2>%3").arg(name_, edge.source, edge.target);
    }
    void unreadable(Failure, const QString& url, const QString& reason) override {
        log_ << QStringLiteral("%1 unreadable %2: %3").arg(name_, url, reason);
    }
    void ended(DigEnd how) override {
        log_ << QStringLiteral("%1 end %2").arg(name_).arg(int(how));
    }

  private:
    QString name_;
    QStringList& log_;
};

class DigSessionTest : public ::testing::Test {
  protected:
    // Built on first use. site is a raw pointer into the reader that the session takes over, so it
    // stays valid only while session_ lives. stop is a fixture member, so it outlives the session
    // it is handed to.
    DigSession& session() {
        if (!session_) {
            auto reader = std::make_unique<ListSite>();
            site = reader.get();
            session_ = std::make_unique<DigSession>(std::move(reader), *site, stop);
        }
        return *session_;
    }

    ListSite* site = nullptr;
    bool stop = false;
    std::unique_ptr<DigSession> session_;
};

}  // namespace

TEST_F(DigSessionTest, ObserversHearEverythingInTheirOrderAndThumbnailsAreKeptByVideo) {
    DigSession& dig = session();
    // At depth 2 the start page gives rows a, b, a. a's page lists only b, which is already a row,
    // and b's page adds c and s, giving the five rows checked below.
    site->pages = {{"s", "a b a"}, {"b", "c s"}, {"a", "b"}};
    QStringList log;
    Observer first("1", log), second("2", log);
    dig.addObserver(&first);
    dig.addObserver(&second);
    EXPECT_EQ(dig.run("s", 2), DigEnd::Finished);

    // Each event reaches the observers in the order they were added before the next event goes
    // out, and an edge is told before the row it brings.
    EXPECT_EQ(log.mid(0, 4), QStringList({"1 edge s>a", "2 edge s>a", "1 row 0 a", "2 row 0 a"}));
    EXPECT_EQ(log.last(), QStringLiteral("2 end %1").arg(int(DigEnd::Finished)));
    ASSERT_EQ(dig.rows().size(), 5u);  // a b a c s: the start page keeps its duplicate
    EXPECT_EQ(dig.rows()[4].thumbnail, "thumb:s");
    // The start page fetched a's thumbnail twice; the video keeps the first.
    EXPECT_EQ(site->thumbnailFetches.value("thumb:a"), 2);
    EXPECT_EQ(dig.thumbnail("a"), "thumb:a #1");
    EXPECT_EQ(dig.thumbnail("c"), "thumb:c #1");
    EXPECT_TRUE(dig.thumbnail("nobody").isEmpty());
    EXPECT_EQ(dig.requestedDepth(), 2);
    // Pages a and b are read at level 2, so the deepest level reached equals the requested depth.
    EXPECT_EQ(dig.deepestLevel(), 2);
    EXPECT_FALSE(dig.interrupted());
    EXPECT_FALSE(dig.running());

    dig.removeObserver(&first);
    log.clear();
    site->pages = {{"s", "x"}};
    // The second run must leave out the removed observer and start its thumbnails afresh.
    dig.run("s", 1);
    EXPECT_TRUE(log.filter(QRegularExpression("^1 ")).isEmpty());
    EXPECT_TRUE(dig.thumbnail("a").isEmpty()) << "a new run starts empty";
}

TEST_F(DigSessionTest, AnUnreadablePageIsToldWithItsReasonAndEndsOrIsSkipped) {
    DigSession& dig = session();
    QStringList log;
    Observer observer("o", log);
    dig.addObserver(&observer);

    site->pages = {{"s", "!a consent page"}};
    EXPECT_EQ(dig.run("s", 2), DigEnd::Failed);
    // The reason is the body after '!', and the address is pageAddress of the start id.
    EXPECT_TRUE(log.contains("o unreadable page:s: a consent page"));
    EXPECT_TRUE(dig.interrupted());

    site->pages = {{"s", "a b"}, {"a", "!layout changed"}, {"b", "c"}};
    DigChoices crawl;
    crawl.pageFailureStopsDig = false;
    EXPECT_EQ(dig.run("s", 2, crawl), DigEnd::Finished);
    EXPECT_EQ(dig.failedPages(), 1);
    // With a's page skipped, the rows are a and b from the start page and c from b's page.
    EXPECT_EQ(dig.rows().size(), 3u);

    // Default choices again. The start page now reads, so a's unreadable page ends the run as
    // PageFailure. The first run gave Failed because the start page itself could not be read.
    EXPECT_EQ(dig.run("s", 2), DigEnd::PageFailure);
    EXPECT_TRUE(dig.interrupted());
}

TEST_F(DigSessionTest, TheTableTakesTheShownOrderAndTheSessionsFacts) {
    DigSession& dig = session();
    // At depth 3 the rows come out as a and b from the start page, then c from the level-2 pages,
    // then s from c's page at level 3; b listing a only raises a's count.
    site->pages = {{"s", "a b"}, {"b", "a c"}, {"a", "c"}, {"c", "s"}};
    dig.run("s", 3);
    // Indices into dig.rows(). The table takes just these rows, in this order, so s is left out.
    const std::vector<qsizetype> shown = {2, 0, 1};
    const DigTable table = digTable(dig, &shown);
    QStringList ids;
    for (const DigRow& row : table.rows)
        ids << row.video.id;
    EXPECT_EQ(ids, QStringList({"c", "a", "b"}));
    EXPECT_EQ(table.rows[1].timesListed, 2);  // s and b list a
    EXPECT_EQ(table.depth, 3);
    EXPECT_EQ(table.deepestLevel, 3);
    EXPECT_FALSE(table.interrupted);
    EXPECT_FALSE(table.titlesHoldCharacterReferences);
    EXPECT_EQ(digTable(dig).rows.size(), 4u);  // and s, which c lists
}
