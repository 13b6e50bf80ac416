// Every dig kept: the recorder stores a dig page by page, a cut-off dig resumes to the rows and
// edges of an uninterrupted one without reading a page twice, kept digs come back as tables and
// comparisons, and the command line lists, exports, compares and resumes them; faults of the
// history cost the dig nothing.
#include "app/command_line.h"
#include "base/errors.h"
#include "discovery/dig_session.h"
#include "history/dig_recorder.h"
#include "history/dig_store.h"
#include "history/stored_digs.h"
#include "support/fake_video_site.h"
#include "support/qt_printers.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <thread>

namespace {

// A small graph: each of 30 videos lists four others, picked by a fixed rule.
QStringList relatedOf(const QString& id) {
    // The id's first character is dropped and the rest read as a number, so "n7" gives 7 and that
    // page lists n8, n14, n18 and n24.
    const int n = id.mid(1).toInt();
    QStringList related;
    // The fourth step depends on n, so pages differ. The modulo keeps every id within n0..n29.
    // Since 2n+3 is odd, no page lists itself, but it can repeat another step: n2's page lists n9
    // twice.
    for (const int step : {1, 7, 11, 2 * n + 3})
        related << QStringLiteral("n%1").arg((n + step) % 30);
    return related;
}

// Pages and thumbnails from memory. A fetch past cutAfter pages throws, as a killed process
// would stop: nothing after it is told.
class GraphSite : public PageReader, public DigFetcher {
  public:
    // Thrown from fetchPage. The cut test expects it to come out of DigSession::run, so nothing
    // the session would do after that fetch happens.
    struct Killed {};
    // A negative value never cuts. A value of k lets k fetches succeed and throws on the next one,
    // so 1 allows only the start page.
    int cutAfter = -1;
    // Addresses of successful fetches, in order. Tests compare a resumed dig's list with a tail of
    // the uninterrupted one.
    QStringList pagesFetched;

