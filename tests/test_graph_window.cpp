// The graph window beside the main one: it shows the dig's nodes as they come, a node and its
// row follow each other, a node acts as its row does, and it exports the picture.
#include "support/window_fixture.h"

#include "app/graph_window.h"
#include "gui/graph_view.h"
#include "gui/result_list_view.h"
#include "gui/result_model.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixture for the graph window: SetUp scripts a small related-videos site and opens the main
// window, and the helpers read the graph view back as id sets and the list selection as an id.
class GraphWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        // start -> a1 a2 a3; a1 -> b1 a2; a2 -> b2.
        site.setRelated("start", {"a1", "a2", "a3"});
        site.setRelated("a1", {"b1", "a2"});
        site.setRelated("a2", {"b2"});
        // c1 is three steps from start, so a depth-2 dig from start stops before it, while a dig
        // from a1 reaches it.
        site.setRelated("b1", {"c1"});
        open();
    }
    // Triggers the same action a user does; the opened-before case calls it twice, so it must also
    // work when the window already exists.
    GraphWindow& showGraph() {
        form->ShowGraph1->trigger();
        EXPECT_NE(form->graphWindow, nullptr);
        return *form->graphWindow;
    }
    GraphView& view() { return *form->graphWindow->view(); }
    // Nodes are compared as a set of ids because their order in the graph is not part of what the
    // tests check.
    QSet<QString> nodeIds() {
        QSet<QString> ids;
        for (int i = 0; i < view().graph().nodeCount(); ++i)
            ids << view().graph().node(i).id;
        return ids;
    }
    // The graph keeps edges as pairs of node indexes; these are turned into id pairs.
    QSet<std::pair<QString, QString>> edgeIds() {
        QSet<std::pair<QString, QString>> edges;
        for (const auto& [s, t] : view().graph().edges())
            edges.insert({view().graph().node(s).id, view().graph().node(t).id});
        return edges;
    }
    // Waits out the layouts the view starts by itself, then keeps it still.
    void settle() {
        QTRY_VERIFY_WITH_TIMEOUT(view().laidOut(), 10000);
        view().setAutoLayout(false);
    }
    QString selectedId() const {
        const int row = form->selectedRow();
        // A negative row means nothing is selected, which gives the empty id the click test
        // expects for start.
        return row < 0 ? QString() : form->lv1Items->row(row).video.id;
    }

    // Holds the exported pictures and saved lists; it is removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(GraphWindowTest, ShowsTheDigsNodesAndEdgesOpenedBeforeOrAfterTheDig) {
    const QSet<QString> nodes = {"start", "a1", "a2", "a3", "b1", "b2"};
    const QSet<std::pair<QString, QString>> edges = {{"start", "a1"}, {"start", "a2"},
                                                     {"start", "a3"}, {"a1", "b1"},
                                                     {"a1", "a2"},    {"a2", "b2"}};
    // The same checks run with the window opened before the dig, so it follows nodes as they
    // arrive, and after it, so it is built from the finished result.
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "opened before" : "opened after");
        if (before)
            showGraph();
        dig("start", 2);
        GraphWindow& graph = showGraph();
        EXPECT_TRUE(graph.isVisible());
        EXPECT_TRUE(graph.isWindow());
        EXPECT_EQ(nodeIds(), nodes);
        EXPECT_EQ(edgeIds(), edges);
        // a2 is listed twice: under start and under a1.
        EXPECT_EQ(view().graph().node(view().graph().indexOf("a2")).timesListed, 2);
        graph.close();
    }
    // The next dig replaces the picture.
    dig("a1", 1);
    // A depth-1 dig from a1 lists b1 and a2 only, and no node from the first dig is kept.
    EXPECT_EQ(nodeIds(), QSet<QString>({"a1", "b1", "a2"}));
}

