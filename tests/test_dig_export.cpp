// The dig as data: the table of a real dig over in-memory pages, its three file formats, the
// decoding of titles and the atomic write.
#include "discovery/dig_engine.h"
#include "discovery/dig_session.h"
#include "discovery/pattern_reader.h"
#include "discovery/perl_regex.h"
#include "discovery/related_videos.h"
#include "results/dig_export.h"
#include "support/qt_printers.h"
#include "support/watch_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

namespace {

// Thumbnails in the pages are protocol-relative and come out in the exports with http: in front,
// as kDepthTwoCsv shows.
const QString kPrefix = QStringLiteral("http://video.test/watch?v=");

// Listing fields as they stand in the markup, character references included; decoding happens in
// the export.
struct Video {
    QByteArray title, length, views;
};

// Pages straight from a table; every thumbnail downloads.
class MapFetcher : public DigFetcher, public DigListener {
  public:
    // Keyed by full watch URL. A URL missing from it fails as a page, so clearing the table makes
    // every page fail.
    QHash<QString, QByteArray> pages;

    Outcome fetchPage(const QString& url, QByteArray& body) override {
        if (!pages.contains(url))
            return Outcome::Failed;
        body = pages.value(url);
        return Outcome::Ok;
    }
    Outcome fetchThumbnail(const QString&, QByteArray& body) override {
        body = "jpeg";
        return Outcome::Ok;
    }
    // Also serves as the session's listener. Rows are read back from the finished session through
    // digTable, so nothing is recorded as they arrive.
    void rowAdded(const DigRow&, qsizetype, const QByteArray&) override {}
};

// S lists a, b and a again; a lists c, b and S; b lists c and a.
class DigExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Titles carry named, hexadecimal and decimal character references, a comma and quotes, a
        // line break, a tab and a control character. Lengths include an hour form and a word. View
        // counts include 2^53 + 1 and one with no number.
        videos = {
            {"S", {"The start &lt;3", "59", "12 views"}},
            {"a", {"Rock &amp; Roll, &quot;live&quot;", "1:02:03", "1,234,567 views"}},
            {"b", {"Caf\xC3\xA9 &#x65E5;&#26412;", "4:05", "9,007,199,254,740,993 views"}},
            {"c", {"Line one\nline\ttwo&#1;", "live", "No views"}},
        };
        // At depth 2, level 1 gives rows a, b, a from S. Level 2 explores a, b and a, newest
        // first: a's page adds c and S, and b's adds nothing new. The table holds a, b, a, c, S.
        page("S", {"a", "b", "a"});
        page("a", {"c", "b", "S"});
        page("b", {"c", "a"});
    }
    // at() throws for an id missing from videos, so every related id must be one of S, a, b, c.
    void page(const QString& id, const QList<QByteArray>& related) {
        QList<QByteArray> items;
        for (const QByteArray& rel : related) {
            const Video& v = videos.at(rel);
            items << relatedItemMarkup(rel, "//img.example/vi/" + rel + "/default.jpg", v.length,
                                       v.title, v.views);
        }
        fetcher.pages.insert(kPrefix + id, watchPage(items));
    }
    // Runs a whole session in this scope and turns it into a table before the matcher and session
    // go away. The interrupted argument can only set the flag, letting a test mark a dig as cut
    // short.
    DigTable dig(int depth, bool interrupted = false) {
        TPerlRegEx matcher;
        bool stop = false;
        DigSession session(
            std::make_unique<PatternPageReader>(matcher, builtInRelatedPattern(), kPrefix), fetcher,
            stop);
        session.run(QStringLiteral("S"), depth);
        DigTable table = digTable(session);
        table.interrupted = table.interrupted || interrupted;
        return table;
    }

    std::map<QByteArray, Video> videos;
    MapFetcher fetcher;
};