    QString sourceName() const override { return QStringLiteral("graph"); }
    // The address is the id itself, so fetchPage can build the body with relatedOf(url).
    QString pageAddress(const QString& id) const override { return id; }
    QString thumbnailAddress(const RelatedVideo& video) const override {
        return QStringLiteral("thumb:") + video.id;
    }
    // A page body is the comma-joined ids from relatedOf. Each id becomes a video whose views come
    // from the id's length, so "n7" gives "2 views" and "n12" gives "3 views".
    PageReading read(const QByteArray& page) override {
        PageReading reading;
        for (const QString& id : QString::fromUtf8(page).split(QLatin1Char(','))) {
            RelatedVideo v;
            v.id = id;
            v.title = QStringLiteral("Title ") + id;
            v.length = QStringLiteral("1:00");
            v.views = QStringLiteral("%1 views").arg(id.size());
            reading.videos.push_back(v);
        }
        return reading;
    }
    Outcome fetchPage(const QString& url, QByteArray& body) override {
        // The check comes before the append, so the fetch that throws is never recorded as
        // fetched.
        if (cutAfter >= 0 && pagesFetched.size() >= cutAfter)
            throw Killed{};
        pagesFetched << url;
        body = relatedOf(url).join(QLatin1Char(',')).toUtf8();
        return Outcome::Ok;
    }
    // Thumbnails never fail, and each body differs by address, such as "jpeg of thumb:n1". This
    // lets the restore test tell thumbnails apart.
    Outcome fetchThumbnail(const QString& url, QByteArray& body) override {
        body = "jpeg of " + url.toUtf8();
        return Outcome::Ok;
    }
};

// The source matches GraphSite::sourceName, and the depth is the one the test then passes to run.
DigMeta metaOf(const char* start, int depth) {
    DigMeta m;
    m.startId = QString::fromLatin1(start);
    m.source = QStringLiteral("graph");
    m.depth = depth;
    return m;
}

// The site is both the session's reader and its fetcher.
struct Dig {
    // Ownership of the site passes to the session through the unique_ptr below. This raw pointer
    // stays usable for the test as long as the session lives.
    GraphSite* site = new GraphSite;
    bool stop = false;
    // Declared after site and stop, so both are initialised before the session takes the reader,
    // the fetcher and the stop flag.
    DigSession session{std::unique_ptr<PageReader>(site), *site, stop};
};

// Packs id, level, foundVia and timesListed into one string, for example "n7@1/n0x1". Comparing
// the lists then checks all four fields and the row order at once.
QStringList ids(const std::vector<DigRow>& rows) {
    QStringList out;
    for (const DigRow& r : rows)
        out << QStringLiteral("%1@%2/%3x%4")
                   .arg(r.video.id)
                   .arg(r.level)
                   .arg(r.foundVia)
                   .arg(r.timesListed);
    return out;
}

// Each edge becomes "source>target", keeping edge order, so a comparison also checks the order.
QStringList pairs(const std::vector<DigEdge>& edges) {
    QStringList out;
    for (const DigEdge& e : edges)
        out << e.source + QLatin1String(">") + e.target;
    return out;
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A failed open is reported and a null store is returned.
    std::unique_ptr<DigStore> open() {
        QString error;
        auto store = DigStore::open(dir.filePath(QStringLiteral("digs.sqlite")), &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    // The recorders store through a connection of their own, as the program's do.
    std::unique_ptr<StoreWriter> writer() {
        QString error;
        // Opens the same file as open(), so the store reads what the writer keeps.
        auto writer = StoreWriter::open(dir.filePath(QStringLiteral("digs.sqlite")), {}, &error);
        EXPECT_TRUE(writer) << error.toStdString();
        return writer;
    }
    QTemporaryDir dir;
};

TEST_F(HistoryTest, CutOffDigResumesToTheUninterruptedRowsAndEdgesReadingNoPageTwice) {
    Dig whole;
    ASSERT_EQ(whole.session.run(QStringLiteral("n0"), 3), DigEnd::Finished);
    // The page count of the uninterrupted three-level dig. It is the baseline for the cuts and for
    // the pages a resumed dig may fetch.
    const int pages = int(whole.site->pagesFetched.size());
    ASSERT_GT(pages, 12);

    // Cut right after the start page, within the first level, at its end, deep in the last one.
    for (const int cut : {1, 2, 5, 1 + int(relatedOf("n0").size()), pages - 3}) {
        // relatedOf("n0") has four ids, so 1 + 4 = 5 covers the start page plus the whole first
        // level. pages - 3 cuts three pages before the end.
        SCOPED_TRACE(cut);
        // Each pass starts from an empty file, removed at the end of the pass, so the dig id and
        // the counts belong to this cut alone.
        auto store = open();
        qint64 id = 0;
        {
            // Closing the writer stores what it was handed before the cut.
            const auto keeping = writer();
            Dig first;
            first.site->cutAfter = cut;
            // The block closes the recorder and then the writer before the kept state is read
            // back.
            DigRecorder recorder(keeping.get(), first.session, StoredEnd::Interrupted, {});
            first.session.addObserver(&recorder);
            ASSERT_TRUE(recorder.begin(metaOf("n0", 3)));
            id = recorder.digId();
            // The throw leaves run with no end reported, so the kept dig still reads as Running
            // below.
            EXPECT_THROW(first.session.run(QStringLiteral("n0"), 3), GraphSite::Killed);
        }
        const std::optional<StoredDig> kept = store->resumeState(id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->meta.end, StoredEnd::Running);
        // Every page fetched before the cut counts as explored: exactly cut of them.
        EXPECT_EQ(qsizetype(kept->explored.size()), cut);
        QString why;
        // Turns the kept dig into a session state. On refusal, why holds the reason.
        const std::optional<DigResumeState> state = resumeStateOf(*kept, &why);
        ASSERT_TRUE(state) << why.toStdString();

        const auto keeping = writer();
        Dig second;
        DigRecorder recorder(keeping.get(), second.session, StoredEnd::Interrupted, {});
        // carryOn takes the place of begin, so this recorder adds to the kept dig id instead of
        // starting a new one.
        recorder.carryOn(id);
        second.session.addObserver(&recorder);
        EXPECT_EQ(second.session.resume(*state), DigEnd::Finished);
        EXPECT_EQ(ids(second.session.rows()), ids(whole.session.rows()));
        EXPECT_EQ(pairs(second.session.edges()), pairs(whole.session.edges()));
        // The resumed session fetches exactly the pages after the first cut, in the same order. No
        // page is read twice.
        EXPECT_EQ(second.site->pagesFetched, whole.site->pagesFetched.mid(cut));

        // What is kept is the whole dig too, and it now says it finished.
        const std::optional<StoredDig> done = store->loadDig(id);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->meta.end, StoredEnd::Finished);
        EXPECT_EQ(ids(done->rows), ids(whole.session.rows()));
        EXPECT_EQ(pairs(done->edges), pairs(whole.session.edges()));
        EXPECT_EQ(qsizetype(done->explored.size()), pages);
        // A finished dig has nothing left to resume, so no state is made from it.
        EXPECT_FALSE(resumeStateOf(*done, &why));
        // The store is closed before its file is removed, so the next cut opens a fresh one.
        store.reset();
        QFile::remove(dir.filePath(QStringLiteral("digs.sqlite")));
    }
}

TEST_F(HistoryTest, AStopCutsAPageThatIsReadAgainOnResume) {
    Dig whole;
    whole.session.run(QStringLiteral("n0"), 3);
    auto store = open();
    qint64 id = 0;
    {
        const auto keeping = writer();
        Dig first;
        // Stops at the second row added on the third page of the first level.
        struct Stopper : DigListener {
            Dig* dig;
            int rowsOnPage = 0;
            // Rows are counted only while three pages have been fetched. The second row added then
            // raises the stop flag, in the middle of that page.
            void rowAdded(const DigRow&, qsizetype, const QByteArray&) override {
                if (dig->site->pagesFetched.size() == 3 && ++rowsOnPage == 2)
                    dig->stop = true;
            }
        } stopper;
        stopper.dig = &first;
        // Stopped is given here, and the kept dig below reports Stopped.
        DigRecorder recorder(keeping.get(), first.session, StoredEnd::Stopped, {});
        first.session.addObserver(&stopper);
        first.session.addObserver(&recorder);
        ASSERT_TRUE(recorder.begin(metaOf("n0", 3)));
        id = recorder.digId();
        EXPECT_EQ(first.session.run(QStringLiteral("n0"), 3), DigEnd::Stopped);
    }
    const std::optional<StoredDig> kept = store->resumeState(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->meta.end, StoredEnd::Stopped);
    EXPECT_EQ(kept->explored.size(), 2u);  // the third page is kept but not counted as read
    Dig second;
    second.session.resume(*resumeStateOf(*kept, nullptr));
    EXPECT_EQ(ids(second.session.rows()), ids(whole.session.rows()));
    EXPECT_EQ(pairs(second.session.edges()), pairs(whole.session.edges()));
    // The cut third page was not counted as explored, so the resume fetches it again. This starts
    // the list at index 2 rather than 3.
    EXPECT_EQ(second.site->pagesFetched, whole.site->pagesFetched.mid(2));
}

TEST_F(HistoryTest, ResumeRefusesAStateThatDoesNotFit) {
    Dig whole;
    whole.session.run(QStringLiteral("n0"), 2);
    DigResumeState state;
    state.startId = QStringLiteral("n0");
    state.depth = 3;
    state.rows = whole.session.rows();
    state.edges = whole.session.edges();
    state.level = 2;
    state.explored = {QStringLiteral("n1")};  // the level begins with the newest row, not n1
    Dig second;
    // The mismatch is refused before anything is fetched, which the next line checks.
    EXPECT_THROW(second.session.resume(state), AppError);
    EXPECT_TRUE(second.site->pagesFetched.isEmpty());
}

TEST(DigEnds, KeptAsTheyEnded) {
    struct Case {
        DigEnd how;
        // Only the DigEnd::Stopped rows change with the second argument. The others map Finished
        // and MaxRows to Finished, and Failed and PageFailure to Failed.
        StoredEnd whenStopped, kept;
    };
    const Case cases[] = {
        {DigEnd::Finished, StoredEnd::Stopped, StoredEnd::Finished},
        {DigEnd::MaxRows, StoredEnd::Interrupted, StoredEnd::Finished},
        {DigEnd::Stopped, StoredEnd::Stopped, StoredEnd::Stopped},
        {DigEnd::Stopped, StoredEnd::Interrupted, StoredEnd::Interrupted},
        {DigEnd::Aborted, StoredEnd::Interrupted, StoredEnd::Interrupted},
        {DigEnd::Failed, StoredEnd::Stopped, StoredEnd::Failed},
        {DigEnd::PageFailure, StoredEnd::Stopped, StoredEnd::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storedEndOf(c.how, c.whenStopped), c.kept) << int(c.how);
}

TEST_F(HistoryTest, RestoredDigReadsAsTheFreshOneWithItsThumbnails) {
    auto store = open();
    const auto keeping = writer();
    Dig fresh;
    DigRecorder recorder(keeping.get(), fresh.session, StoredEnd::Stopped, {});
    fresh.session.addObserver(&recorder);
    ASSERT_TRUE(recorder.begin(metaOf("n0", 2)));
    fresh.session.run(QStringLiteral("n0"), 2);

    Dig shown;
    // Builds the session from the kept dig alone: nothing is fetched, yet the session reports
    // Finished.
    restoreSession(shown.session, *store->loadDig(recorder.digId()));
    EXPECT_TRUE(shown.site->pagesFetched.isEmpty());
    EXPECT_EQ(shown.session.end(), DigEnd::Finished);
    // All three export formats must match byte for byte between the restored and the fresh
    // session.
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Gexf})
        EXPECT_EQ(exportDig(digTable(shown.session), format),
                  exportDig(digTable(fresh.session), format));
    for (const DigRow& row : fresh.session.rows())
        EXPECT_EQ(shown.session.thumbnail(row.video.id), fresh.session.thumbnail(row.video.id));
    // Checked non-empty so that the equality above cannot pass on two missing thumbnails.
    EXPECT_FALSE(shown.session.thumbnail(QStringLiteral("n1")).isEmpty());
}

TEST(Comparison, LaterRowsNewOrKeptThenTheGoneOnes) {
    auto table = [](std::initializer_list<std::pair<const char*, int>> rows) {
        DigTable t;
        for (const auto& [id, times] : rows) {
            DigRow r;
            r.video.id = QString::fromLatin1(id);
            r.timesListed = times;
            t.rows.push_back(r);
        }
        return t;
    };
    // x is listed twice in both: matched by its first row; g is gone, n new.
    const DigTable before = table({{"x", 3}, {"g", 1}, {"k", 2}, {"x", 3}});
    const DigTable after = table({{"n", 1}, {"k", 5}, {"x", 1}, {"x", 1}});
    const DigTable c = comparisonTable(before, after);
    QStringList got;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(c.rows[i].video.id, c.changes[i].change)
                   .arg(c.changes[i].positionBefore.value_or(0))
                   .arg(c.changes[i].timesListedBefore.value_or(0));
    // The rows follow after's order, with gone rows appended. A new row has no earlier values,
    // shown here as 0 0. Both x rows take position 1 and count 3 from before's first x.
    EXPECT_EQ(got,
              QStringList({"n new 0 0", "k kept 3 2", "x kept 1 3", "x kept 1 3", "g gone 2 1"}));
    const QByteArray csv = exportDig(c, ExportFormat::Csv);
    EXPECT_TRUE(csv.startsWith("position,id,")) << csv.constData();
    EXPECT_TRUE(csv.contains(",change,position_before,times_listed_before\r\n"));
    // In CSV, a new row leaves position_before and times_listed_before empty.
    EXPECT_TRUE(csv.contains(",new,,\r\n"));
    EXPECT_TRUE(csv.contains(",gone,2,1\r\n"));
    EXPECT_TRUE(
        exportDig(c, ExportFormat::Json)
            .contains("\"change\": \"kept\", \"position_before\": 3, \"times_listed_before\": 2"));
    EXPECT_TRUE(exportDig(c, ExportFormat::Gexf).contains("title=\"change\""));
    // A plain table has no change columns; only a comparison adds them.
    EXPECT_FALSE(exportDig(after, ExportFormat::Csv).contains("change"));
}

// ---- the command line ----

const char* const kChildArgs = "CLIPVANE_TEST_HISTORY_ARGS";
// Together with kChildArgs, carries the arguments and the server host to the child process through
// its environment.
const char* const kChildHost = "CLIPVANE_TEST_HISTORY_HOST";

struct Ran {
    int status = -1;
    QByteArray out;
    QString err;
};

Ran runIn(const QStringList& arguments, const SiteConfig& site) {
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    Ran r;
    // Runs the command line in this process, with its output captured in memory buffers, and
    // returns its status.
    r.status = runCommandLine(arguments, site, {&out, &err, false, nullptr});
    r.out = out.data();
    r.err = QString::fromUtf8(err.data());
    return r;
}

SiteConfig siteAt(const QString& host) {
    SiteConfig c;
    // Video and vendor pages both point at one host: the scripted server in the tests below.
    c.videoHost = c.vendorHost = host;
    c.shortLinkHost = QStringLiteral("youtu.be");
    return c;
}

// Run by the tests below as a process of its own, to be killed or to run beside another.
TEST(HistoryChild, RunsTheCommandLine) {
    // Without the variable this acts as an ordinary test and skips. Only startChild sets it.
    if (!qEnvironmentVariableIsSet(kChildArgs))
        GTEST_SKIP() << "run as a child of the command-line tests";
    QFile out, err;
    // Writes go straight to the process's standard output descriptor, so the parent reads them
    // through QProcess.
    out.open(STDOUT_FILENO, QIODevice::WriteOnly);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    const int status =
        runCommandLine(qEnvironmentVariable(kChildArgs).split(QLatin1Char('\n')),
                       siteAt(qEnvironmentVariable(kChildHost)), {&out, &err, false, nullptr});
    // _exit skips normal shutdown and gtest's closing output, so the buffered output must be
    // flushed first. The child's exit code is then the command line's status.
    out.flush();
    ::_exit(status);
}

std::unique_ptr<QProcess> startChild(const QStringList& arguments, const QString& host) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The arguments are joined with newlines, and the child splits on them. An argument that
    // contains a newline would therefore arrive as two.
    env.insert(QString::fromLatin1(kChildArgs), arguments.join(QLatin1Char('\n')));
    env.insert(QString::fromLatin1(kChildHost), host);
    child->setProcessEnvironment(env);
    // Starts this same test binary, filtered to the one test that acts as the child.
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=HistoryChild.RunsTheCommandLine")});
    return child;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CommandLineHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (int n = 0; n < 30; ++n) {
            const QString id = QStringLiteral("n%1").arg(n);
            // The served site lists the same graph as relatedOf, so the command-line digs match
            // the in-memory ones.
            site.setRelated(id, relatedOf(id));
        }
        server.setHandler([this](const ScriptedServer::Request& request) {
            const std::string target = request.target();
            // Anything other than a watch page gets an empty 404.
            if (target.rfind("/watch?v=", 0) != 0)
                return ScriptedServer::status(404, "Content-Length: 0\r\n");
            // 9 is the length of "/watch?v=", so the rest is the video id.
            const QString id = QString::fromStdString(target.substr(9));
            std::function<void()> hook;
            {
                const std::lock_guard lock(mutex);
                pagesAsked << id;
                // The hook is copied under the lock and called after it is released. The hook
                // calls asked(), which takes the same non-recursive mutex.
                hook = onPage;
            }
            if (hook)
                hook();
            return ScriptedServer::ok(site.watchPageFor(id).toStdString());
        });
        // The server picks its own port, and the digs reach it through this host.
        host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    }
    QString db() const { return dir.filePath(QStringLiteral("digs.sqlite")); }
    QString start() const { return siteAt(host).watchUrlPrefix() + QStringLiteral("n0"); }
    Ran run(QStringList arguments) { return runIn(arguments, siteAt(host)); }
    QStringList asked() {
        const std::lock_guard lock(mutex);
        return pagesAsked;
    }
    void clearAsked() {
        const std::lock_guard lock(mutex);
        pagesAsked.clear();
    }

    QTemporaryDir dir;
    FakeVideoSite site;  // builds the pages; the scripted server serves and counts them
    std::mutex mutex;
    QStringList pagesAsked;
    std::function<void()> onPage;
    ScriptedServer server;  // last: its threads use the members above until it stops
    QString host;
};

