// The command line: options, a whole dig against a loopback site, failures, interruption, and
// the real executable for what only a process shows (exit status, no display needed).
#include "app/command_line.h"
#include "app/output_target.h"
#include "app/remote_config.h"
#include "app/thumbnail_files.h"
#include "app/usable_pattern.h"
#include "build_config.h"
#include "discovery/related_videos.h"
#include "support/fake_video_site.h"
#include "support/qt_printers.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace {

using Table = QList<QStringList>;

// RFC 4180: fields in double quotes may hold commas, quotes (doubled) and line breaks.
Table parseCsv(const QByteArray& bytes) {
    // A small state machine: quoted says whether the scan is inside double quotes. Inside quotes,
    // commas and line breaks are kept as text; outside, a comma ends the field and CR, LF or CRLF
    // ends the row.
    const QString text = QString::fromUtf8(bytes);
    Table rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote, and i skips the second
            // one.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote opens quoting even in the middle of a field, so a"b" parses as ab.
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r' || c == u'\n') {
            // CRLF counts as one line end, so CRLF-terminated tables yield no empty rows between
            // lines.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // operator<< returns the row, so the last field goes in before the row is stored.
            rows << (row << field);
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // A last line without a line break still gives a row. A table that ends in CRLF leaves field
    // and row empty here, so no trailing empty row is added.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Finds the column in the header row. An unknown name, or an empty table, gives at = -1 and an
// empty list; value(at) gives an empty string for a row that is too short.
QStringList column(const Table& table, const QString& name) {
    const qsizetype at = table.value(0).indexOf(name);
    QStringList values;
    for (qsizetype i = 1; i < table.size() && at >= 0; ++i)
        values << table[i].value(at);
    return values;
}

// status stays -1 when runExecutable sees no normal exit, a value no test expects.
struct Ran {
    int status = -1;
    QByteArray out;
    QString err;
};

class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The start page lists x twice; x is listed by no other page. Depth 3 explores the start
        // page again (it became a row through a1) along with every row of the first level.
        site.setRelated("start", {"a1", "x", "a2", "x"});
        site.setRelated("a1", {"start", "a2", "b1"});
        site.setRelated("x", {"s", "a1"});
        site.setRelated("a2", {"b2", "s"});
        site.setRelated("b1", {"c1", "a2"});
        site.setRelated("s", {"c2"});
        // The title holds HTML entities, which the depth-three test expects to be decoded in the
        // table.
        site.setDetails("a1", "Tom &amp; Jerry, &quot;live&quot;", "1:02:03", "1,234,567 views");
        // ASSERT in SetUp ends the test when no temporary folder could be made, before any path()
        // is used.
        ASSERT_TRUE(dir.isValid());
    }

    // The vendor host is the fake site too, so the remote configuration "/v.0" is fetched from it.
    // This is why "/v.0" heads the request log.
    SiteConfig config() const {
        SiteConfig c;
        c.videoHost = site.host();
        c.shortLinkHost = QStringLiteral("youtu.be");
        c.vendorHost = site.host();
        return c;
    }
    QString watch(const QString& id) const { return config().watchUrlPrefix() + id; }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Standard output and errors go to in-memory buffers that are read back after the run.
    // interrupt, when given, is handed to runCommandLine so a test can stop the dig.
    Ran run(const QStringList& arguments, const SiteConfig& site,
            const std::atomic<bool>* interrupt = nullptr) {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        Ran result;
        result.status = runCommandLine(arguments, site, {&out, &err, false, interrupt});
        result.out = out.data();
        result.err = QString::fromUtf8(err.data());
        return result;
    }
    Ran run(const QStringList& arguments) { return run(arguments, config()); }
    // With the table going to out instead of a buffer.
    Ran runInto(QIODevice& out, const QStringList& arguments) {
        QBuffer err;
        err.open(QIODevice::WriteOnly);
        Ran result;
        // No output is captured here; the caller's device gets the table, and only the errors are
        // read back.
        result.status = runCommandLine(arguments, config(), {&out, &err, false, nullptr});
        result.err = QString::fromUtf8(err.data());
        return result;
    }

    FakeVideoSite site;
    QTemporaryDir dir;
};