// 1:02:03 gives 3723 seconds (3600 + 120 + 3) and 4:05 gives 245. live and No views leave seconds
// and view_count empty. times_listed counts distinct listing pages: a by S and b, b by S and a, c
// by a and b, S by a alone. a's decoded comma and quotes make its title a quoted field with
// doubled quotes.
const QByteArray kDepthTwoCsv =
    "position,id,title,length,seconds,views,view_count,level,found_via,times_listed,thumbnail,channel,views_exact,source\r\n"
    "1,a,\"Rock & Roll, \"\"live\"\"\",1:02:03,3723,\"1,234,567 views\",1234567,1,S,2,"
    "http://img.example/vi/a/default.jpg,,true,default\r\n"
    "2,b,Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC,4:05,245,\"9,007,199,254,740,993 views\","
    "9007199254740993,1,S,2,http://img.example/vi/b/default.jpg,,true,default\r\n"
    "3,a,\"Rock & Roll, \"\"live\"\"\",1:02:03,3723,\"1,234,567 views\",1234567,1,S,2,"
    "http://img.example/vi/a/default.jpg,,true,default\r\n"
    "4,c,\"Line one\nline\ttwo\x01\",live,,No views,,2,a,2,http://img.example/vi/c/default.jpg,,true,default\r\n"
    "5,S,The start <3,59,59,12 views,12,2,a,1,http://img.example/vi/S/default.jpg,,true,default\r\n";

// Splitting at CRLF compares line by line, while the lone line feed inside c's quoted title stays
// within its line. Both texts end in CRLF, so both end in an empty piece.
QStringList crlfLines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
}

TEST_F(DigExportTest, CsvHoldsEveryRowInDigOrderWithDecodedTitlesAndQuoting) {
    EXPECT_EQ(crlfLines(exportDig(dig(2), ExportFormat::Csv)), crlfLines(kDepthTwoCsv));
}

TEST_F(DigExportTest, JsonHoldsTheSameFieldsWithNumbersNullsAndTheEdges) {
    const QByteArray bytes = exportDig(dig(2), ExportFormat::Json);
    // Beyond 2^53: written as the exact integer, not through a double.
    EXPECT_TRUE(bytes.contains("\"view_count\": 9007199254740993"));
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // QJsonObject::keys returns keys sorted, so this checks which top-level members exist, not the
    // order they were written in.
    EXPECT_EQ(root.keys(),
              QStringList({"deepest_level", "depth", "edges", "interrupted", "max_rows_reached",
                           "rows", "start"}));
    EXPECT_EQ(root["start"].toString(), "S");
    EXPECT_EQ(root["depth"].toInt(), 2);
    EXPECT_EQ(root["deepest_level"].toInt(), 2);
    EXPECT_EQ(root["interrupted"], QJsonValue(false));

    const QJsonArray rows = root["rows"].toArray();
    ASSERT_EQ(rows.size(), 5);
    const QJsonObject a = rows[0].toObject();
    // Fourteen members, one for each CSV column.
    EXPECT_EQ(a.keys().size(), 14);
    EXPECT_EQ(a["position"], QJsonValue(1));
    EXPECT_EQ(a["id"], QJsonValue("a"));
    EXPECT_EQ(a["title"], QJsonValue("Rock & Roll, \"live\""));
    EXPECT_EQ(a["length"], QJsonValue("1:02:03"));
    EXPECT_EQ(a["seconds"], QJsonValue(3723));
    EXPECT_EQ(a["views"], QJsonValue("1,234,567 views"));
    EXPECT_EQ(a["view_count"], QJsonValue(1234567));
    EXPECT_EQ(a["level"], QJsonValue(1));
    EXPECT_EQ(a["found_via"], QJsonValue("S"));
    EXPECT_EQ(a["times_listed"], QJsonValue(2));
    EXPECT_EQ(a["thumbnail"], QJsonValue("http://img.example/vi/a/default.jpg"));
    const QJsonObject c = rows[3].toObject();
    EXPECT_EQ(c["title"], QJsonValue("Line one\nline\ttwo\x01"));
    // Where the CSV leaves seconds and view_count empty, the JSON holds null.
    EXPECT_TRUE(c["seconds"].isNull());
    EXPECT_TRUE(c["view_count"].isNull());
    EXPECT_EQ(c["level"], QJsonValue(2));
    EXPECT_EQ(c["found_via"], QJsonValue("a"));

    QStringList edges;
    for (const QJsonValue& edge : root["edges"].toArray())
        edges << edge["source"].toString() + ">" + edge["target"].toString();
    // Seven edges in listing order. S's duplicate listing of a appears once, and a's page,
    // explored twice, contributes its three edges once.
    EXPECT_EQ(edges, QStringList({"S>a", "S>b", "a>c", "a>b", "a>S", "b>c", "b>a"}));
}

