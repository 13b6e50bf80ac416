// The dig as a graph: building it up as a dig runs, the seeded layout, communities, PageRank, and
// the figures the file exports carry.
#include "results/dig_export.h"
#include "results/dig_graph.h"
#include "support/dig_shapes.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

// Builds a node titled "Title of <id>". Level and timesListed default to 1, so listing counts come
// only from edges unless a test passes more.
GraphNode video(const QString& id, int level = 1, int timesListed = 1) {
    GraphNode n;
    n.id = id;
    n.title = QStringLiteral("Title of ") + id;
    n.level = level;
    n.timesListed = timesListed;
    return n;
}

// Renders edges as source>target in the order the graph stores them.
QStringList edgeNames(const DigGraph& g) {
    QStringList out;
    for (const auto& [s, t] : g.edges())
        out << g.node(s).id + ">" + g.node(t).id;
    return out;
}

double distance(const DigGraph& g, int a, int b) {
    return std::hypot(g.x(a) - g.x(b), g.y(a) - g.y(b));
}

// Two dense groups of `size` joined by one edge; group one is listed more in its first video.
DigGraph twoClusters(int first, int second) {
    DigGraph g(video("c0", 0));
    // Every ordered pair inside a group gets an edge, so a group of n has n(n-1) edges and each
    // member is listed n-1 times within it.
    const auto group = [&g](const QString& prefix, int size) {
        for (int i = 0; i < size; ++i)
            g.addNode(video(prefix + QString::number(i)));
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < size; ++j)
                if (i != j)
                    g.addEdge(prefix + QString::number(i), prefix + QString::number(j));
    };
    group("a", first);
    group("b", second);
    // The single a0>b0 edge makes b0 listed once more than any other b, just as c0>a1 does for a1
    // in group a.
    g.addEdge("a0", "b0");
    g.addEdge("c0", "a1");
    g.addEdge("a2", "c0");
    g.addEdge("a3", "c0");
    return g;
}

TEST(DigGraph, NodesAndEdgesFollowWhatIsAdded) {
    DigGraph g(video("S", 3));
    EXPECT_EQ(g.node(0).level, 0) << "the start is level 0 whatever it is given";
    // addNode returns the node's index: 1 for the first video after the start.
    EXPECT_EQ(g.addNode(video("a"), "S"), 1);
    EXPECT_TRUE(g.addEdge("S", "a"));
    EXPECT_FALSE(g.addEdge("S", "a")) << "each pair once";
    // A listing of a video that is not a node yet waits for it; one from an unknown page does not.
    EXPECT_FALSE(g.addEdge("a", "b"));
    EXPECT_FALSE(g.addEdge("S", "b"));
    EXPECT_FALSE(g.addEdge("nowhere", "a"));
    // Only S>a exists so far. a>b and S>b wait for b, and nowhere>a is dropped because nowhere is
    // no node.
    EXPECT_EQ(g.edgeCount(), 1);
    EXPECT_EQ(g.addNode(video("b", 2), "a"), 2);
    // Adding b brings in the two listings offered before it existed, a>b then S>b, after S>a.
    EXPECT_EQ(edgeNames(g), QStringList({"S>a", "a>b", "S>b"}));
    // The start listed back: the same node, still level 0, with the page's title kept.
    EXPECT_EQ(g.addNode(video("S", 2), "b"), 0);
    EXPECT_TRUE(g.addEdge("b", "S"));
    EXPECT_EQ(g.node(0).level, 0);
    EXPECT_EQ(g.nodeCount(), 3);
    EXPECT_EQ(g.indexOf("b"), 2);
    EXPECT_EQ(g.indexOf("zz"), -1);
    // Listings raise the count a row came with, never lower it.
    EXPECT_EQ(g.node(2).timesListed, 2);
    // Adding a again with 5 raises its count from 1 to 5 and returns a's existing index.
    EXPECT_EQ(g.addNode(video("a", 1, 5)), 1);
    EXPECT_EQ(g.node(1).timesListed, 5);
    // New nodes appear beside the page that listed them.
    EXPECT_NEAR(distance(g, 1, 0), 0.5, 1e-9);
    EXPECT_NEAR(distance(g, 2, 1), 0.5, 1e-9);
}

