/*
 * Draws a DigGraph that the widget keeps as its own copy, and lays it out in the background
 * through analyseLater and a QFutureWatcher. Edits to the graph go through graphChanged, which
 * marks the spatial index stale and starts a single-shot timer that leads to startLayout.
 * layoutDone applies a result only if generation_ has not moved since that run began. ensureIndex
 * lazily buckets nodes into a grid, and both nodeIndexAt (hits) and paintGraph (culling) search
 * that grid. paintGraph draws to the screen and also to the PNG and SVG exports, which use a
 * fitted frame. Thumbnails are decoded on the pool and stored by node index, or parked by id until
 * their node arrives.
 */
#include "gui/graph_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QToolTip>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// The timer is not restarted while it is active, so a burst of changes gets one layout at most 400
// ms after its first change, not after its last.
constexpr int kLayoutPauseMs = 400;
// Used with KeepAspectRatio, so a 1280×720 frame becomes 48×27.
constexpr QSize kThumbnailSize(48, 36);
// Below this radius on screen a node is a dot; from this one up it shows its thumbnail.
constexpr double kDotRadius = 3;
// Measured in screen pixels. A node of radius 3 up to just under 10 is a plain disc; from 10 up it
// is a picture, but only if its thumbnail has arrived.
constexpr double kPictureRadius = 10;
// Antialiasing costs more than it shows on a screen full of small discs.
constexpr int kMaxSprite = 48;
// Antialiasing is on only while fewer than 600 edges survive the view culling in paintGraph.
constexpr std::size_t kSmoothLines = 600;
// Arrowheads are drawn only when at most this many edges are visible and a median edge spans at
// least 30 pixels.
constexpr std::size_t kArrowEdges = 600;

// Runs on the thread pool. Undecodable bytes give a null image, and setThumbnail drops it.
QImage decodeThumbnail(const QByteArray& bytes) {
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return {};
    // A 16-bit copy keeps thousands of them small; they are never shown large.
    return image.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB16);
}

// OR-ing the alpha byte makes every community colour fully opaque, whatever communityColour
// returns in its top byte.
QColor colourOf(int community) {
    return QColor::fromRgb(QRgb(0xFF000000u | communityColour(community)));
}

}  // namespace

// Mouse tracking lets hover work with no button held. The opaque-paint flag holds because
// paintGraph fills the whole area white. The watcher is parented to the widget, so it goes with
// it.
GraphView::GraphView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(120, 90);
    setAttribute(Qt::WA_OpaquePaintEvent);
    layoutTimer_.setSingleShot(true);
    layoutTimer_.setInterval(kLayoutPauseMs);
    connect(&layoutTimer_, &QTimer::timeout, this, &GraphView::startLayout);
    watcher_ = new QFutureWatcher<GraphAnalysis>(this);
    connect(watcher_, &QFutureWatcher<GraphAnalysis>::finished, this, &GraphView::layoutDone);
}

// A running layout works on its own copy of the graph and finishes on the pool unobserved.
GraphView::~GraphView() = default;

// Bumping generation_ makes layoutDone discard a run begun on the previous graph. An already
// analysed graph counts as laid out; otherwise -1 keeps laidOut() false until a layout lands.
// refreshGeometry must run before fitAll, because the fit reads unit_, bounds_ and maxRadius_.
void GraphView::setGraph(const DigGraph& graph) {
    graph_ = graph;
    ++generation_;
    laidOutNodes_ = graph_.analysed() ? graph_.nodeCount() : -1;
    laidOutEdges_ = graph_.analysed() ? graph_.edgeCount() : -1;
    thumbs_.assign(std::size_t(graph_.nodeCount()), QImage());
    hovered_ = -1;
    userMoved_ = false;
    refreshGeometry();
    graphChanged();
    fitAll();
}

// setGraph keeps parked thumbnails, so only a full clear drops them.
void GraphView::clear() {
    setGraph(DigGraph());
    waitingThumbs_.clear();
}

void GraphView::addNode(const GraphNode& node, const QString& listedBy) {
    graph_.addNode(node, listedBy);
    graphChanged();
}

