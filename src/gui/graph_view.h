#pragma once

#include "results/dig_graph.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <vector>

class QPainter;

// The dig drawn as a network: coloured dots (thumbnails when there is room) sized by how often
// each video was listed, arrows from page to listed video, colour per community. Layout and
// thumbnail decoding run off the GUI thread; painting touches only what is on screen.
class GraphView : public QWidget {
    Q_OBJECT
  public:
    explicit GraphView(QWidget* parent = nullptr);
    ~GraphView() override;

    // A whole graph at once; positions and figures it already holds are kept.
    void setGraph(const DigGraph& graph);
    const DigGraph& graph() const { return graph_; }
    void clear();
    // As a dig runs: a layout follows shortly after the graph stops changing.
    void addNode(const GraphNode& node, const QString& listedBy = {});
    void addRow(const DigRow& row);
    void addEdge(const QString& source, const QString& target);
    // The downloaded picture of a video; decoded and scaled on a worker thread.
    void setThumbnail(const QString& id, const QByteArray& bytes);
    bool hasThumbnail(const QString& id) const;

    // Lays out now instead of after the pause; a running layout is followed by another.
    void relayout();
    bool layoutRunning() const;
    // The figures the graph holds come from a layout of every node and edge it has now.
    bool laidOut() const;
    // Off: only relayout() lays out (tests, and a window that wants to decide).
    void setAutoLayout(bool on);
    void setLegendVisible(bool on);

    void fitAll();
    void centreOn(const QString& id);
    // Pixels per layout unit.
    double zoom() const { return scale_; }
    void setZoom(double pixelsPerUnit);
    // Where a node shows in the widget, and the node under a widget point (empty: none).
    QPointF viewPosition(const QString& id) const;
    QString nodeAt(const QPointF& pos) const;
    QString toolTipFor(const QString& id) const;

    // The whole graph fitted into a picture of this size (the widget's size when empty).
    bool exportPng(const QString& path, QSize size = {}, QString* error = nullptr) const;
    bool exportSvg(const QString& path, QSize size = {}, QString* error = nullptr) const;

  Q_SIGNALS:
    void nodeClicked(const QString& id);
    void nodeActivated(const QString& id);
    void nodeMenuRequested(const QString& id, const QPoint& globalPos);
    void layoutFinished();
    void thumbnailReady(const QString& id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct Frame {
        QPointF centre;  // layout units at the middle of the picture
        double scale = 1;
        QSizeF size;
        QPointF toScreen(double x, double y) const {
            return {(x - centre.x()) * scale + size.width() / 2,
                    (y - centre.y()) * scale + size.height() / 2};
        }
        QPointF toWorld(const QPointF& p) const {
            return {(p.x() - size.width() / 2) / scale + centre.x(),
                    (p.y() - size.height() / 2) / scale + centre.y()};
        }
    };

    void graphChanged();
    void startLayout();
    void layoutDone();
    void refreshGeometry();
    void ensureIndex() const;
    double radius(int index) const;
    int nodeIndexAt(const QPointF& pos) const;
    Frame currentFrame() const;
    Frame fittedFrame(QSizeF size) const;
    void paintGraph(QPainter& painter, const Frame& frame, bool legend) const;
    void paintLegend(QPainter& painter) const;
    const QImage& sprite(int community, int diameter) const;

    DigGraph graph_;
    QPointF centre_;
    double scale_ = 40;
    bool userMoved_ = false;
    bool autoLayout_ = true;
    bool legendVisible_ = true;
    int hovered_ = -1;

    QTimer layoutTimer_;
    QFutureWatcher<GraphAnalysis>* watcher_ = nullptr;
    // setGraph() and clear() start a new generation; a layout of an older one is dropped.
    int generation_ = 0;
    int layoutGeneration_ = 0;
    bool changedSinceLayout_ = false;
    // What the running layout covers, and what the last applied one covered.
    int layoutNodes_ = 0, layoutEdges_ = 0;
    int laidOutNodes_ = -1, laidOutEdges_ = -1;

    // What the size of nodes is measured against: the median edge length.
    double unit_ = 1;
    std::vector<QImage> thumbs_;  // per node; null until decoded
    QHash<QString, QImage> waitingThumbs_;

    // A uniform grid over the layout, rebuilt lazily after positions change.
    mutable bool indexDirty_ = true;
    mutable QRectF bounds_;
    mutable double cell_ = 1;
    mutable int columns_ = 1, rows_ = 1;
    mutable std::vector<int> cellStart_;
    mutable std::vector<int> cellNodes_;
    mutable double maxRadius_ = 0;

    // Reused from frame to frame.
    mutable std::vector<QLineF> lines_;
    mutable std::vector<std::vector<QRect>> points_;
    mutable std::vector<std::vector<QRectF>> discs_;
    mutable std::vector<int> pictured_;
    mutable QPainterPath arrows_;
    mutable QHash<quint64, QImage> sprites_;  // a disc per community and diameter

    QPoint pressPos_;
    QPointF pressCentre_;
    bool pressed_ = false;
    bool panning_ = false;
};