TEST(DigGraph, FromTableHasTheStartEveryVideoOnceAndEdgesBetweenNodes) {
    DigTable table;
    table.start = "S";
    const auto row = [](const QString& id, const QString& via, int level) {
        DigRow r;
        r.video.id = id;
        r.video.title = id + " &amp; co";
        r.level = level;
        r.foundVia = via;
        r.timesListed = 1;
        return r;
    };
    // The start page lists a twice; b lists the start back and a video that never became a row.
    table.rows = {row("a", "S", 1), row("b", "S", 1), row("a", "S", 1), row("S", "b", 2)};
    table.edges = {{"S", "a"}, {"S", "b"}, {"b", "S"}, {"b", "gone"}, {"b", "a"}};
    // a's two rows give one node, and b>gone is dropped because gone has no row. The start takes
    // the decoded title of the row that lists it and stays level 0.
    const DigGraph g = DigGraph::fromTable(table);
    EXPECT_EQ(g.nodeCount(), 3);
    EXPECT_EQ(edgeNames(g), QStringList({"S>a", "S>b", "b>S", "b>a"}));
    EXPECT_EQ(g.node(0).level, 0);
    EXPECT_EQ(g.node(0).title, "S & co");
    EXPECT_EQ(g.node(1).title, "a & co");
    // Each of a's rows says 1, yet the node ends at 2.
    EXPECT_EQ(g.node(1).timesListed, 2);
}

TEST(DigGraph, TheSameSeedGivesTheSameLayout) {
    // Small graphs lay out directly, large ones on a grid: both must repeat exactly.
    for (const int size : {150, 2200}) {
        SCOPED_TRACE(size);
        const DigGraph g = digShapedGraph(size, 20, 5);
        ASSERT_EQ(g.nodeCount(), size);
        GraphLayoutOptions options;
        options.seed = 7;
        // The large graph gets an explicit 60 iterations; the small one passes 0.
        options.iterations = size > 1000 ? 60 : 0;
        const GraphAnalysis one = g.analyse(options);
        // For one seed, analyseLater's result must equal analyse in positions, communities and
        // PageRank; another seed must change the x positions.
        const GraphAnalysis two = g.analyseLater(options).result();
        ASSERT_TRUE(one.error.isEmpty()) << one.error.toStdString();
        EXPECT_EQ(one.x, two.x);
        EXPECT_EQ(one.y, two.y);
        EXPECT_EQ(one.community, two.community);
        EXPECT_EQ(one.pagerank, two.pagerank);
        options.seed = 8;
        EXPECT_NE(g.analyse(options).x, one.x);
        EXPECT_TRUE(
            std::all_of(one.x.begin(), one.x.end(), [](double v) { return std::isfinite(v); }));
    }
}

TEST(DigGraph, ALaterLayoutStartsFromThePreviousPositions) {
    DigGraph g = digShapedGraph(300, 20, 5);
    g.apply(g.analyse());
    // The settled copy is the reference for how far later layouts move the first 300 nodes.
    const DigGraph before = g;
    // Nodes that come in while a layout runs sit beside their pages once it lands.
    const GraphAnalysis running = g.analyse({.seed = 3});
    for (int i = 0; i < 10; ++i) {
        // The pages are nodes 0, 7, 14 … 63, so new3 sits beside node 21.
        const QString page = g.node(i * 7).id;
        g.addNode(video(QStringLiteral("new%1").arg(i), 3), page);
        g.addEdge(page, QStringLiteral("new%1").arg(i));
    }
    // An analysis made before the new nodes came still places each one 0.5 from its page and gives
    // it the page's community.
    g.apply(running);
    EXPECT_NEAR(distance(g, g.indexOf("new3"), 21), 0.5, 1e-9);
    EXPECT_EQ(g.community(g.indexOf("new3")), g.community(21));

    // Average distance the first 300 nodes move from their settled positions.
    const auto meanShift = [&before](const GraphAnalysis& a) {
        double sum = 0;
        for (int i = 0; i < before.nodeCount(); ++i)
            sum += std::hypot(a.x[std::size_t(i)] - before.x(i), a.y[std::size_t(i)] - before.y(i));
        return sum / before.nodeCount();
    };
    g.apply(before.analyse());  // back to the settled picture, new nodes beside their pages
    const double settled = meanShift(g.analyse({.seed = 5, .fromCurrentPositions = true}));
    const double afresh = meanShift(g.analyse({.seed = 5}));
    // Starting from current positions must move nodes less than a fifth as far, on average, as a
    // fresh layout with the same seed.
    EXPECT_LT(settled * 5, afresh) << "settled " << settled << ", afresh " << afresh;
}