void GraphView::addRow(const DigRow& row) {
    graph_.addRow(row);
    graphChanged();
}

// graph_.addEdge returns false for an edge it did not add, and then no layout or repaint is
// scheduled.
void GraphView::addEdge(const QString& source, const QString& target) {
    if (graph_.addEdge(source, target))
        graphChanged();
}

// Nodes appended since the last call sit at indexes past the old thumbs_ size, so only those look
// for a parked thumbnail. The loop stops as soon as nothing is parked. While a layout runs, no
// timer starts here; layoutDone sees changedSinceLayout_ and schedules the next one.
void GraphView::graphChanged() {
    const std::size_t before = thumbs_.size();
    thumbs_.resize(std::size_t(graph_.nodeCount()));
    for (std::size_t i = before; i < thumbs_.size() && !waitingThumbs_.isEmpty(); ++i)
        thumbs_[i] = waitingThumbs_.take(graph_.node(int(i)).id);
    indexDirty_ = true;
    changedSinceLayout_ = true;
    if (autoLayout_ && !layoutTimer_.isActive() && !watcher_->isRunning())
        layoutTimer_.start();
    update();
}

// The node index is looked up when decoding finishes, not when the bytes arrive, so it follows
// nodes added in between. The continuation runs in the widget's context. An id not yet in the
// graph is parked and picked up by graphChanged. thumbnailReady fires only once the image is
// stored against a node.
void GraphView::setThumbnail(const QString& id, const QByteArray& bytes) {
    QtConcurrent::run(decodeThumbnail, bytes).then(this, [this, id](const QImage& image) {
        if (image.isNull())
            return;
        const int index = graph_.indexOf(id);
        if (index < 0) {
            waitingThumbs_.insert(id, image);
            return;
        }
        thumbs_[std::size_t(index)] = image;
        Q_EMIT thumbnailReady(id);
        update();
    });
}

// Parked images and unknown ids both give false.
bool GraphView::hasThumbnail(const QString& id) const {
    const int index = graph_.indexOf(id);
    return index >= 0 && !thumbs_[std::size_t(index)].isNull();
}

// Stopping the timer keeps a queued timeout from starting a second run. If a layout is already
// running, startLayout only notes the change for later.
void GraphView::relayout() {
    layoutTimer_.stop();
    startLayout();
}

bool GraphView::layoutRunning() const {
    return watcher_->isRunning();
}

// Example: a layout of 50 nodes finishes, then addNode makes 51. laidOutNodes_ stays 50, so this
// is false until the next run is applied.
bool GraphView::laidOut() const {
    return !watcher_->isRunning() && graph_.analysed() && laidOutNodes_ == graph_.nodeCount() &&
           laidOutEdges_ == graph_.edgeCount();
}

// A run already in progress still finishes and is applied, but layoutDone will not schedule
// another while this is off.
void GraphView::setAutoLayout(bool on) {
    autoLayout_ = on;
    if (!on)
        layoutTimer_.stop();
}

void GraphView::setLegendVisible(bool on) {
    legendVisible_ = on;
    update();
}

// The generation and counts are recorded at the start, and they become the laid-out counts only if
// layoutDone accepts the result. An analysed graph continues from its current positions instead of
// starting over.
void GraphView::startLayout() {
    if (watcher_->isRunning()) {
        changedSinceLayout_ = true;
        return;
    }
    if (graph_.nodeCount() == 0)
        return;
    GraphLayoutOptions options;
    options.fromCurrentPositions = graph_.analysed();
    layoutGeneration_ = generation_;
    layoutNodes_ = graph_.nodeCount();
    layoutEdges_ = graph_.edgeCount();
    changedSinceLayout_ = false;
    watcher_->setFuture(graph_.analyseLater(options));
}

// layoutFinished is emitted even when the result is dropped, for a stale generation or an error.
// The view refits only if the user has not panned, zoomed or centred since the last fit.
void GraphView::layoutDone() {
    const GraphAnalysis analysis = watcher_->result();
    if (layoutGeneration_ == generation_ && analysis.error.isEmpty()) {
        graph_.apply(analysis);
        laidOutNodes_ = layoutNodes_;
        laidOutEdges_ = layoutEdges_;
        refreshGeometry();
        if (!userMoved_)
            fitAll();
        update();
    }
    Q_EMIT layoutFinished();
    if (changedSinceLayout_ && autoLayout_)
        layoutTimer_.start();
}

