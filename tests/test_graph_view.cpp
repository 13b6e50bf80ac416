// The graph view: what it draws where, what a click names, panning and zooming, the pictures it
// exports, and layouts that land without holding up the window.
#include "gui/graph_view.h"
#include "support/dig_shapes.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Builds a node whose title is "Title " plus its id, the same form the legend entries in
// placedGraph carry; timesListed defaults to 1 so only the tool tip test has to set it.
GraphNode video(const QString& id, int level, int timesListed = 1) {
    GraphNode n;
    n.id = id;
    n.title = "Title " + id;
    n.level = level;
    n.timesListed = timesListed;
    return n;
}

// S, a and b on fixed spots: S and b in community 0, a in community 1.
DigGraph placedGraph() {
    // S is the start node, and a and b are added under S; the extra a–b edge closes a triangle, so
    // every node has two neighbours.
    DigGraph g(video("S", 0));
    g.addNode(video("a", 1), "S");
    g.addNode(video("b", 1), "S");
    g.addEdge("S", "a");
    g.addEdge("S", "b");
    g.addEdge("a", "b");
    // The analysis is given by hand so that pixel checks never depend on a layout run: by
    // insertion order S sits at (0,0), a at (4,0) and b at (0,4), giving three corners a fixed
    // distance apart.
    GraphAnalysis placed;
    placed.nodeCount = 3;
    placed.x = {0, 4, 0};
    placed.y = {0, 0, 4};
    placed.community = {0, 1, 0};
    placed.pagerank = {0.2, 0.3, 0.5};
    placed.legend = {{0, 2, 2, "Title b"}, {1, 1, 1, "Title a"}};
    // SetUp turns auto layout off before setting this graph, so these positions stay as given
    // instead of being replaced by a computed layout.
    g.apply(placed);
    return g;
}

// communityColour gives RGB without alpha; OR-ing in 0xFF000000 makes the colour opaque, so it
// compares equal to pixels read from an RGB32 grab.
QColor colour(int community) {
    return QColor::fromRgb(QRgb(0xFF000000u | communityColour(community)));
}

class GraphViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // At 400 by 300 the view's centre is (200,150), which the centreOn check relies on; with
        // the legend hidden, the corner pixel at (2,2) shows plain background.
        view.resize(400, 300);
        view.setAutoLayout(false);
        view.setLegendVisible(false);
        view.setGraph(placedGraph());
    }
    // Grabs are converted to RGB32 so that every pixel is opaque and compares directly with
    // colour().
    QImage shot() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Reads the pixel at the node's centre; toPoint rounds the fractional view position to the
    // nearest pixel.
    QColor pixelAt(const QImage& image, const QString& id) {
        return image.pixelColor(view.viewPosition(id).toPoint());
    }
    GraphView view;
};

TEST_F(GraphViewTest, DrawsEachNodeInItsCommunitysColourAtEveryLevelOfDetail) {
    // Fitted: discs; far out: dots of a few pixels.
    for (const double zoom : {0.0, 2.0}) {
        SCOPED_TRACE(zoom);
        // A zoom of 0 skips setZoom and so checks the fitted view that SetUp leaves.
        if (zoom > 0)
            view.setZoom(zoom);
        const QImage image = shot();
        EXPECT_EQ(pixelAt(image, "S"), colour(0));
        EXPECT_EQ(pixelAt(image, "a"), colour(1));
        EXPECT_EQ(pixelAt(image, "b"), colour(0));
        EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    }
}

TEST_F(GraphViewTest, ABigEnoughNodeShowsItsThumbnail) {
    // A solid magenta picture makes the thumbnail easy to tell from any community colour at a's
    // centre.
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QSignalSpy ready(&view, &GraphView::thumbnailReady);
    view.setThumbnail("a", png);
    view.setThumbnail("b", "not a picture");
    // Both thumbnails are waited on through one signal; the check below shows that b's undecodable
    // bytes leave it with no thumbnail, while a gets its picture.
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_TRUE(view.hasThumbnail("a"));
    EXPECT_FALSE(view.hasThumbnail("b"));
    EXPECT_EQ(pixelAt(shot(), "a"), QColor(255, 0, 255));
    // Too small on screen for a picture: the dot again.
    view.setZoom(2);
    EXPECT_EQ(pixelAt(shot(), "a"), colour(1));
}