// Each case either names part of the expected refusal or gives the full options expected. with
// builds the expected options from defaults plus the address "watch?v=abc", so every field a case
// does not set must keep its default.
TEST(CommandLineOptions, ParsesOrRefusesWithOneLine) {
    struct Case {
        QStringList arguments;
        const char* error;  // part of the message; nullptr: accepted
        CommandLineOptions expected = {};
    };
    const auto dig = [](std::initializer_list<QString> more) {
        return QStringList{QStringLiteral("--dig"), QStringLiteral("watch?v=abc")} + more;
    };
    const auto with = [](auto change) {
        CommandLineOptions o;
        o.address = QStringLiteral("watch?v=abc");
        change(o);
        return o;
    };
    // These cases show that an .gexf output name picks GEXF whatever its case, .txt keeps the
    // default format, an explicit --format wins over a .csv name, and --version is accepted with
    // an unknown option after it.
    const Case cases[] = {
        {dig({}), nullptr, with([](auto&) {})},
        {dig({"--depth", "5", "--connections=16", "--max-rows", "7", "--quiet"}), nullptr,
         with([](auto& o) {
             o.depth = 5;
             o.connections = 16;
             o.maxRows = 7;
             o.quiet = true;
         })},
        {dig({"--output", "graph.GEXF"}), nullptr, with([](auto& o) {
             o.output = "graph.GEXF";
             o.format = ExportFormat::Gexf;
         })},
        {dig({"--output", "rows.txt"}), nullptr, with([](auto& o) { o.output = "rows.txt"; })},
        {dig({"--format", "json", "--output", "rows.csv"}), nullptr, with([](auto& o) {
             o.format = ExportFormat::Json;
             o.output = "rows.csv";
         })},
        {dig({"--thumbnails", "pics"}), nullptr, with([](auto& o) { o.thumbnails = "pics"; })},
        {dig({"--csv-raw"}), nullptr, with([](auto& o) { o.csvRaw = true; })},
        {dig({"--csv-raw=1"}), "--csv-raw takes no value"},
        {{"--version", "--bogus"}, nullptr, with([](auto& o) {
             o.action = CommandLineOptions::Action::Version;
             o.address.clear();
         })},
        {dig({"--help"}), nullptr,
         with([](auto& o) { o.action = CommandLineOptions::Action::Help; })},
        {{}, "--dig ADDRESS is missing"},
        {{"--depth", "2"}, "--dig ADDRESS is missing"},
        {dig({"--depth", "0"}), "--depth is a number from 1 to 5"},
        {dig({"--depth", "6"}), "--depth is a number from 1 to 5"},
        {dig({"--depth", "2x"}), "--depth is a number from 1 to 5"},
        {dig({"--depth", "+2"}), "--depth is a number from 1 to 5"},
        {dig({"--connections", "17"}), "--connections is a number from 1 to 16"},
        {dig({"--max-rows", "0"}), "--max-rows is a number from 1 up"},
        {dig({"--format", "xml"}), "--format is csv, json or gexf"},
        {dig({"--depth"}), "--depth needs a value"},
        {dig({"--output="}), "--output needs a value"},
        {dig({"--quiet=yes"}), "--quiet takes no value"},
        {dig({"--depth", "2", "--depth", "3"}), "--depth is given twice"},
        {dig({"--colour"}), "unknown option --colour"},
        {dig({"extra"}), "unexpected argument \"extra\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        // A refusal must give no options, start with the program prefix, contain the expected text
        // and fit on one line.
        if (c.error) {
            EXPECT_FALSE(parsed.options);
            EXPECT_TRUE(parsed.error.startsWith(QLatin1String("clipvane: ")))
                << parsed.error.toStdString();
            EXPECT_TRUE(parsed.error.contains(QLatin1String(c.error)))
                << parsed.error.toStdString();
            EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n')));
            continue;
        }
        // ASSERT ends the whole test on a case that was refused by mistake, since o cannot be read
        // without options.
        ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
        const CommandLineOptions& o = *parsed.options;
        const CommandLineOptions& e = c.expected;
        EXPECT_EQ(o.action, e.action);
        EXPECT_EQ(o.address, e.address);
        EXPECT_EQ(o.depth, e.depth);
        EXPECT_EQ(o.format, e.format);
        EXPECT_EQ(o.output, e.output);
        EXPECT_EQ(o.connections, e.connections);
        EXPECT_EQ(o.thumbnails, e.thumbnails);
        EXPECT_EQ(o.maxRows, e.maxRows);
        EXPECT_EQ(o.quiet, e.quiet);
        EXPECT_EQ(o.csvRaw, e.csvRaw);
    }
    // The joined "--dig=value" form and a lone --version both choose the command line.
    EXPECT_TRUE(wantsCommandLine({"--dig=watch?v=a"}));
    EXPECT_TRUE(wantsCommandLine({"--version"}));
    // The window takes no arguments: anything given is for the command line.
    EXPECT_TRUE(wantsCommandLine({"-platform", "offscreen"}));
    EXPECT_FALSE(wantsCommandLine({}));
}

// Runs the same depth-3 dig with one and with four connections and demands byte-equal tables. The
// request log of the first run is saved and then cleared, so that site.requests() later holds only
// the four-connection run.
TEST_F(CommandLineTest, DepthThreeTableFieldByFieldAndTheSameForOneAndFourConnections) {
    // A parameter after the id must not change which video is dug.
    const QString start = watch("start") + QStringLiteral("&feature=related");
    const Ran one = run({"--dig", start, "--depth", "3", "--connections", "1", "--thumbnails",
                         path("one"), "--output", path("one.csv"), "--quiet"});
    ASSERT_EQ(one.status, kExitDone) << one.err.toStdString();
    const QStringList requests = site.requests();
    site.clearRequests();
    const Ran four = run({"--dig", start, "--depth", "3", "--connections", "4", "--thumbnails",
                          path("four"), "--output", path("four.csv"), "--quiet"});
    ASSERT_EQ(four.status, kExitDone) << four.err.toStdString();
    // With --quiet and --output, a successful run leaves both streams empty.
    EXPECT_TRUE(one.out.isEmpty());
    EXPECT_TRUE(one.err.isEmpty()) << one.err.toStdString();

    QFile file(path("one.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    QFile other(path("four.csv"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), csv);

    const QString host = site.host();
    const auto row = [&](int position, const QString& id, int level, const QString& via,
                         int times) {
        // The views an expected row carries for an id: its length times 1000 plus its first
        // character's code. For example "x" gives 1*1000 + 120 = 1120 and "a2" gives 2*1000 + 97 =
        // 2097.
        const qint64 views = id.size() * 1000 + id.at(0).unicode();
        return QStringList{QString::number(position),
                           id,
                           "Title " + id,
                           "1:00",
                           "60",
                           QString::number(views) + " views",
                           QString::number(views),
                           QString::number(level),
                           via,
                           QString::number(times),
                           QStringLiteral("http://%1/vi/%2/default.jpg").arg(host, id),
                           "",
                           "true",
                           "default"};
    };
    // Rows keep their discovery order, duplicates included: x appears twice because the start page
    // lists it twice. a1's length 1:02:03 gives 3600 + 120 + 3 = 3723 seconds. times_listed counts
    // listings over all pages; for example a2 is listed by start, a1 and b1, so 3. The start page
    // becomes a level-2 row through a1, and its listing adds nothing new.
    Table expected = {
        {"position", "id", "title", "length", "seconds", "views", "view_count", "level",
         "found_via", "times_listed", "thumbnail", "channel", "views_exact", "source"},
        {"1", "a1", "Tom & Jerry, \"live\"", "1:02:03", "3723", "1,234,567 views", "1234567", "1",
         "start", "2", QStringLiteral("http://%1/vi/a1/default.jpg").arg(host), "", "true",
         "default"},
        row(2, "x", 1, "start", 1),
        row(3, "a2", 1, "start", 3),
        row(4, "x", 1, "start", 1),
        row(5, "s", 2, "x", 2),
        row(6, "b2", 2, "a2", 1),
        row(7, "start", 2, "a1", 1),
        row(8, "b1", 2, "a1", 1),
        row(9, "c1", 3, "b1", 1),
        row(10, "c2", 3, "s", 1),
    };
    const Table table = parseCsv(csv);
    // ASSERT on the size keeps the indexing below in range.
    ASSERT_EQ(table.size(), expected.size()) << csv.toStdString();
    // The graph's two columns follow; their figures have a test of their own.
    EXPECT_EQ(table[0].mid(expected[0].size()), QStringList({"community", "pagerank"}));
    // Only each row's leading columns are compared, as many as expected has.
    for (qsizetype i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].mid(0, expected[i].size()), expected[i]) << "line " << i + 1;

    // One connection asks in the window's order: a page, then the thumbnails of its new videos.
    const QStringList window = {"/v.0",
                                "/watch?v=start",
                                "/vi/a1/default.jpg",
                                "/vi/x/default.jpg",
                                "/vi/a2/default.jpg",
                                "/vi/x/default.jpg",
                                "/watch?v=x",
                                "/vi/s/default.jpg",
                                "/watch?v=a2",
                                "/vi/b2/default.jpg",
                                "/watch?v=x",
                                "/watch?v=a1",
                                "/vi/start/default.jpg",
                                "/vi/b1/default.jpg",
                                "/watch?v=b1",
                                "/vi/c1/default.jpg",
                                "/watch?v=start",
                                "/watch?v=b2",
                                "/watch?v=s",
                                "/vi/c2/default.jpg",
                                "/watch?v=x",
                                "/watch?v=a2",
                                "/watch?v=x",
                                "/watch?v=a1"};
    EXPECT_EQ(requests, window);
    // With four connections the order is not fixed, so only the sorted logs must match: the same
    // requests, the same number of times each.
    QStringList parallel = site.requests();
    QStringList sequential = window;
    parallel.sort();
    sequential.sort();
    EXPECT_EQ(parallel, sequential);

    // Every row's thumbnail, as downloaded.
    for (const QString& folder : {path("one"), path("four")}) {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        EXPECT_EQ(names, QStringList({"a1.jpg", "a2.jpg", "b1.jpg", "b2.jpg", "c1.jpg", "c2.jpg",
                                      "s.jpg", "start.jpg", "x.jpg"}));
        QFile picture(QDir(folder).filePath("c2.jpg"));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        // The saved file starts with the same leading bytes in both runs.
        EXPECT_TRUE(picture.readAll().startsWith("\xFF\xD8\xFF"));
    }
}

TEST_F(CommandLineTest, WithoutThumbnailsNoneIsFetchedAndTheTableGoesToStandardOutput) {
    // a2's thumbnail would fail, yet without --thumbnails nothing under /vi/ is asked for, so a2
    // still becomes a row.
    site.fail("/vi/a2/default.jpg");
    const Ran r = run({"--dig", watch("start"), "--depth", "2", "--quiet"});
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    EXPECT_TRUE(site.requests("/vi/").isEmpty());
    // Depth 2 gives eight rows; c1 and c2, the level-3 rows, are absent.
    EXPECT_EQ(column(parseCsv(r.out), "id"),
              QStringList({"a1", "x", "a2", "x", "s", "b2", "start", "b1"}));
}

// Each case must be refused with one error line, with nothing on standard output and before the
// output file is created. The cases are an address with no video in it, a watch address from
// another host, a depth of 9, and an unknown option after otherwise valid arguments.
TEST_F(CommandLineTest, BadUsageOrNoAddressWritesNothingAndExitsTwo) {
    const QString output = path("out.csv");
    const QStringList cases[] = {
        {"--dig", "just some words", "--output", output},
        {"--dig", "http://example.com/watch?feature=player&v=start", "--output", output},
        {"--dig", watch("start"), "--depth", "9", "--output", output},
        {"--dig", watch("start"), "--output", output, "--frobnicate"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Ran r = run(arguments);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QLatin1Char('\n')));
        EXPECT_FALSE(QFile::exists(output));
    }
    // No case reached the network; not even "/v.0" was asked for.
    EXPECT_TRUE(site.requests().isEmpty());
}

TEST_F(CommandLineTest, FailedPagesAreSkippedAndCountedButAFailedStartOrOutputWritesNothing) {
    // a2's page and b1's thumbnail fail; a1 also lists an id containing a slash.
    site.fail("/watch?v=a2");
    site.fail("/vi/b1/default.jpg");
    // An identifier is whatever the page gives; its thumbnail still lands inside the folder.
    site.setRelated("a1", {"start", "a2", "b1", "../up"});
    const Ran r = run({"--dig", watch("start"), "--depth", "2", "--connections", "4",
                       "--thumbnails", path("pics/in"), "--quiet"});
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    // a2's page adds nothing; b1 is left out for its thumbnail; the dig goes on past both.
    EXPECT_EQ(column(parseCsv(r.out), "id"),
              QStringList({"a1", "x", "a2", "x", "s", "start", "../up"}));
    // The slash is percent-encoded in the file name, so the picture stays inside pics/in and
    // nothing appears at pics/up.jpg.
    EXPECT_TRUE(QFile::exists(path("pics/in/..%2Fup.jpg")));
    EXPECT_FALSE(QFile::exists(path("pics/up.jpg")));
    EXPECT_TRUE(r.err.contains(watch("a2"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("1 page could not be fetched")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("1 thumbnail could not be fetched")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("pics/in/b1.jpg")));

    // An output that cannot be written is known before anything is fetched.
    site.clearRequests();
    const Ran nowhere = run({"--dig", watch("start"), "--output", path("missing/out.csv")});
    // A folder that does not exist gives the failed status and exactly one error line.
    EXPECT_EQ(nowhere.status, kExitFailed);
    EXPECT_EQ(nowhere.err.count(QLatin1Char('\n')), 1) << nowhere.err.toStdString();
    EXPECT_TRUE(site.requests().isEmpty());

    // A failed start page yields no rows at all, so the output file is never created.
    site.fail("/watch?v=start");
    const Ran start = run({"--dig", watch("start"), "--output", path("start.csv")});
    EXPECT_EQ(start.status, kExitFailed);
    EXPECT_TRUE(start.err.contains(watch("start"))) << start.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("start.csv")));
}