TEST_F(GraphWindowTest, TheMainWindowsLayoutStaysAsItIs) {
    dig("start", 2);
    const QRect list = form->lv1->geometry();
    const QSize size = form->size();
    showGraph();
    EXPECT_NE(form->graphWindow->window(), form->window());
    EXPECT_EQ(form->lv1->geometry(), list);
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(form->ShowGraph1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
}

TEST_F(GraphWindowTest, AClickOnANodeSelectsItsRowAndASelectedRowCentresItsNode) {
    dig("start", 2);
    showGraph();
    settle();
    // Fitting the whole graph into the view makes each node's click point land inside the widget.
    view().fitAll();
    for (const QString id : {"b2", "a1", "start"}) {
        SCOPED_TRACE(id.toStdString());
        QTest::mouseClick(&view(), Qt::LeftButton, {}, view().viewPosition(id).toPoint());
        // The start video has no row: nothing stays selected.
        EXPECT_EQ(selectedId(), id == "start" ? QString() : id);
    }

    const QPointF middle(view().width() / 2.0, view().height() / 2.0);
    for (const QString id : {"b1", "a3"}) {
        SCOPED_TRACE(id.toStdString());
        // Selecting a row must move the view so that its node sits within a pixel of the view's
        // middle.
        const int row = listedIds().indexOf(id);
        form->lv1->selectRow(row);
        const QPointF at = view().viewPosition(id);
        EXPECT_NEAR(at.x(), middle.x(), 1.0);
        EXPECT_NEAR(at.y(), middle.y(), 1.0);
    }
}

TEST_F(GraphWindowTest, DoubleClickWatchesAndTheNodesMenuWatchesOrDigsAsOnTheRow) {
    dig("start", 2);
    GraphWindow& graph = showGraph();
    settle();
    // A double click on b1 opens its watch address and also selects its row.
    QTest::mouseDClick(&view(), Qt::LeftButton, {}, view().viewPosition("b1").toPoint());
    EXPECT_EQ(platform.opened, QStringList({config().vendorWatchAddress("b1")}));
    EXPECT_EQ(selectedId(), "b1");

    // Emits the view's signal directly instead of simulating a right click; the menu opens near
    // the window's corner.
    Q_EMIT view().nodeMenuRequested("a3", graph.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(graph.nodeMenu->isVisible());
    graph.watchAction->trigger();
    graph.nodeMenu->hide();
    // value(1) is the second opened address, or an empty string if only one was opened, so a
    // missing open fails the check rather than crashing.
    EXPECT_EQ(platform.opened.value(1), config().vendorWatchAddress("a3"));

    Q_EMIT view().nodeMenuRequested("a1", graph.mapToGlobal(QPoint(10, 10)));
    graph.digAction->trigger();
    graph.nodeMenu->hide();
    EXPECT_EQ(form->edt1->currentText(), watchAddress("a1"));
    // At the depth the window shows, 2.
    EXPECT_EQ(listedIds(), QStringList({"b1", "a2", "b2", "c1"}));
    EXPECT_EQ(nodeIds(), QSet<QString>({"a1", "b1", "a2", "b2", "c1"}));
    EXPECT_TRUE(platform.messages.isEmpty());
}

// The file name's extension picks the format, also in capitals; a name without one falls back to
// the chosen filter, where 0 is PNG and 1 is SVG, and graph.png stays PNG even with the SVG
// filter.
TEST_F(GraphWindowTest, ExportsAPngOrAnSvgByTheNameElseByTheFilter) {
    dig("start", 2);
    GraphWindow& graph = showGraph();
    settle();
    const struct {
        const char* name;
        int filter;
        bool svg;
    } cases[] = {
        {"graph.png", 0, false}, {"graph.svg", 0, true}, {"graph.SVG", 0, true},
        {"graph.png", 1, false}, {"picture", 1, true},   {"picture", 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " filter " + std::to_string(k.filter));
        const QString path = dir.filePath(k.name);
        // Removes any file an earlier case wrote under this name, so that file cannot pass this
        // case's checks.
        QFile::remove(path);
        platform.saveAnswer = path;
        platform.saveFilterAnswer = k.filter;
        graph.exportPictureAction->trigger();
        EXPECT_EQ(platform.saveDialogs.last(), "Export Picture");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(64);
        if (k.svg) {
            EXPECT_TRUE(head.contains("<?xml")) << head.toStdString();
            QSvgRenderer svg(path);
            EXPECT_TRUE(svg.isValid());
        } else {
            EXPECT_TRUE(head.startsWith("\x89PNG"));
            const QImage png(path, "PNG");
            ASSERT_FALSE(png.isNull());
            // Not blank: the nodes are drawn in their communities' colours.
            QSet<QRgb> colours;
            // Samples every fourth pixel; more than three colours means more than a plain
            // background was drawn.
            for (int y = 0; y < png.height(); y += 4)
                for (int x = 0; x < png.width(); x += 4)
                    colours << png.pixel(x, y);
            EXPECT_GT(colours.size(), 3);
        }
    }
    EXPECT_EQ(platform.saveFilters, QStringList({"PNG picture (*.png)", "SVG drawing (*.svg)"}));
    EXPECT_TRUE(platform.messages.isEmpty());

    // Cancelled: nothing is written.
    platform.saveAnswer.clear();
    graph.exportPictureAction->trigger();
    EXPECT_TRUE(platform.messages.isEmpty());
}

TEST_F(GraphWindowTest, SaveListAsCarriesTheFiguresTheGraphShows) {
    dig("start", 2);
    const auto save = [&](const QString& name) {
        platform.saveAnswer = dir.filePath(name);
        form->SaveListAs1->trigger();
        QFile file(platform.saveAnswer);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object().value("rows").toArray();
    };
    // Without the graph window the list is analysed for the file.
    const QJsonArray alone = save("alone.json");
    // Five rows: a1, a2, a3, b1 and b2; start has no row.
    ASSERT_EQ(alone.size(), 5);
    for (const QJsonValue& row : alone) {
        EXPECT_GE(row["community"].toInt(-1), 0);
        EXPECT_GT(row["pagerank"].toDouble(), 0);
    }

    showGraph();
    settle();
    const QJsonArray shown = save("shown.json");
    ASSERT_EQ(shown.size(), 5);
    for (const QJsonValue& row : shown) {
        const int node = view().graph().indexOf(row["id"].toString());
        ASSERT_GE(node, 0);
        EXPECT_EQ(row["community"].toInt(-1), view().graph().community(node));
        // The tolerance allows for rounding when the value is written to JSON and read back.
        EXPECT_NEAR(row["pagerank"].toDouble(), view().graph().pagerank(node), 1e-7);
    }
}

}  // namespace