// unit_ is the median edge length, sampled from at most about 2000 edges: 10,000 edges give step 5
// and 2000 samples. Zero-length edges are skipped. With no usable edge, unit_ is 1. nth_element
// picks the upper middle value without a full sort.
void GraphView::refreshGeometry() {
    // Node sizes follow the layout's own scale, whatever algorithm made it.
    const auto& edges = graph_.edges();
    std::vector<double> lengths;
    const std::size_t step = std::max<std::size_t>(1, edges.size() / 2000);
    lengths.reserve(edges.size() / step + 1);
    for (std::size_t e = 0; e < edges.size(); e += step) {
        const double d = std::hypot(graph_.x(edges[e].first) - graph_.x(edges[e].second),
                                    graph_.y(edges[e].first) - graph_.y(edges[e].second));
        if (d > 0)
            lengths.push_back(d);
    }
    if (!lengths.empty()) {
        std::nth_element(lengths.begin(), lengths.begin() + std::ptrdiff_t(lengths.size() / 2),
                         lengths.end());
        unit_ = lengths[lengths.size() / 2];
    } else {
        unit_ = 1;
    }
    indexDirty_ = true;
}

// The radius grows with the log of how often a node was listed. Once listed gives 0.16 units; 4
// times gives 0.16 × 2 = 0.32. The 0.55 cap is reached from 30 listings. A count of zero or less
// is treated as one.
double GraphView::radius(int index) const {
    const int listed = std::max(1, graph_.node(index).timesListed);
    return unit_ * std::min(0.55, 0.16 * (1 + 0.5 * std::log2(double(listed))));
}

// Builds a counting-sort grid: the nodes of cell c are cellNodes_[cellStart_[c]] up to
// cellStart_[c+1]. Cells are row-major, columns_ wide. Example: 100 nodes spread over a 1000 × 500
// box give a cell of √(500000 × 2 / 100) = 100, so 11 columns and 6 rows. An empty graph leaves
// one empty cell and an empty bounds_.
void GraphView::ensureIndex() const {
    if (!indexDirty_)
        return;
    indexDirty_ = false;
    const int n = graph_.nodeCount();
    cellStart_.assign(2, 0);
    cellNodes_.clear();
    columns_ = rows_ = 1;
    maxRadius_ = 0;
    if (n == 0) {
        bounds_ = QRectF();
        return;
    }
    double left = graph_.x(0), right = left, top = graph_.y(0), bottom = top;
    for (int i = 0; i < n; ++i) {
        left = std::min(left, graph_.x(i));
        right = std::max(right, graph_.x(i));
        top = std::min(top, graph_.y(i));
        bottom = std::max(bottom, graph_.y(i));
        maxRadius_ = std::max(maxRadius_, radius(i));
    }
    bounds_ = QRectF(QPointF(left, top), QPointF(right, bottom));
    // About two nodes per cell on average, never a cell much smaller than a node.
    const double area = std::max(bounds_.width() * bounds_.height(), 1e-12);
    cell_ = std::max({std::sqrt(area * 2 / n), maxRadius_ * 2, 1e-9});
    columns_ = std::max(1, int(bounds_.width() / cell_) + 1);
    rows_ = std::max(1, int(bounds_.height() / cell_) + 1);
    cellStart_.assign(std::size_t(columns_) * std::size_t(rows_) + 1, 0);
    const auto cellOf = [this](int i) {
        // Nodes on the right or bottom edge would compute one past the last cell, and the clamp
        // folds them back in.
        const int cx = std::clamp(int((graph_.x(i) - bounds_.left()) / cell_), 0, columns_ - 1);
        const int cy = std::clamp(int((graph_.y(i) - bounds_.top()) / cell_), 0, rows_ - 1);
        return std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
    };
    // First, each node is counted in the slot after its cell. The running sum then turns the
    // counts into start offsets, and fill keeps a write cursor for each cell.
    for (int i = 0; i < n; ++i)
        ++cellStart_[cellOf(i) + 1];
    for (std::size_t c = 1; c < cellStart_.size(); ++c)
        cellStart_[c] += cellStart_[c - 1];
    cellNodes_.resize(std::size_t(n));
    std::vector<int> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (int i = 0; i < n; ++i)
        cellNodes_[std::size_t(fill[cellOf(i)]++)] = i;
}