TEST_F(CommandLineTest, RowLimitEndsTheDigAndSaysSo) {
    // The limit cuts inside level 2: s, the first level-2 row, is the fifth and last row.
    const Ran r = run({"--dig", watch("start"), "--depth", "3", "--max-rows", "5", "--quiet"});
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    EXPECT_EQ(column(parseCsv(r.out), "id"), QStringList({"a1", "x", "a2", "x", "s"}));
    EXPECT_TRUE(r.err.contains(QLatin1String("stopped at 5 rows"))) << r.err.toStdString();
}

TEST_F(CommandLineTest, RemoteConfigurationPatternIsUsedAndAnOutdatedReleaseIsOneLine) {
    // A replacement pattern that takes only identifiers beginning with "a".
    QString pattern = builtInRelatedPattern();
    // Only the v= capture is narrowed to ids starting with "a", so x drops out while a1 and a2
    // stay.
    pattern.replace(QLatin1String("v=([^\"]*)\""), QLatin1String("v=(a[^\"]*)\""));
    // The /v.0 reply is a release line followed by the pattern line, each ended by CRLF.
    site.setPage("/v.0", "Clipvane 9.0\r\n" + pattern.toUtf8() + "\r\n");
    const Ran r = run({"--dig", watch("start"), "--depth", "1", "--quiet"});
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    EXPECT_EQ(column(parseCsv(r.out), "id"), QStringList({"a1", "a2"}));
    // The release line yields the single "outdated" line, which is the only thing written to the
    // error stream.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("outdated"))) << r.err.toStdString();
}