TEST_F(CommandLineHistoryTest, CrawlKilledMidLevelResumesToTheSameTableFetchingNoPageTwice) {
    // One connection makes the server see pages in a fixed order, so later runs can be compared
    // with allPages by position.
    const Ran whole = run({"--dig", start(), "--depth", "3", "--connections", "1", "--quiet",
                           "--format", "json", "--no-store"});
    ASSERT_EQ(whole.status, kExitDone) << whole.err.toStdString();
    const QStringList allPages = asked();
    ASSERT_GT(allPages.size(), 12);
    clearAsked();

    // The tenth page is held until the crawl is killed: the pages before it are kept.
    std::atomic<bool> killed{false};
    std::unique_ptr<QProcess> child;
    std::atomic<qint64> pid{0};
    onPage = [&] {
        // The id was appended before the hook ran, so this fires on the tenth page asked.
        if (asked().size() != 10)
            return;
        // A loaded machine may bring the child this far before its pid is known here: the
        // page waits for it.
        for (int i = 0; i < 1000 && pid.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The tenth request waits for the child's pid, up to 1000 × 10 ms. The pause before the
        // kill leaves the child time to store the pages it already read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid_t(pid.load()), SIGKILL);
        killed = true;
    };
    child = startChild({"--dig", start(), "--depth", "3", "--connections", "1", "--quiet",
                        "--format", "json", "--db", db()},
                       host);
    ASSERT_TRUE(child->waitForStarted(10000));
    // Set only after the start is confirmed, which is why the hook waits for it.
    pid = child->processId();
    ASSERT_TRUE(child->waitForFinished(30000));
    EXPECT_TRUE(killed.load());
    // SIGKILL ends the child without an exit code, which QProcess reports as a crash.
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    // Cleared so the resumed run below is not held or killed.
    onPage = nullptr;
    const QStringList beforeKill = asked();
    clearAsked();

    const Ran history = run({"--history", "--db", db()});
    ASSERT_EQ(history.status, kExitDone) << history.err.toStdString();
    const QList<QByteArray> lines = history.out.trimmed().split('\n');
    // One header line and one line for the killed dig.
    ASSERT_EQ(lines.size(), 2) << history.out.constData();
    const QList<QByteArray> fields = lines[1].split('\t');
    // The lines are tab-separated. Fields 1 and 5 are not checked here.
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[2], "default");
    EXPECT_EQ(fields[3], "n0");
    EXPECT_EQ(fields[4], "3");
    EXPECT_EQ(fields[6], "running");
    // From the start page's title, without the site's name.
    EXPECT_EQ(fields[7], "Some video");

    qsizetype read = 0;
    {
        QString error;
        const auto store = DigStore::open(db(), &error);
        ASSERT_TRUE(store) << error.toStdString();
        // The explored count is read from the store directly, since the listing does not show it.
        read = qsizetype(store->resumeState(1)->explored.size());
    }
    // Killed in the last level, with the pages before the held one kept.
    EXPECT_GT(read, 5);
    // Up to two pages the server handed out may be missing from the store: the held tenth one, and
    // one more.
    EXPECT_GE(read, beforeKill.size() - 2);
    // The kept pages are the first pages of the uninterrupted dig, in its order.
    EXPECT_EQ(beforeKill.first(read), allPages.first(read));

    const Ran resumed =
        run({"--resume", "1", "--connections", "1", "--quiet", "--format", "json", "--db", db()});
    ASSERT_EQ(resumed.status, kExitDone) << resumed.err.toStdString();
    EXPECT_EQ(resumed.out, whole.out);
    // Each page once, from the first one not kept: the start page and the level before not again.
    EXPECT_EQ(asked(), allPages.mid(read));

    // Kept whole now: exported, it is the same table; listed as finished.
    const Ran exported = run({"--export", "1", "--format", "json", "--db", db()});
    ASSERT_EQ(exported.status, kExitDone) << exported.err.toStdString();
    EXPECT_EQ(exported.out, whole.out);
    // Field 4 still reads 3, the depth given when the dig began.
    EXPECT_TRUE(run({"--history", "--db", db()}).out.contains("\t3\t"));
    EXPECT_TRUE(run({"--history", "--db", db()}).out.contains("\tfinished\tSome video\n"));
}