GraphView::Frame GraphView::currentFrame() const {
    Frame frame;
    frame.centre = centre_;
    frame.scale = scale_;
    frame.size = size();
    return frame;
}

// The box is the node bounds widened by the largest radius, joined with a 2-unit square about
// their centre, so one node or a tight cluster is not blown up without limit. The 0.94 factor
// leaves about 3% of margin on each side. Example: a 200 × 100 box in 800 × 600 gives 0.94 ×
// min(4, 6) = 3.76 pixels per unit.
GraphView::Frame GraphView::fittedFrame(QSizeF size) const {
    ensureIndex();
    Frame frame;
    frame.size = size;
    const QRectF box =
        bounds_.marginsAdded(QMarginsF(maxRadius_, maxRadius_, maxRadius_, maxRadius_)) |
        QRectF(bounds_.center() - QPointF(unit_, unit_), QSizeF(2 * unit_, 2 * unit_));
    frame.centre = box.center();
    frame.scale = 0.94 * std::min(size.width() / box.width(), size.height() / box.height());
    return frame;
}

// Clearing userMoved_ lets later resizes and layouts refit again.
void GraphView::fitAll() {
    const Frame frame = fittedFrame(size());
    centre_ = frame.centre;
    scale_ = frame.scale;
    userMoved_ = false;
    update();
}

// The scale is kept. Setting userMoved_ stops later layouts and resizes from refitting away from
// this node.
void GraphView::centreOn(const QString& id) {
    const int index = graph_.indexOf(id);
    if (index < 0)
        return;
    centre_ = QPointF(graph_.x(index), graph_.y(index));
    userMoved_ = true;
    update();
}

// Same bounds as wheel zooming.
void GraphView::setZoom(double pixelsPerUnit) {
    scale_ = std::clamp(pixelsPerUnit, 1e-4, 1e6);
    userMoved_ = true;
    update();
}

// Unknown ids give (-1, -1). A known node may still map outside the widget.
QPointF GraphView::viewPosition(const QString& id) const {
    const int index = graph_.indexOf(id);
    if (index < 0)
        return {-1, -1};
    return currentFrame().toScreen(graph_.x(index), graph_.y(index));
}

// slack is 4 pixels expressed in world units: at 2 pixels per unit that is 2 units. Only cells
// within reach of the point are searched. A node matches if the point lies within its radius or
// the slack, and the nearest match wins. A point far beyond the bounds gives an empty cell range,
// and the result is -1.
int GraphView::nodeIndexAt(const QPointF& pos) const {
    ensureIndex();
    if (graph_.nodeCount() == 0)
        return -1;
    const Frame frame = currentFrame();
    const QPointF world = frame.toWorld(pos);
    // Tiny nodes stay clickable: a few pixels around each count.
    const double slack = 4 / frame.scale;
    const double reach = std::max(maxRadius_, slack);
    const int cx0 = std::max(0, int((world.x() - reach - bounds_.left()) / cell_));
    const int cx1 = std::min(columns_ - 1, int((world.x() + reach - bounds_.left()) / cell_));
    const int cy0 = std::max(0, int((world.y() - reach - bounds_.top()) / cell_));
    const int cy1 = std::min(rows_ - 1, int((world.y() + reach - bounds_.top()) / cell_));
    int best = -1;
    double bestDistance = 0;
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const std::size_t c = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
            for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                const int i = cellNodes_[std::size_t(k)];
                const double d = std::hypot(graph_.x(i) - world.x(), graph_.y(i) - world.y());
                if (d <= std::max(radius(i), slack) && (best < 0 || d < bestDistance)) {
                    best = i;
                    bestDistance = d;
                }
            }
        }
    }
    return best;
}