TEST(DigGraph, TwoDenseGroupsJoinedByOneEdgeAreTwoCommunities) {
    const struct { int first, second; } cases[] = {{8, 8}, {10, 6}, {5, 12}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.first << "+" << k.second);
        DigGraph g = twoClusters(k.first, k.second);
        g.apply(g.analyse());
        ASSERT_TRUE(g.analysed());
        QSet<int> a, b;
        for (int i = 0; i < k.first; ++i)
            a << g.community(g.indexOf(QStringLiteral("a%1").arg(i)));
        for (int i = 0; i < k.second; ++i)
            b << g.community(g.indexOf(QStringLiteral("b%1").arg(i)));
        ASSERT_EQ(a.size(), 1);
        ASSERT_EQ(b.size(), 1);
        EXPECT_NE(*a.begin(), *b.begin());
        EXPECT_EQ(g.community(0), *a.begin()) << "the start hangs on group a";
        // The legend: largest first, named after the most listed video of each.
        ASSERT_EQ(g.legend().size(), 2u);
        // c0 joins group a's community, which therefore has first + 1 members: 9 against 8, 11
        // against 6, 6 against 12.
        const int sizeA = k.first + 1, sizeB = k.second;
        const bool aFirst = sizeA >= sizeB;
        EXPECT_EQ(g.legend()[0].size, std::max(sizeA, sizeB));
        EXPECT_EQ(g.legend()[1].size, std::min(sizeA, sizeB));
        // Communities are numbered by size, largest as 0; in the 5+12 case that is group b.
        EXPECT_EQ(g.legend()[0].community, 0);
        EXPECT_EQ(*a.begin(), aFirst ? 0 : 1);
        // a0 is listed by every a, and by nothing else more often than the others.
        EXPECT_EQ(g.legend()[aFirst ? 0 : 1].title, "Title of a1");
        // a1 is listed by the other a videos and by c0, first times in all. b0 is listed by the
        // other b videos and by a0, second times. Every other group member is listed once less.
        EXPECT_EQ(g.legend()[aFirst ? 1 : 0].title, "Title of b0");
    }
}

TEST(DigGraph, PageRankOfAStarRanksTheListedCentreHighestAndLeavesAlike) {
    DigGraph g(video("centre", 0));
    for (int i = 0; i < 6; ++i) {
        g.addNode(video(QStringLiteral("leaf%1").arg(i)));
        // Each leaf lists the centre and nothing lists a leaf, so the centre gathers from six
        // pages while the leaves stay alike.
        g.addEdge(QStringLiteral("leaf%1").arg(i), "centre");
    }
    g.apply(g.analyse());
    double sum = g.pagerank(0);
    for (int i = 1; i < g.nodeCount(); ++i) {
        EXPECT_GT(g.pagerank(0), 2 * g.pagerank(i));
        EXPECT_NEAR(g.pagerank(i), g.pagerank(1), 1e-12);
        sum += g.pagerank(i);
    }
    // The seven scores sum to 1.
    EXPECT_NEAR(sum, 1.0, 1e-9);
}

TEST(DigGraph, AGraphWithoutEdgesOrNodesIsAnalysedToo) {
    // An empty graph still gives an analysis, with zero nodes.
    EXPECT_EQ(DigGraph().analyse().nodeCount, 0);
    DigGraph g(video("S", 0));
    g.addNode(video("lonely"));
    g.apply(g.analyse());
    EXPECT_EQ(g.legend().size(), 2u);
    // Two nodes without an edge fall into separate communities, with one legend entry each.
    EXPECT_NE(g.community(0), g.community(1));
}

TEST(CommunityColour, FirstCommunitiesAreDistinctAndNoneIsGrey) {
    QSet<quint32> colours;
    for (int c = 0; c < 16; ++c)
        colours << communityColour(c);
    // The first 16 communities get 16 different colours, and -1 gets a colour none of them uses.
    EXPECT_EQ(colours.size(), 16);
    EXPECT_FALSE(colours.contains(communityColour(-1)));
    EXPECT_EQ(communityColour(-1), 0x9E9E9Eu);
}

// ---- exports ----

DigTable analysedTable() {
    DigTable table;
    table.start = "S";
    table.depth = 2;
    const auto row = [](const QString& id, const QString& via) {
        DigRow r;
        r.video.id = id;
        r.video.title = "T " + id;
        r.video.thumb = "//i/" + id + ".jpg";
        r.foundVia = via;
        r.timesListed = 1;
        return r;
    };
    // Three rows under S, with a and b listing each other. The graph is analysed and applied, and
    // its figures become table.graph, keyed by video id.
    table.rows = {row("a", "S"), row("b", "S"), row("c", "a")};
    table.edges = {{"S", "a"}, {"S", "b"}, {"a", "c"}, {"a", "b"}, {"b", "a"}};
    DigGraph g = DigGraph::fromTable(table);
    g.apply(g.analyse());
    table.graph = g.figures();
    return table;
}