TEST_F(CommandLineHistoryTest, TwoCrawlsStoringAtOnceBothKeepEverything) {
    const Ran alone = run({"--dig", start(), "--depth", "3", "--quiet", "--no-store"});
    ASSERT_EQ(alone.status, kExitDone);
    // Both children write to one database at the same time and get dig ids 1 and 2.
    auto a = startChild({"--dig", start(), "--depth", "3", "--quiet", "--db", db()}, host);
    auto b = startChild({"--dig", start(), "--depth", "3", "--quiet", "--db", db()}, host);
    for (QProcess* p : {a.get(), b.get()}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        // Anything on standard error counts as a failure, including a note that the dig was not
        // kept.
        const QByteArray said = p->readAllStandardError();
        EXPECT_EQ(p->exitCode(), kExitDone) << said.constData();
        // Neither is told that its dig is not kept.
        EXPECT_TRUE(said.isEmpty()) << said.constData();
        // After the test runner's own lines.
        EXPECT_TRUE(p->readAllStandardOutput().endsWith(alone.out));
    }
    for (const char* id : {"1", "2"}) {
        // Each stored dig exports the same table as a dig run alone, so neither writer lost rows
        // to the other.
        const Ran exported = run({"--export", id, "--db", db()});
        EXPECT_EQ(exported.status, kExitDone) << exported.err.toStdString();
        EXPECT_EQ(exported.out, alone.out);
    }
}