// Empty string when no node is under the point.
QString GraphView::nodeAt(const QPointF& pos) const {
    const int index = nodeIndexAt(pos);
    return index < 0 ? QString() : graph_.node(index).id;
}

// Builds rich text: every field is HTML-escaped, an untitled node shows its id, and the length and
// views line appears only if one of them is known.
QString GraphView::toolTipFor(const QString& id) const {
    const int index = graph_.indexOf(id);
    if (index < 0)
        return {};
    const GraphNode& n = graph_.node(index);
    QStringList lines;
    lines << QStringLiteral("<b>%1</b>").arg((n.title.isEmpty() ? n.id : n.title).toHtmlEscaped());
    if (!n.channel.isEmpty())
        lines << n.channel.toHtmlEscaped();
    QStringList facts;
    if (!n.length.isEmpty())
        facts << n.length.toHtmlEscaped();
    if (!n.views.isEmpty())
        facts << n.views.toHtmlEscaped();
    if (!facts.isEmpty())
        lines << facts.join(QStringLiteral(" \u00B7 "));
    lines << (n.level == 0 ? tr("Start video") : tr("Level %1").arg(n.level)) +
                 QStringLiteral(" \u00B7 ") +
                 (n.timesListed == 1 ? tr("listed once")
                                     : tr("listed %1 times").arg(n.timesListed));
    return lines.join(QStringLiteral("<br>"));
}

void GraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGraph(painter, currentFrame(), legendVisible_);
}