TEST(DigGraphExport, CsvAndJsonCarryCommunityAndPagerankOnlyOnceAnalysed) {
    const DigTable table = analysedTable();
    const QList<QByteArray> lines = exportDig(table, ExportFormat::Csv).split('\n');
    // Splitting at line feeds leaves each line its carriage return. The header gains community and
    // pagerank after source only when figures are present.
    EXPECT_TRUE(lines[0].endsWith(",source,community,pagerank\r"));
    // lines[2] is the second data row, b. Fields 14 and 15 follow the fourteen usual columns, and
    // no field here holds a comma, so a plain split finds them.
    const QList<QByteArray> b = lines[2].trimmed().split(',');
    ASSERT_EQ(b[1], "b");
    EXPECT_EQ(b[14].toInt(), table.graph["b"].community);
    EXPECT_NEAR(b[15].toDouble(), table.graph["b"].pagerank, 1e-7);
    EXPECT_GT(table.graph["b"].pagerank, 0);

    const QJsonObject root = QJsonDocument::fromJson(exportDig(table, ExportFormat::Json)).object();
    const QJsonObject c = root["rows"].toArray()[2].toObject();
    EXPECT_EQ(c["community"].toInt(), table.graph["c"].community);
    EXPECT_NEAR(c["pagerank"].toDouble(), table.graph["c"].pagerank, 1e-7);

    DigTable plain = table;
    // Clearing the figures removes both columns from CSV and JSON alike.
    plain.graph.clear();
    EXPECT_TRUE(exportDig(plain, ExportFormat::Csv).startsWith("position,"));
    EXPECT_FALSE(exportDig(plain, ExportFormat::Csv).contains("community"));
    EXPECT_FALSE(exportDig(plain, ExportFormat::Json).contains("pagerank"));
}

// Looks in /usr/bin before searching PATH; an empty result skips the GEXF test.
QString python() {
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin"});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Exit code 3 means networkx could not be imported, which the test turns into a skip. Otherwise
// the script prints each node's attributes keyed by id.
const char* const kReadViz = R"py(
import json, sys
try:
    import networkx as nx
except ImportError:
    sys.exit(3)
g = nx.read_gexf(sys.argv[1])
print(json.dumps({n: d for n, d in g.nodes(data=True)}))
)py";

TEST(DigGraphExport, GexfPositionsAndColoursAreReadBackByNetworkx) {
    const QString interpreter = python();
    if (interpreter.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const DigTable table = analysedTable();
    QTemporaryDir dir;
    const QString path = dir.filePath("graph.gexf");
    ASSERT_TRUE(writeFileAtomically(path, exportDig(table, ExportFormat::Gexf), nullptr));
    QProcess reader;
    reader.start(interpreter, {"-c", QString::fromUtf8(kReadViz), path});
    ASSERT_TRUE(reader.waitForFinished(60000));
    if (reader.exitCode() == 3)
        GTEST_SKIP() << "networkx is not installed";
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject nodes = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    // QJsonObject sorts keys with uppercase first, so S leads. The start is a node though it has
    // no row.
    ASSERT_EQ(nodes.keys(), QStringList({"S", "a", "b", "c"}));
    for (const QString& id : nodes.keys()) {
        SCOPED_TRACE(id.toStdString());
        const DigNodeFigures& f = table.graph[id];
        const QJsonObject node = nodes[id].toObject();
        const QJsonObject viz = node["viz"].toObject();
        // The tolerance grows with the coordinate, so it checks relative precision of the written
        // position.
        EXPECT_NEAR(viz["position"]["x"].toDouble(), f.x, 1e-6 * (1 + std::fabs(f.x)));
        EXPECT_NEAR(viz["position"]["y"].toDouble(), f.y, 1e-6 * (1 + std::fabs(f.y)));
        // Packs the r, g and b channels as 0xRRGGBB to compare with communityColour.
        const quint32 colour = quint32(viz["color"]["r"].toInt()) << 16 |
                               quint32(viz["color"]["g"].toInt()) << 8 |
                               quint32(viz["color"]["b"].toInt());
        EXPECT_EQ(colour, communityColour(f.community));
        EXPECT_EQ(node["community"].toInt(), f.community);
        EXPECT_NEAR(node["pagerank"].toDouble(), f.pagerank, 1e-7);
    }
}

}  // namespace