TEST_F(GraphViewTest, ClicksNameTheNodeUnderThePointer) {
    QSignalSpy clicked(&view, &GraphView::nodeClicked);
    QSignalSpy activated(&view, &GraphView::nodeActivated);
    QSignalSpy menu(&view, &GraphView::nodeMenuRequested);
    const QPoint b = view.viewPosition("b").toPoint();
    // The click lands 3 pixels right of b's centre and 2 above it, so a node's hit area reaches
    // beyond its centre pixel.
    QTest::mouseClick(&view, Qt::LeftButton, {}, b + QPoint(3, -2));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "b");
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.size(), 1) << "empty space names nothing";
    QTest::mouseDClick(&view, Qt::LeftButton, {}, view.viewPosition("a").toPoint());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toString(), "a");

    // The global point is arbitrary: the signal must pass it on unchanged so the menu opens where
    // the event says, not where the node is.
    const QPoint global(700, 500);
    QContextMenuEvent onNode(QContextMenuEvent::Mouse, view.viewPosition("S").toPoint(), global);
    QApplication::sendEvent(&view, &onNode);
    QContextMenuEvent offNode(QContextMenuEvent::Mouse, QPoint(2, 2), global);
    QApplication::sendEvent(&view, &offNode);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0][0].toString(), "S");
    EXPECT_EQ(menu[0][1].toPoint(), global);
}