// Layers are painted in order, later ones on top: background, edges, arrowheads, dots, discs,
// thumbnails, hover ring, legend. The visible world rect is widened by the largest radius, so a
// node whose centre is just off screen but whose disc reaches in is still drawn. lines_, arrows_,
// points_, discs_ and pictured_ are kept between frames and refilled here.
void GraphView::paintGraph(QPainter& painter, const Frame& frame, bool legend) const {
    painter.fillRect(QRectF(QPointF(0, 0), frame.size), Qt::white);
    ensureIndex();
    const int n = graph_.nodeCount();
    if (n == 0)
        return;

    const QRectF visible =
        QRectF(frame.toWorld(QPointF(0, 0)),
               frame.toWorld(QPointF(frame.size.width(), frame.size.height())))
            .normalized()
            .marginsAdded(QMarginsF(maxRadius_, maxRadius_, maxRadius_, maxRadius_));

    // Edges: a bounding-box test per edge is cheap next to drawing it.
    lines_.clear();
    // An edge is skipped only when its bounding box lies wholly outside the view, so some kept
    // edges may still miss it.
    for (const auto& [s, t] : graph_.edges()) {
        const double xs = graph_.x(s), ys = graph_.y(s), xt = graph_.x(t), yt = graph_.y(t);
        if (std::max(xs, xt) < visible.left() || std::min(xs, xt) > visible.right() ||
            std::max(ys, yt) < visible.top() || std::min(ys, yt) > visible.bottom())
            continue;
        lines_.emplace_back(frame.toScreen(xs, ys), frame.toScreen(xt, yt));
    }
    painter.setRenderHint(QPainter::Antialiasing, lines_.size() < kSmoothLines);
    // An opaque colour lets the raster engine write a thin line's pixels straight into the
    // picture; a translucent one sends every line through span blending.
    painter.setPen(QPen(QColor(196, 196, 208), 0));
    painter.drawLines(lines_.data(), int(lines_.size()));

    // A head is drawn only for targets inside the frame. Its size is 0.7 × the target's screen
    // radius, kept between 4 and 12 pixels: radius 10 gives 7, radius 3 gives 4. An edge shorter
    // than the radius plus two heads gets none, so a head never covers the source.
    const double unitOnScreen = unit_ * frame.scale;
    if (lines_.size() <= kArrowEdges && unitOnScreen >= 30) {
        // Heads at the rim of the listed video, pointing away from the page that listed it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(90, 90, 110, 150));
        arrows_.clear();
        for (const auto& [s, t] : graph_.edges()) {
            const QPointF a = frame.toScreen(graph_.x(s), graph_.y(s));
            const QPointF b = frame.toScreen(graph_.x(t), graph_.y(t));
            if (!QRectF(QPointF(0, 0), frame.size).contains(b))
                continue;
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            const double r = radius(t) * frame.scale;
            const double head = std::clamp(r * 0.7, 4.0, 12.0);
            if (length < r + 2 * head)
                continue;
            const QPointF dir = (b - a) / length;
            const QPointF normal(-dir.y(), dir.x());
            const QPointF tip = b - dir * r;
            const QPointF base = tip - dir * head;
            arrows_.moveTo(tip);
            arrows_.lineTo(base + normal * head * 0.45);
            arrows_.lineTo(base - normal * head * 0.45);
            arrows_.closeSubpath();
        }
        // One fill for all heads: a polygon at a time costs a rasterizer set-up each.
        painter.drawPath(arrows_);
    }

    // Nodes, by community so each colour is set once per frame.
    const std::size_t groups = graph_.legend().size() + 1;
    // The buffers only grow, so their storage is reused from frame to frame.
    if (points_.size() < groups) {
        points_.resize(groups);
        discs_.resize(groups);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        points_[g].clear();
        discs_[g].clear();
    }
    pictured_.clear();
    // Sorts each visible node into a layer. Example with unit_ at 20 pixels: listed once gives
    // radius 3.2, a disc; listed four times gives 6.4, still a disc. At 40 pixels per unit the
    // four-times node reaches 12.8 and becomes a picture if it has a thumbnail.
    const auto take = [&](int i) {
        const double x = graph_.x(i), y = graph_.y(i);
        if (!visible.contains(x, y))
            return;
        const QPointF p = frame.toScreen(x, y);
        const double r = radius(i) * frame.scale;
        // Example: community 2 with a five-entry legend goes to group 3; community 7 is clamped to
        // group 5.
        const std::size_t g = std::min(std::size_t(graph_.community(i) + 1), groups - 1);
        if (r < kDotRadius) {
            // A 3 × 3 square centred on the node's whole pixel.
            points_[g].emplace_back(int(p.x()) - 1, int(p.y()) - 1, 3, 3);
        } else if (r >= kPictureRadius && !thumbs_[std::size_t(i)].isNull()) {
            pictured_.push_back(i);
        } else {
            discs_[g].emplace_back(p.x() - r, p.y() - r, 2 * r, 2 * r);
        }
    };
    // When every node is on screen the grid is skipped. Otherwise only cells that overlap the view
    // are visited, and take still tests each node.
    if (visible.contains(bounds_)) {
        for (int i = 0; i < n; ++i)
            take(i);
    } else {
        const int cx0 = std::max(0, int((visible.left() - bounds_.left()) / cell_));
        const int cx1 = std::min(columns_ - 1, int((visible.right() - bounds_.left()) / cell_));
        const int cy0 = std::max(0, int((visible.top() - bounds_.top()) / cell_));
        const int cy1 = std::min(rows_ - 1, int((visible.bottom() - bounds_.top()) / cell_));
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const std::size_t c = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
                for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k)
                    take(cellNodes_[std::size_t(k)]);
            }
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t g = 0; g < groups; ++g) {
        if (points_[g].empty())
            continue;
        // Whole-pixel squares: a wide pen would stroke each dot as a path.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourOf(int(g) - 1));
        painter.drawRects(points_[g].data(), int(points_[g].size()));
    }
    // Small discs are stamped from a prepared picture: the path a painted ellipse goes through
    // costs far more than the copy.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t g = 0; g < groups; ++g) {
        if (discs_[g].empty())
            continue;
        const QColor colour = colourOf(int(g) - 1);
        painter.setBrush(colour);
        // This pen affects only discs wider than kMaxSprite, which are painted directly; stamps
        // carry their own outline.
        painter.setPen(QPen(colour.darker(140), 1));
        for (const QRectF& disc : discs_[g]) {
            // The stamp is diameter + 2 pixels on a side, so centring it takes off half its actual
            // width.
            const int diameter = int(std::lround(disc.width()));
            if (diameter > kMaxSprite) {
                painter.drawEllipse(disc);
                continue;
            }
            const QImage& stamp = sprite(int(g) - 1, diameter);
            painter.drawImage(QPoint(int(std::lround(disc.center().x())) - stamp.width() / 2,
                                     int(std::lround(disc.center().y())) - stamp.height() / 2),
                              stamp);
        }
    }
    // Smooth scaling only while fewer than 200 thumbnails are shown.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, pictured_.size() < 200);
    for (const int i : pictured_) {
        const QPointF p = frame.toScreen(graph_.x(i), graph_.y(i));
        const double r = radius(i) * frame.scale;
        const QImage& picture = thumbs_[std::size_t(i)];
        // The picture is drawn 2r wide at its own aspect ratio: a 48 × 27 thumbnail at r = 20
        // becomes 40 × 22.5, framed in the community colour.
        const double h = 2 * r * picture.height() / std::max(1, picture.width());
        const QRectF target(p.x() - r, p.y() - h / 2, 2 * r, h);
        painter.drawImage(target, picture);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colourOf(graph_.community(i)), std::max(2.0, r / 8)));
        painter.drawRect(target);
    }

    if (hovered_ >= 0 && hovered_ < n) {
        const QPointF p = frame.toScreen(graph_.x(hovered_), graph_.y(hovered_));
        // The ring sits 3 pixels outside the node and has a radius of at least 6 even for dots.
        const double r = std::max(radius(hovered_) * frame.scale, 3.0) + 3;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(20, 20, 20), 2));
        painter.drawEllipse(p, r, r);
    }
    if (legend)
        paintLegend(painter);
}

