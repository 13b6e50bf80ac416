/*
 * Shows a dig's graph in a GraphView and follows one DigSession as its observer. follow() swaps
 * the observed session and rebuilds the graph from its rows and edges; while the dig runs, the
 * callbacks add nodes, edges and thumbnails one by one and event() throttles repaints. When the
 * dig ends, rows are added again so node sizes count every listing, and the view is laid out anew.
 * Clicks, activation and the node menu become the window's select, watch and dig signals;
 * graphFiguresFor reuses the laid-out figures when they belong to the same dig.
 */
#include "app/graph_window.h"

#include "app/platform.h"
#include "discovery/dig_session.h"
#include "gui/graph_view.h"
#include "results/dig_graph.h"

#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

namespace {

// While the dig runs the graph changes with every row; a frame every so often shows it growing
// without taking the dig's thread from the list.
constexpr qint64 kDigFramePeriodMs = 100;
// Exported pictures are drawn at this fixed size, whatever the window's size.
constexpr QSize kPictureSize(1600, 1200);

// Titled with the identifier itself, as no row for the start video exists yet.
GraphNode startNode(const QString& id) {
    GraphNode node;
    node.id = id;
    node.title = id;
    return node;
}

}  // namespace

GraphWindow::GraphWindow(Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform) {
    setObjectName(QStringLiteral("GraphWindow"));
    setWindowTitle(QStringLiteral("Graph"));
    resize(900, 650);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("GraphTools"));
    fitAllAction = tools->addAction(QStringLiteral("Fit All"));
    fitAllAction->setObjectName(QStringLiteral("FitAll"));
    fitAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    exportPictureAction = tools->addAction(QStringLiteral("Export Picture\u2026"));
    exportPictureAction->setObjectName(QStringLiteral("ExportPicture"));
    exportPictureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    layout->addWidget(tools);
    view_ = new GraphView(this);
    view_->setObjectName(QStringLiteral("GraphView"));
    layout->addWidget(view_, 1);

    nodeMenu = new QMenu(this);
    nodeMenu->setObjectName(QStringLiteral("GraphNodeMenu"));
    watchAction = nodeMenu->addAction(QStringLiteral("Watch This Online"));
    digAction = nodeMenu->addAction(QStringLiteral("Dig This!"));

    connect(fitAllAction, &QAction::triggered, view_, &GraphView::fitAll);
    connect(exportPictureAction, &QAction::triggered, this, &GraphWindow::exportPicture);
    connect(view_, &GraphView::nodeClicked, this, &GraphWindow::nodeSelected);
    // Activating a node both selects it and asks to watch it.
    connect(view_, &GraphView::nodeActivated, this, [this](const QString& id) {
        Q_EMIT nodeSelected(id);
        Q_EMIT watchRequested(id);
    });
    connect(view_, &GraphView::nodeMenuRequested, this,
            [this](const QString& id, const QPoint& at) {
                // The menu's actions fire later, so the node they act on is kept here.
                menuNode_ = id;
                Q_EMIT nodeSelected(id);
                nodeMenu->popup(at);
            });
    connect(watchAction, &QAction::triggered, this, [this] { Q_EMIT watchRequested(menuNode_); });
    connect(digAction, &QAction::triggered, this, [this] { Q_EMIT digRequested(menuNode_); });
}

GraphWindow::~GraphWindow() {
    // Unregisters so the session is not left holding this window as an observer.
    if (session_)
        session_->removeObserver(this);
}

void GraphWindow::follow(DigSession* session) {
    // Following the same session again keeps the current graph instead of rebuilding it.
    if (session_ == session)
        return;
    if (session_)
        session_->removeObserver(this);
    session_ = session;
    // Rebuilt before observing, so what the session already holds is drawn once and later rows
    // arrive through the callbacks.
    rebuild();
    if (session_)
        session_->addObserver(this);
}

void GraphWindow::rebuild() {
    // No session, or one without a start video, shows an empty view.
    if (!session_ || session_->startId().isEmpty()) {
        view_->clear();
        return;
    }
    DigTable table;
    table.start = session_->startId();
    table.rows = session_->rows();
    table.edges = session_->edges();
    DigGraph graph = DigGraph::fromTable(table);
    view_->setGraph(graph);
    // Thumbnails come from the session's stored bytes, one per row.
    for (const DigRow& row : table.rows)
        view_->setThumbnail(row.video.id, session_->thumbnail(row.video.id));
}

void GraphWindow::centreOn(const QString& id) {
    view_->centreOn(id);
}

void GraphWindow::exportPicture() {
    const QStringList filters = {QStringLiteral("PNG picture (*.png)"),
                                 QStringLiteral("SVG drawing (*.svg)")};
    int filter = 0;
    const QString path =
        platform_.chooseSaveFile(QStringLiteral("Export Picture"), filters, &filter);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The typed extension wins; the chosen filter decides only when the extension is neither:
    // "a.svg" under the PNG filter gives SVG, "a.txt" under the SVG filter (index 1) gives SVG,
    // "a.txt" under PNG gives PNG.
    const bool svg =
        suffix == QLatin1String("svg") || (suffix != QLatin1String("png") && filter == 1);
    QString error;
    const bool written = svg ? view_->exportSvg(path, kPictureSize, &error)
                             : view_->exportPng(path, kPictureSize, &error);
    if (!written)
        platform_.showMessage(QStringLiteral("Could not save the picture to %1: %2")
                                  .arg(QDir::toNativeSeparators(path), error));
}

bool GraphWindow::event(QEvent* event) {
    // Only while a dig runs: update requests within 100 ms of the last frame are swallowed and one
    // delayed view update covers the rest of the period; a request 30 ms after a frame sets a 70
    // ms timer.
    if (event->type() == QEvent::UpdateRequest && session_ && session_->running()) {
        if (!frameClock_.isValid())
            frameClock_.start();
        const qint64 since = frameClock_.elapsed();
        if (since < kDigFramePeriodMs) {
            if (!repaintPending_) {
                // Keeps many swallowed requests in one period from queuing more than one timer.
                repaintPending_ = true;
                QTimer::singleShot(int(kDigFramePeriodMs - since), this, [this] {
                    repaintPending_ = false;
                    view_->update();
                });
            }
            return true;
        }
        // A request at or past the period is let through and starts the next period.
        frameClock_.restart();
    }
    return QWidget::event(event);
}

void GraphWindow::startPageLoaded() {
    view_->setGraph(DigGraph(startNode(session_->startId())));
}

void GraphWindow::rowAdded(const DigRow& row, qsizetype, const QByteArray& thumbnail) {
    view_->addRow(row);
    // An empty thumbnail is not passed to the view.
    if (!thumbnail.isEmpty())
        view_->setThumbnail(row.video.id, thumbnail);
}

void GraphWindow::edgeAdded(const DigEdge& edge) {
    view_->addEdge(edge.source, edge.target);
}

void GraphWindow::ended(DigEnd) {
    // Node sizes follow the times each video was listed, which grow after its row came.
    for (const DigRow& row : session_->rows())
        view_->addRow(row);
    view_->update();
    // The figures of the whole dig, for the exports as much as for the picture.
    view_->relayout();
}

QHash<QString, DigNodeFigures> graphFiguresFor(const DigTable& table, const GraphWindow* window) {
    // The window's figures are reused only when it follows a dig with the same start video and the
    // view has been laid out; otherwise the table is analysed afresh.
    if (window && window->session() && window->session()->startId() == table.start &&
        window->view()->laidOut())
        return window->view()->graph().figures();
    return analyseTable(table);
}