TEST_F(GraphViewTest, DragPansWheelZoomsAboutThePointerAndFitAllShowsEverything) {
    QSignalSpy clicked(&view, &GraphView::nodeClicked);
    const QPointF before = view.viewPosition("a");
    // The drag starts on a node: it pans all the same and clicks nothing.
    const QPoint from = view.viewPosition("S").toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, from + QPoint(15, 10));
    QTest::mouseMove(&view, from + QPoint(30, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(30, 20));
    EXPECT_EQ(clicked.size(), 0);
    // A drag of (30,20) moves every node by exactly (30,20) on screen, and a press that turns into
    // a drag emits no click.
    EXPECT_EQ(view.viewPosition("a"), before + QPointF(30, 20));

    const double zoom = view.zoom();
    const QPointF at = view.viewPosition("b");
    // A vertical delta of 240 is two steps of 120; each step zooms by 1.25, so the expected zoom
    // is 1.5625 times the old one, with b kept under the pointer.
    QWheelEvent wheel(at, view.mapToGlobal(at), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_NEAR(view.zoom(), zoom * 1.25 * 1.25, 1e-9);
    EXPECT_NEAR(view.viewPosition("b").x(), at.x(), 1e-6);
    EXPECT_NEAR(view.viewPosition("b").y(), at.y(), 1e-6);

    view.centreOn("a");
    // centreOn puts a at the widget's middle, (200,150) for this 400 by 300 view.
    EXPECT_EQ(view.viewPosition("a"), QPointF(200, 150));
    view.setZoom(500);
    EXPECT_FALSE(view.rect().contains(view.viewPosition("b").toPoint()));
    view.fitAll();
    for (const char* id : {"S", "a", "b"})
        EXPECT_TRUE(view.rect().contains(view.viewPosition(id).toPoint())) << id;
}

TEST_F(GraphViewTest, TheToolTipDescribesTheVideo) {
    GraphNode n = video("c", 2, 3);
    n.title = "Rock & <Roll>";
    n.channel = "Some Channel";
    n.length = "4:05";
    n.views = "1,234 views";
    view.addNode(n, "a");
    const QString tip = view.toolTipFor("c");
    // The title is HTML-escaped, level 2 reads as "Level 2", and timesListed 3 reads as "3 times";
    // S, at level 0, is described as the start video.
    for (const char* part :
         {"Rock &amp; &lt;Roll&gt;", "Some Channel", "4:05", "1,234 views", "Level 2", "3 times"})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part << " in " << tip.toStdString();
    EXPECT_TRUE(view.toolTipFor("S").contains("Start video"));
    EXPECT_TRUE(view.toolTipFor("nothing").isEmpty());
}

TEST_F(GraphViewTest, ExportsAPngAndAnSvgThatLoadBack) {
    QTemporaryDir dir;
    QString error;
    const QString png = dir.filePath("graph.png"), svg = dir.filePath("graph.svg");
    ASSERT_TRUE(view.exportPng(png, QSize(640, 480), &error)) << error.toStdString();
    ASSERT_TRUE(view.exportSvg(svg, QSize(640, 480), &error)) << error.toStdString();

    // The SVG is rendered over white at the export size, so both exports are judged by the same
    // pixel counts.
    QImage fromSvg(640, 480, QImage::Format_RGB32);
    fromSvg.fill(Qt::white);
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    {
        QPainter painter(&fromSvg);
        renderer.render(&painter);
    }
    const QImage fromPng(png);
    ASSERT_EQ(fromPng.size(), QSize(640, 480));
    for (const QImage& image : {fromPng.convertToFormat(QImage::Format_RGB32), fromSvg}) {
        int first = 0, second = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Only exact matches with the community colours count, so antialiased edges are
                // left out.
                first += image.pixelColor(x, y) == colour(0);
                second += image.pixelColor(x, y) == colour(1);
            }
        // Two discs of one colour, one of the other.
        EXPECT_GT(first, 200);
        EXPECT_GT(second, 100);
        EXPECT_GT(first, second);
    }
    // Exporting into a folder that does not exist must fail and fill in the error text.
    EXPECT_FALSE(view.exportPng(dir.filePath("missing/graph.png"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(GraphViewLayout, LayoutsRunOffTheGuiThreadAndLand) {
    GraphView view;
    view.resize(400, 300);
    view.setAutoLayout(false);
    // Auto layout is off, so only the explicit relayout below starts a layout on this graph of
    // 2500 nodes.
    view.setGraph(digShapedGraph(2500, 20, 5));
    QSignalSpy finished(&view, &GraphView::layoutFinished);
    view.relayout();
    // The call came back while the layout still works.
    EXPECT_TRUE(view.layoutRunning());
    // Rows keep arriving meanwhile; they find their places when it lands.
    view.addNode(video("late", 4), "v7");
    // The node and edge are added while the layout still runs; once it lands, "late" sits 0.5 from
    // its page v7.
    view.addEdge("v7", "late");
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(view.graph().analysed());
    const int late = view.graph().indexOf("late"), page = view.graph().indexOf("v7");
    EXPECT_NEAR(std::hypot(view.graph().x(late) - view.graph().x(page),
                           view.graph().y(late) - view.graph().y(page)),
                0.5, 1e-9);
    // The first, last and late nodes all end up on screen once the layout lands.
    for (const char* id : {"v0", "v2499", "late"})
        EXPECT_TRUE(view.rect().contains(view.viewPosition(id).toPoint())) << id;
}

TEST(GraphViewLayout, ChangesLayOutByThemselvesAfterAPause) {
    GraphView view;
    view.resize(300, 200);
    QSignalSpy finished(&view, &GraphView::layoutFinished);
    // Auto layout is left on here, so no relayout call is made: adding nodes alone must start a
    // layout.
    view.setGraph(DigGraph(video("S", 0)));
    for (int i = 0; i < 30; ++i) {
        view.addNode(video(QString::number(i), 1), "S");
        view.addEdge("S", QString::number(i));
    }
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(view.graph().analysed());
    int covered = 0;
    for (const CommunityEntry& e : view.graph().legend())
        covered += e.size;
    // S plus the 30 added nodes make 31, so the legend's sizes must place every node in some
    // community.
    EXPECT_EQ(covered, 31);
}

}  // namespace