// The key puts community + 1 in the high 32 bits and the diameter in the low 32, so community -1
// becomes 0. Past 2048 entries the whole cache is emptied. Each caller in paintGraph draws the
// returned image before calling again, since the next call may clear or insert.
const QImage& GraphView::sprite(int community, int diameter) const {
    const quint64 key = quint64(quint32(community + 1)) << 32 | quint32(diameter);
    auto it = sprites_.constFind(key);
    if (it != sprites_.constEnd())
        return *it;
    if (sprites_.size() > 2048)
        sprites_.clear();
    // The 1-pixel border leaves room for the outline pen's outer half. Discs under 6 pixels get no
    // outline.
    const int side = diameter + 2;
    QImage stamp(side, side, QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    {
        QPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = colourOf(community);
        painter.setBrush(colour);
        painter.setPen(diameter >= 6 ? QPen(colour.darker(140), 1) : QPen(Qt::NoPen));
        painter.drawEllipse(QRectF(1, 1, diameter, diameter));
    }
    return *sprites_.insert(key, stamp);
}

// Shows at most the first eight entries. The box width is a third of the widget's width, kept
// between 160 and 320, and it follows the widget even while painting an export. Each row has a
// colour square, a title elided to the space left, and the size right-aligned.
void GraphView::paintLegend(QPainter& painter) const {
    const auto& entries = graph_.legend();
    if (entries.empty())
        return;
    constexpr std::size_t kShown = 8;
    const QFontMetrics metrics(font());
    const int line = metrics.height() + 2;
    const int width = std::min(320, std::max(160, this->width() / 3));
    const std::size_t shown = std::min(kShown, entries.size());
    const QRect box(8, 8, width, int(shown) * line + 8);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(200, 200, 200));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRect(box);
    for (std::size_t k = 0; k < shown; ++k) {
        const CommunityEntry& e = entries[k];
        const int y = box.top() + 4 + int(k) * line;
        painter.fillRect(QRect(box.left() + 6, y + 3, line - 6, line - 6), colourOf(e.community));
        painter.setPen(Qt::black);
        const QString size = QString::number(e.size);
        const int sizeWidth = metrics.horizontalAdvance(size);
        const QRect text(box.left() + line + 4, y, box.width() - line - 16 - sizeWidth, line);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(e.title, Qt::ElideRight, text.width()));
        painter.drawText(QRect(box.right() - 6 - sizeWidth, y, sizeWidth, line),
                         Qt::AlignVCenter | Qt::AlignRight, size);
    }
}