TEST_F(DigExportTest, JsonOfAnEmptyInterruptedDigIsStillAWholeDocument) {
    fetcher.pages.clear();
    // With no pages every fetch fails, so the dig holds no rows or edges; the true argument marks
    // it interrupted.
    const QByteArray bytes = exportDig(dig(3, true), ExportFormat::Json);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(root["interrupted"], QJsonValue(true));
    EXPECT_TRUE(root["rows"].toArray().isEmpty());
    EXPECT_TRUE(root["edges"].toArray().isEmpty());
}

// Debian's own interpreter first: it is the one python3-networkx belongs to.
QString python() {
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin"});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Prints whether the graph is directed, each node's attributes keyed by node id, and the edges as
// sorted source>target:weight strings, so the check does not depend on the order the file lists
// them in.
const char* const kReadGexf = R"py(
import json, sys
import networkx as nx
g = nx.read_gexf(sys.argv[1])
nodes = {n: d for n, d in g.nodes(data=True)}
print(json.dumps({"directed": g.is_directed(), "nodes": nodes,
                  "edges": sorted(u + ">" + v + ":" + str(d.get("weight")) for u, v, d in g.edges(data=True))}))
)py";

TEST_F(DigExportTest, GexfIsReadByNetworkxWithNodesEdgesAndAttributes) {
    const QString interpreter = python();
    if (interpreter.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        int depth;
        int nodes;
        QStringList edges;
        QString startLabel;
    };
    // At depth 1 S is never listed as a row, so its label is its id. At depth 2 a's page lists it,
    // so the label is its decoded title. Every edge weighs 1.0, even S>a, which S listed twice.
    const Case cases[] = {
        {1, 3, {"S>a:1.0", "S>b:1.0"}, "S"},
        {2,
         4,
         {"S>a:1.0", "S>b:1.0", "a>S:1.0", "a>b:1.0", "a>c:1.0", "b>a:1.0", "b>c:1.0"},
         "The start <3"},
    };
    QTemporaryDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.depth);
        // One file for each depth in the same temporary directory, which is removed with the
        // directory at the end of the test.
        const QString path = dir.filePath(QStringLiteral("dig%1.gexf").arg(k.depth));
        ASSERT_TRUE(
            writeFileAtomically(path, exportDig(dig(k.depth), ExportFormat::Gexf), nullptr));
        QProcess reader;
        reader.start(interpreter, {"-c", QString::fromUtf8(kReadGexf), path});
        // Waits at most 60 seconds for the interpreter.
        ASSERT_TRUE(reader.waitForFinished(60000));
        ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        const QJsonObject graph = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        EXPECT_TRUE(graph["directed"].toBool());
        const QJsonObject nodes = graph["nodes"].toObject();
        EXPECT_EQ(nodes.size(), k.nodes);
        QStringList edges;
        for (const QJsonValue& e : graph["edges"].toArray())
            edges << e.toString();
        EXPECT_EQ(edges, k.edges);
        EXPECT_EQ(nodes["S"]["label"].toString(), k.startLabel);
        if (nodes.contains("c")) {
            // Line breaks survive the attribute; a control character XML cannot hold does not.
            EXPECT_EQ(nodes["c"]["label"].toString(), "Line one\nline\ttwo\uFFFD");
        }

        const QJsonObject b = nodes["b"].toObject();
        EXPECT_EQ(b["label"].toString(), QString::fromUtf8("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"));
        // b's position is 2, its row in dig order, and its level is 1 because S listed it.
        EXPECT_EQ(b["position"], QJsonValue(2));
        // toInteger keeps the full 64-bit value; a double would round 2^53 + 1 down to 2^53.
        EXPECT_EQ(b["view_count"].toInteger(), 9007199254740993);
        EXPECT_EQ(b["seconds"], QJsonValue(245));
        EXPECT_EQ(b["level"], QJsonValue(1));
        EXPECT_EQ(b["found_via"], QJsonValue("S"));
        EXPECT_EQ(b["thumbnail"], QJsonValue("http://img.example/vi/b/default.jpg"));
    }
}