TEST_F(CommandLineTest, InterruptSignalWritesTheRowsFoundSoFar) {
    // The same graph from a server that holds a2's page back until the dig has been interrupted.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    ScriptedServer stalling;  // after the flags: its threads read them until it stops
    stalling.setHandler([&](const ScriptedServer::Request& request) {
        const std::string target = request.target();
        if (target.rfind("/watch?v=", 0) != 0)
            return ScriptedServer::status(404, "Content-Length: 0\r\n");
        if (target == "/watch?v=a2") {
            // held tells the signaller that a2's page is now in progress. The handler then waits
            // for release for at most 1000 × 10 ms = 10 s.
            held = true;
            for (int i = 0; i < 1000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const QString id = QString::fromStdString(target.substr(9));
        return ScriptedServer::ok(site.watchPageFor(id).toStdString());
    });
    SiteConfig config = this->config();
    // Both hosts point at the stalling server. It answers "/v.0" with 404, so the remote
    // configuration fails as with no network.
    config.videoHost = config.vendorHost = QStringLiteral("127.0.0.1:%1").arg(stalling.port());

    struct Case {
        const char* format;
        const char* connections;
    };
    for (const Case c : {Case{"csv", "1"}, Case{"json", "1"}, Case{"json", "4"}}) {
        SCOPED_TRACE(std::string(c.format) + " " + c.connections);
        held = false;
        // The flags are reset for each case, since the previous case left both of them set.
        release = false;
        const QString output =
            path(QStringLiteral("partial%1.%2").arg(c.connections, QLatin1String(c.format)));
        // The SIGINT sent below must land on this object's flag, which run passes to the dig.
        const InterruptSignals interrupts;
        // Sends SIGINT to the whole process once a2's page is held, or after 10 s in any case.
        std::thread signaller([&] {
            for (int i = 0; i < 1000 && !held; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(::getpid(), SIGINT);
        });
        const Ran r = run({"--dig", config.watchUrlPrefix() + "start", "--depth", "2",
                           "--connections", c.connections, "--output", output, "--quiet"},
                          config, &interrupts.flag());
        // release lets the held handler finish. join comes before the checks, so the signaller
        // never outlives the loop's state.
        release = true;
        signaller.join();

        EXPECT_EQ(r.status, kExitInterrupted) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("interrupted"))) << r.err.toStdString();
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // x's page (explored first) is in; a2's never came. With four connections a2's page is
        // asked for at once, so the signal may come before x's page has been gone through.
        const QStringList found = {"a1", "x", "a2", "x", "s"};
        const QStringList early = found.first(4);
        if (QLatin1String(c.format) == QLatin1String("csv")) {
            EXPECT_EQ(column(parseCsv(bytes), "id"), found);
            continue;
        }
        // The JSON form also marks the run itself as interrupted, besides listing the rows.
        const QJsonObject json = QJsonDocument::fromJson(bytes).object();
        EXPECT_EQ(json.value("interrupted"), QJsonValue(true));
        QStringList ids;
        for (const QJsonValue& row : json.value("rows").toArray())
            ids << row.toObject().value("id").toString();
        // With one connection, pages are asked for one after another, so x's page is in before
        // a2's is requested.
        if (QLatin1String(c.connections) == QLatin1String("1"))
            EXPECT_EQ(ids, found);
        else
            EXPECT_TRUE(ids == found || ids == early) << ids.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(CommandLineTest, AnOutputThatIsNotARegularFileIsWrittenIntoNotReplaced) {
    const QString fifo = path("table.fifo");
    // 0600: only the owner may read and write the pipe.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Open for reading first, so that the writer does not wait; the table fits in the pipe.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Ran r = run({"--dig", watch("start"), "--depth", "1", "--output", fifo, "--quiet"});
    QByteArray received;
    char buffer[4096];
    // The non-blocking read loop stops at 0, when the writer has closed, or at -1, when nothing
    // more is waiting.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(fd);
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    EXPECT_EQ(column(parseCsv(received), "id"), QStringList({"a1", "x", "a2", "x"}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The listing, hidden and system entries included, holds only the fifo: no extra file was left
    // beside it.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"table.fifo"}));

    // /dev/null as output must succeed and must still be a character device afterwards.
    const Ran null = run({"--dig", watch("start"), "--depth", "1", "--output", "/dev/null"});
    EXPECT_EQ(null.status, kExitDone) << null.err.toStdString();
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(CommandLineTest, AWriteErrorOnStandardOutputIsOneLineAndExitOne) {
    // A descriptor number far above any the process has open: a closed standard output.
    constexpr int kClosed = 1000;
    // fcntl returning -1 confirms that descriptor 1000 is not open.
    ASSERT_EQ(::fcntl(kClosed, F_GETFD), -1);
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    QFile closed;
    // Writes through this QFile go to the closed descriptor and fail with "Bad file descriptor".
    closed.open(kClosed, QIODevice::WriteOnly);
    // A file-size limit the table crosses in its first row (the downloads stay far below it).
    constexpr qint64 kLimit = 1024 * 1024;
    QFile limited(path("limited.csv"));
    ASSERT_TRUE(limited.open(QIODevice::WriteOnly));
    ASSERT_TRUE(limited.seek(kLimit - 150));

    struct Case {
        const char* what;
        QFile& out;
        const char* reason;  // part of the line
    };
    const Case cases[] = {
        {"/dev/full", full, "No space left on device"},
        {"closed", closed, "Bad file descriptor"},
        {"file-size limit", limited, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // old is read for every case, but the limit is lowered only for the limited file.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const bool limit = &c.out == &limited;
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = SIG_IGN;
        // Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of
        // ending the process. Both the limit and the handler are restored right after the run,
        // before any check can stop the test.
        if (limit) {
            ::sigaction(SIGXFSZ, &ignore, &previous);
            rlimit low = old;
            low.rlim_cur = kLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
        }
        const Ran r = runInto(c.out, {"--dig", watch("start"), "--depth", "1", "--quiet"});
        if (limit) {
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::sigaction(SIGXFSZ, &previous, nullptr);
        }
        EXPECT_EQ(r.status, kExitFailed);
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        // All three failures share one prefix followed by the system's reason, all on a single
        // line.
        EXPECT_TRUE(
            r.err.startsWith(QLatin1String("clipvane: cannot write the table to standard "
                                           "output: ")))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("Unknown error"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << r.err.toStdString();
    }
}

// Names are the percent-encoded id plus ".jpg", at most 255 bytes of UTF-8. 251 a's plus ".jpg" is
// exactly 255 and kept; 252 goes over and must be shortened.
TEST(ThumbnailFileName, EncodedAndShortenedToAUniqueNameWithinTheLimit) {
    // é encodes as a six-character %XX%XX, so 42 × 6 = 252 bytes, and adding ".jpg" goes past 255.
    const QString accents = QString(42, QChar(0xE9));  // 252 bytes once encoded
    const QString longA = QString(300, u'a');
    struct Case {
        QString id;
        QString name;  // empty: shortened, checked below
    };
    const Case cases[] = {
        {"abc-_.~", "abc-_.~.jpg"}, {"../up", "..%2Fup.jpg"},
        {"a+b", "a%2Bb.jpg"},       {QString(251, u'a'), QString(251, u'a') + ".jpg"},
        {QString(252, u'a'), {}},   {accents, {}},
        {accents + u'x', {}},       {longA, {}},
        {longA + u'b', {}},
    };
    QSet<QString> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.left(20).toStdString());
        const QString name = thumbnailFileName(c.id);
        names.insert(name);
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.endsWith(QLatin1String(".jpg")));
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        if (!c.name.isEmpty()) {
            EXPECT_EQ(name, c.name);
            continue;
        }
        // The encoded identifier up to a whole %XX, then the mark no encoding yields.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(c.id));
        // '+' is itself encoded as %2B, so the first raw '+' in a name can only be the mark.
        const qsizetype plus = name.indexOf(QLatin1Char('+'));
        ASSERT_GT(plus, 0) << name.toStdString();
        EXPECT_TRUE(encoded.startsWith(name.left(plus))) << name.toStdString();
        // Neither of the two characters before the mark is '%', so no %XX escape was cut in half.
        EXPECT_NE(name.at(plus - 1), QLatin1Char('%'));
        EXPECT_NE(name.at(plus - 2), QLatin1Char('%'));
    }
    // Every case yields a distinct name, even pairs that share a long prefix, such as 300 a's and
    // 300 a's followed by b.
    EXPECT_EQ(names.size(), qsizetype(std::size(cases)));
}

TEST_F(CommandLineTest, AThumbnailThatCannotBeSavedIsCountedAndTheRowsAreWritten) {
    // Each '!' encodes as %21, and 84 × 3 = 252 bytes, so both long ids need shortening and must
    // still get different files.
    const QString veryLong = QString(84, u'!');  // 252 bytes once encoded
    site.setRelated("start", {"a1", veryLong, veryLong + "2", "x"});
    // x's file name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(path("pics/x.jpg")));
    const Ran r = run({"--dig", watch("start"), "--depth", "1", "--thumbnails", path("pics"),
                       "--output", path("out.csv"), "--quiet"});
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    QFile file(path("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(column(parseCsv(file.readAll()), "id"),
              QStringList({"a1", veryLong, veryLong + "2", "x"}));
    // Only x's save fails, its name being taken by the folder, and that failure is the one error
    // line.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("1 thumbnail could not be saved")))
        << r.err.toStdString();
    for (const QString& id : {veryLong, veryLong + "2"}) {
        QFile picture(QDir(path("pics")).filePath(thumbnailFileName(id)));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly)) << picture.fileName().toStdString();
        EXPECT_TRUE(picture.readAll().startsWith("\xFF\xD8\xFF"));
    }
}

TEST_F(CommandLineTest, WhatCanBeCheckedIsCheckedBeforeTheFirstRequest) {
    const QString readOnly = path("read-only.csv");
    QFile file(readOnly);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Only the owner may read, so writing the file fails unless the process is root.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
    const bool root = ::geteuid() == 0;  // root writes into any file
    struct Case {
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {{"--output", readOnly}, root ? kExitDone : kExitFailed},
        {{"--output", path("same"), "--thumbnails", path("same")}, kExitFailed},
        {{"--output", path("same2/"), "--thumbnails", path("same2")}, kExitFailed},
        {{"--output", path("pics/x.csv"), "--thumbnails", path("pics")}, kExitDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        site.clearRequests();
        const Ran r =
            run(QStringList{"--dig", watch("start"), "--depth", "1", "--quiet"} + c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // Every refused run must stop before its first request, "/v.0" included.
        if (c.status == kExitFailed) {
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
            EXPECT_TRUE(site.requests().isEmpty());
        }
    }
    EXPECT_TRUE(QFile::exists(path("pics/x.csv")));
}

TEST_F(CommandLineTest, RowLimitIsMarkedInJsonAndGexf) {
    for (const char* format : {"json", "gexf"}) {
        SCOPED_TRACE(format);
        // Depth 2 with a limit of 3 stops early; depth 1 ends with four rows and no limit, so
        // whole must not carry the mark.
        const Ran limited = run({"--dig", watch("start"), "--depth", "2", "--max-rows", "3",
                                 "--format", format, "--quiet"});
        const Ran whole =
            run({"--dig", watch("start"), "--depth", "1", "--format", format, "--quiet"});
        ASSERT_EQ(limited.status, kExitDone) << limited.err.toStdString();
        if (QLatin1String(format) == QLatin1String("json")) {
            EXPECT_EQ(QJsonDocument::fromJson(limited.out).object().value("max_rows_reached"),
                      QJsonValue(true));
            EXPECT_EQ(QJsonDocument::fromJson(whole.out).object().value("max_rows_reached"),
                      QJsonValue(false));
        } else {
            EXPECT_TRUE(limited.out.contains("stopped at the row limit"));
            EXPECT_FALSE(whole.out.contains("stopped at the row limit"));
        }
    }
}

TEST_F(CommandLineTest, AnInvalidRemotePatternFallsBackToTheBuiltInOneWithOneWarning) {
    // The pattern line holds an unclosed bracket, so the pattern cannot be compiled.
    site.setPage("/v.0", QByteArray(kReleaseCaption) + "\r\nv=(unclosed[\r\n");
    const Ran r = run({"--dig", watch("start"), "--depth", "1", "--quiet"});
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    EXPECT_EQ(column(parseCsv(r.out), "id"), QStringList({"a1", "x", "a2", "x"}));
    // Exactly one prefixed line, and the name of the regular expression class must not appear in
    // it.
    EXPECT_EQ(r.err.count(QLatin1String("clipvane: ")), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("built-in"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("TPerlRegEx"))) << r.err.toStdString();

    QString warning;
    // A pattern that compiles comes back unchanged and leaves the warning empty.
    EXPECT_EQ(usablePattern(builtInRelatedPattern(), &warning), builtInRelatedPattern());
    EXPECT_EQ(usablePattern(QStringLiteral("v=(\\w+)"), &warning), QStringLiteral("v=(\\w+)"));
    EXPECT_TRUE(warning.isEmpty());
}

TEST_F(CommandLineTest, CsvCellsThatLookLikeFormulasAreGuardedUnlessRawIsAsked) {
    // Each value starts with a character a spreadsheet may read as the start of a formula: '=',
    // '+' or '@'.
    site.setDetails("a1", "=HYPERLINK(A1)", "+1:00", "@12 views");
    const Ran guarded = run({"--dig", watch("start"), "--depth", "1", "--quiet"});
    const Ran raw = run({"--dig", watch("start"), "--depth", "1", "--csv-raw", "--quiet"});
    ASSERT_EQ(guarded.status, kExitDone) << guarded.err.toStdString();
    ASSERT_EQ(raw.status, kExitDone) << raw.err.toStdString();
    const Table safe = parseCsv(guarded.out);
    const Table exact = parseCsv(raw.out);
    // Guarded cells gain a leading apostrophe; with --csv-raw the cells stay exactly as given.
    EXPECT_EQ(column(safe, "title").first(), "'=HYPERLINK(A1)");
    EXPECT_EQ(column(safe, "length").first(), "'+1:00");
    EXPECT_EQ(column(safe, "views").first(), "'@12 views");
    EXPECT_EQ(column(exact, "title").first(), "=HYPERLINK(A1)");
    EXPECT_EQ(column(exact, "length").first(), "+1:00");
    EXPECT_EQ(column(exact, "views").first(), "@12 views");
}

// The real executable, with no display at all.
Ran runExecutable(const QStringList& arguments) {
    // Removing the display variables means a run that starts the window has nothing to show on.
    // status stays -1 after a 30 s timeout or a crash.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CLIPVANE_EXECUTABLE), arguments);
    Ran result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

TEST(CommandLineExecutable, HelpVersionAndBadUsageWithoutADisplay) {
    const Ran version = runExecutable({"--version"});
    EXPECT_EQ(version.status, kExitDone);
    // The version line is the program name, the build's version and one newline, on standard
    // output.
    EXPECT_EQ(version.out, "clipvane " CLIPVANE_VERSION "\n");

    const Ran help = runExecutable({"--help"});
    EXPECT_EQ(help.status, kExitDone);
    EXPECT_TRUE(help.out.startsWith("Usage: clipvane --dig ADDRESS")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty());

    const Ran bad = runExecutable({"--dig", "no address here"});
    EXPECT_EQ(bad.status, kExitUsage);
    EXPECT_TRUE(bad.out.isEmpty());
    // The whole error output is this one line, quoting the bad address.
    EXPECT_EQ(bad.err, "clipvane: no video address in \"no address here\"\n");

    // Without --dig the window would start, and without a display abort.
    const QStringList careless[] = {
        {"--depth", "3", "--output", "x.csv"},
        {"-dig", "http://example.com/watch?v=abc"},
        {"http://example.com/watch?v=abc"},
    };
    for (const QStringList& arguments : careless) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Ran r = runExecutable(arguments);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QLatin1String("clipvane: "))) << r.err.toStdString();
    }
}

}  // namespace

TEST_F(CommandLineTest, HalfAPageOrAPictureIsAFailedFetchAndATextThatIsNotUtf8IsNamed) {
    // a1's page and x's thumbnail stop halfway through what they announce; a2's page holds a
    // byte that is not UTF-8. Each is skipped and counted; the rest of the dig stands.
    ScriptedServer server;
    const QString self = QStringLiteral("127.0.0.1:%1").arg(server.port());
    server.setHandler([&](const ScriptedServer::Request& request) {
        const std::string target = request.target();
        // cut announces the full length but sends half and then closes, so the client gets a short
        // body.
        const auto cut = [](const std::string& body) {
            return ScriptedServer::status(
                200, "Content-Length: " + std::to_string(body.size()) + "\r\n",
                body.substr(0, body.size() / 2), ScriptedServer::After::Close);
        };
        if (target.rfind("/vi/", 0) == 0) {
            // 2000 bytes, so that half of it is still a sizable body.
            const std::string picture(2000, 'p');
            return target.rfind("/vi/x/", 0) == 0 ? cut(picture) : ScriptedServer::ok(picture);
        }
        if (target.rfind("/watch?v=", 0) != 0)
            return ScriptedServer::status(404, "Content-Length: 0\r\n");
        const QString id = QString::fromStdString(target.substr(9));
        // Its thumbnails come from here too.
        std::string page =
            site.watchPageFor(id).replace(site.host().toUtf8(), self.toUtf8()).toStdString();
        if (id == "a1")
            return cut(page);
        if (id == "a2")
            page.insert(page.size() / 2, "\xff");
        return ScriptedServer::ok(page);
    });
    SiteConfig config = this->config();
    config.videoHost = config.vendorHost = self;

    // Depth 2 with thumbnails and JSON output; the config sends every request to this server.
    const Ran r = run({"--dig", config.watchUrlPrefix() + "start", "--depth", "2", "--thumbnails",
                       path("pics"), "--format", "json", "--quiet"},
                      config);
    ASSERT_EQ(r.status, kExitDone) << r.err.toStdString();
    QStringList ids;
    for (const QJsonValue& row : QJsonDocument::fromJson(r.out).object()["rows"].toArray())
        ids << row["id"].toString();
    // x's picture was cut: x is left out, so neither its page nor what it lists is dug.
    EXPECT_EQ(ids, QStringList({"a1", "a2"}));
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot fetch %1a1").arg(config.watchUrlPrefix())))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot read %1a2 (the page is not valid UTF-8 text)")
                                   .arg(config.watchUrlPrefix())))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("1 page could not be fetched and was skipped"));
    EXPECT_TRUE(r.err.contains("1 page could not be read and was skipped"));
    EXPECT_TRUE(r.err.contains("2 thumbnails could not be fetched"));  // x is listed twice
    EXPECT_FALSE(QFile::exists(path("pics/x.jpg")));
}