// An empty size means the widget's size. The fitted frame ignores the user's pan and zoom. The
// painter's scope ends before saving, so the image is complete. QSaveFile replaces the target only
// on commit, so a failed export leaves any existing file as it was.
bool GraphView::exportPng(const QString& path, QSize size, QString* error) const {
    if (size.isEmpty())
        size = this->size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        paintGraph(painter, fittedFrame(size), legendVisible_);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// The file is opened first so the generator has a device. The generator and painter go out of
// scope before commit, which finishes the SVG output. The title names the id of node 0, or nothing
// for an empty graph.
bool GraphView::exportSvg(const QString& path, QSize size, QString* error) const {
    if (size.isEmpty())
        size = this->size();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(tr("Related videos of %1").arg(graph_.nodeCount() ? graph_.node(0).id : ""));
        QPainter painter(&svg);
        paintGraph(painter, fittedFrame(size), legendVisible_);
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// A view the user has moved keeps its centre and scale through a resize.
void GraphView::resizeEvent(QResizeEvent*) {
    if (!userMoved_)
        fitAll();
}

// Other buttons are passed on. Panning is not decided here; mouseMoveEvent decides it.
void GraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    panning_ = false;
    pressPos_ = event->position().toPoint();
    pressCentre_ = centre_;
}

// A drag becomes a pan only after the platform's drag distance, so a small wobble still counts as
// a click. Example: dragging 100 pixels right at 2 pixels per unit moves the centre 50 units left,
// so the content follows the cursor. Hover is tracked only when no drag is held.
void GraphView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!panning_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            panning_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (panning_) {
            centre_ = pressCentre_ - QPointF(pos - pressPos_) / scale_;
            userMoved_ = true;
            update();
        }
        return;
    }
    const int index = nodeIndexAt(event->position());
    if (index != hovered_) {
        hovered_ = index;
        update();
    }
}

// The node is picked under the release point. Qt sends the second press of a double-click to
// mouseDoubleClickEvent, so the release after it finds pressed_ false and is passed on. A
// double-click therefore emits one nodeClicked and then nodeActivated.
void GraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    const bool clicked = !panning_;
    pressed_ = panning_ = false;
    unsetCursor();
    if (clicked) {
        const int index = nodeIndexAt(event->position());
        if (index >= 0)
            Q_EMIT nodeClicked(graph_.node(index).id);
    }
}

void GraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    const int index = nodeIndexAt(event->position());
    if (index >= 0)
        Q_EMIT nodeActivated(graph_.node(index).id);
}

// One wheel notch is 120 units and zooms by 1.25, in or out. High-resolution wheels give
// fractional steps. A purely horizontal scroll is left unaccepted.
void GraphView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // The point under the cursor stays where it is.
    const QPointF pos = event->position();
    const QPointF world = currentFrame().toWorld(pos);
    scale_ = std::clamp(scale_ * std::pow(1.25, steps), 1e-4, 1e6);
    // The centre is solved from the world point that was under the cursor before the zoom, so that
    // point stays under it after the zoom.
    centre_ = world - (pos - QPointF(width() / 2.0, height() / 2.0)) / scale_;
    userMoved_ = true;
    update();
    event->accept();
}

// Off a node, the event goes to the base class.
void GraphView::contextMenuEvent(QContextMenuEvent* event) {
    const int index = nodeIndexAt(event->pos());
    if (index < 0)
        return QWidget::contextMenuEvent(event);
    Q_EMIT nodeMenuRequested(graph_.node(index).id, event->globalPos());
    event->accept();
}

void GraphView::leaveEvent(QEvent* event) {
    if (hovered_ >= 0) {
        hovered_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

// Tooltips come from toolTipFor for the node under the pointer, and any open tooltip is hidden
// elsewhere. Returning true keeps the base class from showing the widget's own tooltip.
bool GraphView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = nodeIndexAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), toolTipFor(graph_.node(index).id), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
