#pragma once

#include "discovery/dig_engine.h"
#include "results/dig_export.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QWidget>

class DigSession;
class GraphView;
class Platform;
class QAction;
class QMenu;

// The dig as a network, in a window of its own beside the main one so that the main window's
// layout stays as it is. It follows one dig session: nodes and edges arrive as the session finds
// them, and the view lays them out on a worker thread.
class GraphWindow : public QWidget, private DigListener {
    Q_OBJECT
  public:
    explicit GraphWindow(Platform& platform, QWidget* parent = nullptr);
    ~GraphWindow() override;

    // Shows what the session has found so far and follows it from now on; nullptr shows nothing.
    // The previous session must still be alive.
    void follow(DigSession* session);
    const DigSession* session() const { return session_; }
    GraphView* view() const { return view_; }

    // A row chosen in the list: its node comes to the middle.
    void centreOn(const QString& id);
    // Asks where to save and writes the whole graph: SVG for a name ending in .svg (or the SVG
    // filter without an extension), PNG otherwise.
    void exportPicture();

    QAction* fitAllAction = nullptr;
    QAction* exportPictureAction = nullptr;
    QMenu* nodeMenu = nullptr;
    QAction* watchAction = nullptr;
    QAction* digAction = nullptr;

  Q_SIGNALS:
    // A node was clicked.
    void nodeSelected(const QString& id);
    // Double-click or "Watch This Online" on a node, and "Dig This!".
    void watchRequested(const QString& id);
    void digRequested(const QString& id);

  protected:
    bool event(QEvent* event) override;

  private:
    void startPageLoaded() override;
    void rowAdded(const DigRow& row, qsizetype index, const QByteArray& thumbnail) override;
    void edgeAdded(const DigEdge& edge) override;
    void ended(DigEnd how) override;
    void rebuild();

    Platform& platform_;
    GraphView* view_ = nullptr;
    DigSession* session_ = nullptr;
    QString menuNode_;
    QElapsedTimer frameClock_;
    bool repaintPending_ = false;
};

// Community, PageRank, position and colour of every node of the table, for the exports: the
// view's own when it shows this dig and has laid all of it out, else from an analysis made now.
// Empty when the analysis fails.
QHash<QString, DigNodeFigures> graphFiguresFor(const DigTable& table,
                                               const GraphWindow* window = nullptr);