// Each format carries the graph's figures unless --no-layout leaves them out; the GEXF places
// and colours every node, the start video included.
TEST_F(CommandLineTest, TheTableCarriesCommunitiesAndPageRankAndTheGexfPositionsUnlessNoLayout) {
    // figure is text that only the laid-out output contains, one case for each format, two for
    // GEXF.
    const struct {
        const char* format;
        const char* figure;  // what only the laid-out table holds
    } cases[] = {
        {"csv", ",community,pagerank\r\n"},
        {"json", "\"pagerank\": "},
        {"gexf", "<viz:position "},
        {"gexf", "<viz:color "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.format) + " " + k.figure);
        const QStringList arguments = {"--dig",    watch("start"), "--depth", "2",
                                       "--format", k.format,       "--quiet"};
        const Ran laid = run(arguments);
        // --no-layout must remove the figure while leaving the run successful.
        const Ran bare = run(arguments + QStringList{"--no-layout"});
        ASSERT_EQ(laid.status, kExitDone) << laid.err.toStdString();
        ASSERT_EQ(bare.status, kExitDone) << bare.err.toStdString();
        EXPECT_TRUE(laid.out.contains(k.figure)) << laid.out.toStdString();
        EXPECT_FALSE(bare.out.contains(k.figure)) << bare.out.toStdString();
        // Seeded: the same dig gives the same figures.
        EXPECT_EQ(run(arguments).out, laid.out);
    }

    const Ran gexf = run({"--dig", watch("start"), "--depth", "2", "--format", "gexf", "--quiet"});
    // Nodes: start and the distinct rows a1 x a2 s b2 b1.
    EXPECT_EQ(gexf.out.count("<viz:position "), 7);
    EXPECT_EQ(gexf.out.count("<viz:color "), 7);
    const Table csv = parseCsv(run({"--dig", watch("start"), "--depth", "2", "--quiet"}).out);
    // Every pagerank must parse as a number above zero.
    for (const QString& rank : column(csv, "pagerank")) {
        bool number = false;
        EXPECT_GT(rank.toDouble(&number), 0) << rank.toStdString();
        EXPECT_TRUE(number);
    }
    // Every community must be a number of zero or more.
    for (const QString& community : column(csv, "community"))
        EXPECT_GE(community.toInt(), 0) << community.toStdString();
}

TEST(CommandLineOptions, NoLayoutIsAFlagAndHelpNamesIt) {
    // Without the flag layout is on; with it, layout is off.
    const ParsedCommandLine plain = parseCommandLine({"--dig", "x"});
    const ParsedCommandLine bare = parseCommandLine({"--dig", "x", "--no-layout"});
    ASSERT_TRUE(plain.options && bare.options);
    EXPECT_TRUE(plain.options->layout);
    EXPECT_FALSE(bare.options->layout);
    // --no-layout takes no value and may be given only once.
    EXPECT_FALSE(parseCommandLine({"--dig", "x", "--no-layout=1"}).options);
    EXPECT_FALSE(parseCommandLine({"--dig", "x", "--no-layout", "--no-layout"}).options);

    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    // --help writes the usage to out; the flag must appear both in the synopsis and in the option
    // list.
    ASSERT_EQ(runCommandLine({"--help"}, SiteConfig(), {&out, &err, false, nullptr}), kExitDone);
    EXPECT_TRUE(out.data().contains("[--no-layout]"));
    EXPECT_TRUE(out.data().contains("  --no-layout  "));
}