TEST(DigExportCsv, QuotesOnlyFieldsThatNeedIt) {
    const struct {
        QString title;
        QByteArray field;
    } cases[] = {
        {"plain words", "plain words"},
        {"one, two", "\"one, two\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {QString::fromUtf8("\xC3\x9C"
                           "ber \xF0\x9F\x8E\xB5"),
         "\xC3\x9C"
         "ber \xF0\x9F\x8E\xB5"},
        {"", ""},
    };
    // A field is quoted when it holds a comma, a double quote, a line feed or a carriage return,
    // with inner quotes doubled. Characters beyond ASCII alone do not cause quoting, and an empty
    // title stays empty.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.title.toStdString());
        DigTable table;
        table.start = "s";
        DigRow row;
        // The listing is set up directly so only the title varies. Its 1:00 length gives 60
        // seconds and 1 view gives view_count 1 in the expected line.
        row.video = {"v", "//t/v.jpg", "1:00", k.title, "1 view", {}, {}, true};
        row.foundVia = "s";
        row.timesListed = 1;
        row.thumbnail = "http://t/v.jpg";
        table.rows.push_back(row);
        const QByteArray csv = exportDig(table, ExportFormat::Csv);
        // The text after the first CRLF is the data line without the header.
        const QByteArray line = csv.mid(csv.indexOf("\r\n") + 2);
        EXPECT_EQ(line, "1,v," + k.field + ",1:00,60,1 view,1,1,s,1,http://t/v.jpg,,true,default\r\n");
    }
}

TEST(DigExportCsv, FormulaLikeCellsAreGuardedReversiblyAndRawOnRequest) {
    // A title counts as formula-like when its first character is =, +, -, @, tab, carriage return
    // or an apostrophe. An = later in the text, as in a=b, does not count.
    const QString cases[] = {"=HYPERLINK(\"http://evil\")",
                             "+1",
                             "-2",
                             "@SUM(A1)",
                             "\tx",
                             "\rx",
                             "'=already quoted",
                             "'",
                             "plain",
                             "a=b",
                             ""};
    for (const QString& title : cases) {
        SCOPED_TRACE(title.toStdString());
        DigTable table;
        table.start = "s";
        DigRow row;
        // The id repeats the title, and an empty title gets id v instead. No title holds a comma,
        // so the parsing below can skip the id cell at its first comma.
        row.video.id = title.isEmpty() ? QStringLiteral("v") : title;
        row.video.title = title;
        row.foundVia = "s";
        table.rows.push_back(row);
        // The apostrophe is in the list, so a title that already starts with one is guarded again.
        // Taking one leading apostrophe off then always gives the exact title back.
        const bool formula = !title.isEmpty() && QStringLiteral("=+-@\t\r'").contains(title[0]);
        for (const CsvCells mode : {CsvCells::Guarded, CsvCells::Raw}) {
            const QByteArray csv = exportDig(table, ExportFormat::Csv, mode);
            const QByteArray line = csv.mid(csv.indexOf("\r\n") + 2);
            // The title cell, unquoted by the CSV rules.
            QString cell = QString::fromUtf8(line.mid(line.indexOf(',') + 1));
            cell = cell.mid(cell.indexOf(u',') + 1);
            // A quoted cell ends at the first quote followed by a comma, because inner quotes are
            // doubled; the doubling is then undone.
            if (cell.startsWith(u'"')) {
                cell = cell.mid(1, cell.indexOf(QStringLiteral("\","), 1) - 1);
                cell.replace(QStringLiteral("\"\""), QStringLiteral("\""));
            } else {
                cell.truncate(cell.indexOf(u','));
            }
            // Raw mode writes every title unchanged; Guarded mode changes only the formula-like
            // ones.
            const bool guarded = mode == CsvCells::Guarded && formula;
            EXPECT_EQ(cell, guarded ? u'\'' + title : title);
            // One leading ' off gives every guarded cell back exactly.
            if (mode == CsvCells::Guarded && cell.startsWith(u'\'')) {
                EXPECT_EQ(cell.mid(1), title);
            }
        }
    }
}