TEST_F(CommandLineHistoryTest, ExportCompareAndNoStore) {
    // Runs without --format. Its output is later compared with the CSV export.
    const Ran first = run({"--dig", start(), "--depth", "2", "--quiet", "--db", db()});
    ASSERT_EQ(first.status, kExitDone) << first.err.toStdString();
    EXPECT_TRUE(first.err.isEmpty()) << first.err.toStdString();
    // n0's page now lists three other videos, so a later dig differs from dig 1.
    site.setRelated(QStringLiteral("n0"), {"n1", "n29", "n5"});
    const Ran second = run({"--dig", start(), "--depth", "1", "--quiet", "--db", db()});
    ASSERT_EQ(second.status, kExitDone);
    // A --no-store dig is run but not kept, so the listing still has only two digs.
    ASSERT_EQ(run({"--dig", start(), "--quiet", "--db", db(), "--no-store"}).status, kExitDone);

    const Ran history = run({"--history", "--db", db()});
    EXPECT_EQ(history.out.count('\n'), 3) << history.out.constData();  // header and two digs
    EXPECT_TRUE(history.out.split('\n').value(1).startsWith("2\t"));   // newest first

    for (const char* format : {"csv", "json", "gexf"}) {
        const Ran r = run({"--export", "1", "--format", format, "--db", db()});
        const Ran fresh =
            run({"--dig", start(), "--depth", "2", "--quiet", "--format", format, "--no-store"});
        // n0's page changed since: the fresh dig differs, the kept one does not.
        EXPECT_NE(r.out, fresh.out);
        // Only CSV is compared with first.out, because that dig ran in the default format.
        if (QLatin1String(format) == QLatin1String("csv")) {
            EXPECT_EQ(r.out, first.out);
        }
    }

    const Ran compared = run({"--compare", "1", "2", "--db", db()});
    ASSERT_EQ(compared.status, kExitDone) << compared.err.toStdString();
    const QList<QByteArray> rows = compared.out.split('\n');
    // The comparison prints CSV. Its lines end in "\r\n", so splitting on '\n' leaves the '\r'.
    EXPECT_TRUE(rows[0].endsWith("change,position_before,times_listed_before\r"));
    // Dig 2 lists n1, n29, n5; dig 1's start page listed n1, n7, n11, n3.
    EXPECT_TRUE(rows[1].startsWith("1,n1,")) << rows[1].constData();
    // n1 stood first in dig 1 as well.
    EXPECT_TRUE(rows[1].contains(",kept,1,")) << rows[1].constData();
    EXPECT_TRUE(rows[2].startsWith("2,n29,") && rows[2].contains(",new,,")) << rows[2].constData();
    EXPECT_TRUE(compared.out.contains(",n7,") && compared.out.contains(",gone,2,"));

    struct Case {
        QStringList arguments;
        int status;
        const char* says;
    };
    // Each case fails with a usage or failure status, writes nothing to standard output, and names
    // the problem on standard error.
    const Case refused[] = {
        {{"--export", "9", "--db", db()}, kExitFailed, "no dig 9"},
        {{"--compare", "1"}, kExitUsage, "two digs"},
        {{"--compare", "1", "--db", db()}, kExitUsage, "id of a kept dig"},
        {{"--export", "x"}, kExitUsage, "id of a kept dig"},
        {{"--history", "--dig", start()}, kExitUsage, "alone"},
        {{"--resume", "1", "--depth", "2", "--db", db()}, kExitUsage, "depth"},
        {{"--resume", "2", "--db", db()}, kExitFailed, "nothing to resume"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Ran r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
}

TEST_F(CommandLineHistoryTest, AnUnusableHistoryIsOneLineAndTheDigRunsOnUntouched) {
    const Ran clean = run({"--dig", start(), "--quiet", "--no-store"});
    ASSERT_EQ(clean.status, kExitDone);

    const QString corrupt = dir.filePath(QStringLiteral("corrupt.sqlite"));
    QFile bad(corrupt);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes begin with SQLite's header text followed by filler, so the file looks like a
    // database but cannot be read as one.
    bad.write(QByteArray("SQLite format 3") + QByteArray(4000, '\x5a'));
    bad.close();
    const QByteArray corruptBytes = fileBytes(corrupt);

    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // A read-only folder, so no database can be created in it.
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0555), 0);
    const QString inLocked = locked + QStringLiteral("/digs.sqlite");
    const bool asRoot = ::geteuid() == 0;  // root writes into read-only folders

    struct Case {
        QString db;
        const char* says;
    };
    for (const Case& c : {Case{corrupt, "damaged"}, Case{inLocked, "cannot"}}) {
        // Under root the folder would not block the write, so that case is skipped.
        if (c.db == inLocked && asRoot)
            continue;
        SCOPED_TRACE(c.db.toStdString());
        const Ran r = run({"--dig", start(), "--quiet", "--db", c.db});
        EXPECT_EQ(r.status, kExitDone);
        EXPECT_EQ(r.out, clean.out);
        // The whole complaint is a single line. The table on standard output matches the dig that
        // stored nothing.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("not kept"))) << r.err.toStdString();
    }
    // The damaged file is left byte for byte as it was.
    EXPECT_EQ(fileBytes(corrupt), corruptBytes);
    // Nothing was created in the locked folder. Its mode is then restored so the temporary folder
    // can be removed.
    EXPECT_FALSE(QFile::exists(inLocked));
    ::chmod(locked.toLocal8Bit().constData(), 0755);
}

}  // namespace