TEST(DigExportGexf, IdsThatDifferOnlyInCharactersXmlCannotHoldStayApart) {
    const QString interpreter = python();
    if (interpreter.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Four ids hold characters XML cannot carry, and two spell a backslash escape or a bare
    // backslash as plain text. With the start they must give eight distinct nodes and seven edges,
    // one from s to each.
    const QStringList ids = {
        "a\x01", "a\x02", QStringLiteral("a\uFFFE"), QStringLiteral("a\uFFFF"), "a\\u0001",
        "a\\",   "a"};
    DigTable table;
    table.start = "s";
    for (const QString& id : ids) {
        DigRow row;
        row.video.id = id;
        row.video.title = "t";
        row.foundVia = "s";
        table.rows.push_back(row);
        table.edges.push_back({"s", id});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("ids.gexf");
    ASSERT_TRUE(writeFileAtomically(path, exportDig(table, ExportFormat::Gexf), nullptr));
    QProcess reader;
    reader.start(interpreter, {"-c", QString::fromUtf8(kReadGexf), path});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject graph = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(graph["nodes"].toObject().size(), ids.size() + 1);
    EXPECT_EQ(graph["edges"].toArray().size(), ids.size());
}

TEST(DecodeCharacterReferences, NamedDecimalAndHexReferencesAndInvalidOnesStay) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"x&nbsp;y", "x\xC2\xA0y"},
        {"&copy; &eacute; &mdash; &hellip; &euro;",
         "\xC2\xA9 \xC3\xA9 \xE2\x80\x94 \xE2\x80\xA6 \xE2\x82\xAC"},
        {"&#39;&#039;&#x27;&#X27;", "''''"},
        {"&#x1F3B5;", "\xF0\x9F\x8E\xB5"},
        {"&#150;", "\xE2\x80\x93"},
        {"&amp;amp;", "&amp;"},
        {"&amp", "&amp"},
        {"&unknown; &AMP; & ;", "&unknown; &AMP; & ;"},
        {"&#; &#x; &#xZ; &#12a;", "&#; &#x; &#xZ; &#12a;"},
        {"&#0; &#xD800; &#x110000; &#99999999999;", "&#0; &#xD800; &#x110000; &#99999999999;"},
        {"&&lt;", "&<"},
    };
    // References are decoded in one pass, so &amp;amp; becomes &amp;. A reference needs its
    // semicolon and a known, case-sensitive name. A numeric one needs digits only and a non-zero
    // code point outside the surrogates and below 0x110000, else the text stays as written. A bare
    // & in front of a reference is kept, and the reference still decodes.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(decodeCharacterReferences(QString::fromUtf8(k.text)),
                  QString::fromUtf8(k.decoded));
    }
}

TEST(ExportFormat, FromItsNameAndFromTheFileExtension) {
    // Names match in any letter case; an unknown or empty name gives no format. Extensions also
    // match in any case, and any other path falls back to CSV, including a bare json with no
    // extension.
    EXPECT_EQ(exportFormatNamed("csv"), ExportFormat::Csv);
    EXPECT_EQ(exportFormatNamed("JSON"), ExportFormat::Json);
    EXPECT_EQ(exportFormatNamed("Gexf"), ExportFormat::Gexf);
    EXPECT_EQ(exportFormatNamed("gdf"), std::nullopt);
    EXPECT_EQ(exportFormatNamed(""), std::nullopt);
    EXPECT_EQ(exportFormatForPath("/tmp/x.GEXF"), ExportFormat::Gexf);
    EXPECT_EQ(exportFormatForPath("out.json"), ExportFormat::Json);
    EXPECT_EQ(exportFormatForPath("out.csv"), ExportFormat::Csv);
    EXPECT_EQ(exportFormatForPath("out.txt"), ExportFormat::Csv);
    EXPECT_EQ(exportFormatForPath("json"), ExportFormat::Csv);
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and longer content");
    old.close();
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, "new", &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old content is longer than the new, so reading back exactly new shows no tail of it was
    // left.
    EXPECT_EQ(file.readAll(), "new");
    // Listing hidden files too catches dot-named leftovers; only the target may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"list.csv"}));
}

TEST(WriteFileAtomically, FailsWithAReasonAndWritesNothing) {
    QTemporaryDir dir;
    // One path lies in a directory that does not exist, and the other is itself a directory. Each
    // must give a non-empty reason and leave no file behind.
    for (const QString& path : {dir.filePath("missing/list.csv"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(writeFileAtomically(path, "data", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST(WriteFileAtomically, NamesTheSystemsReasonAndKeepsTheReplacedFilesPermissions) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/list.csv"), "data", &error));
    // The reason is the system's own message for a missing directory, in the C library's English
    // wording.
    EXPECT_EQ(error, "No such file or directory");

    const QString path = dir.filePath("shared.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Read-write for the owner and read-only for group and others. Matching it afterwards shows
    // the replacement carries the old file's permissions.
    ASSERT_TRUE(old.setPermissions(permissions));
    ASSERT_TRUE(writeFileAtomically(path, "new", &error)) << error.toStdString();
    // Owner, group and others; the "user" flags depend on who runs the test.
    EXPECT_EQ(QFile(path).permissions() & 0x7077, permissions & 0x7077);
}

}  // namespace
