#pragma once

#include "discovery/dig_engine.h"
#include "results/dig_export.h"

#include <QFuture>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

// One video of the dig as the graph keeps it.
struct GraphNode {
    QString id;
    QString title;
    QString channel;
    QString length;
    QString views;
    int level = 0;        // 0: the start video
    int timesListed = 0;  // distinct explored pages that listed it
};

// One community in the legend.
struct CommunityEntry {
    int community = 0;  // communities are numbered largest first
    int size = 0;
    int topNode = -1;  // its most listed video
    QString title;     // that video's title
};

struct GraphLayoutOptions {
    unsigned seed = 1;
    // Continue from the positions the graph holds instead of starting afresh.
    bool fromCurrentPositions = false;
    // Graphs from this many nodes lay out on a grid, which keeps each step near-linear.
    int gridFrom = 2000;
    // Iterations of the force layout; fewer for very large graphs (see layoutIterations()).
    int iterations = 0;
};

// What one layout run found, node by node in the graph's order. A run covers the nodes the
// graph had when it began; apply() places any later ones beside their pages.
struct GraphAnalysis {
    int nodeCount = 0;
    std::vector<double> x, y;
    std::vector<int> community;
    std::vector<double> pagerank;
    std::vector<CommunityEntry> legend;  // largest first
    QString error;                       // empty on success
};

// The dig as a directed network: the start video and every row, an edge for each page that
// listed a video that is a node. Built up as the dig runs; copies are cheap to hand to a worker.
class DigGraph {
  public:
    DigGraph() = default;
    explicit DigGraph(const GraphNode& start);

    // The graph of a finished dig: its start, every row's video once, the edges between nodes.
    static DigGraph fromTable(const DigTable& table);

    // Adds a node (or refreshes the fields of a known one) and returns its index. A new node is
    // placed next to the page that listed it, so the picture grows where the dig grows.
    int addNode(const GraphNode& node, const QString& listedBy = {});
    int addRow(const DigRow& row);
    // False when the pair is already an edge. An edge to a video that is not (yet) a node waits
    // until the node arrives.
    bool addEdge(const QString& source, const QString& target);

    int nodeCount() const { return int(nodes_.size()); }
    int edgeCount() const { return int(edges_.size()); }
    const GraphNode& node(int index) const { return nodes_[std::size_t(index)]; }
    // -1 for an unknown identifier.
    int indexOf(const QString& id) const { return index_.value(id, -1); }
    const std::vector<std::pair<int, int>>& edges() const { return edges_; }

    // Positions in layout units (roughly one unit per edge), and the last analysis' figures
    // (community -1 and PageRank 0 for nodes it did not cover).
    double x(int index) const { return x_[std::size_t(index)]; }
    double y(int index) const { return y_[std::size_t(index)]; }
    int community(int index) const { return community_[std::size_t(index)]; }
    double pagerank(int index) const { return pagerank_[std::size_t(index)]; }
    const std::vector<CommunityEntry>& legend() const { return legend_; }
    bool analysed() const { return analysed_; }

    // Lays out, finds communities and ranks. Pure: safe on any thread; igraph's global state is
    // serialised inside.
    GraphAnalysis analyse(const GraphLayoutOptions& options = {}) const;
    // The same on a worker thread, on a copy of the graph as it is now.
    QFuture<GraphAnalysis> analyseLater(const GraphLayoutOptions& options = {}) const;
    // Takes over an analysis of this graph (or of an earlier, smaller state of it).
    void apply(const GraphAnalysis& analysis);

    // Per node identifier: community, PageRank, position and colour, for the file exports.
    QHash<QString, DigNodeFigures> figures() const;

  private:
    void placeNear(int index, int page);

    std::vector<GraphNode> nodes_;
    QHash<QString, int> index_;
    std::vector<std::pair<int, int>> edges_;
    QSet<quint64> edgeSet_;
    QMultiHash<QString, int> waiting_;  // target not yet a node -> source node
    std::vector<int> parent_;           // the page that listed each node first, or -1
    std::vector<int> inDegree_;
    std::vector<double> x_, y_;
    std::vector<int> community_;
    std::vector<double> pagerank_;
    std::vector<CommunityEntry> legend_;
    bool analysed_ = false;
};

// The graph of a finished dig laid out and analysed, as the file exports carry it; empty when the
// analysis fails.
QHash<QString, DigNodeFigures> analyseTable(const DigTable& table,
                                            const GraphLayoutOptions& options = {});

// Iterations of the force layout for a graph of this size.
int layoutIterations(int nodes);

// A community's colour as 0xRRGGBB: distinct hues for the first ones, grey for "none" (-1).
quint32 communityColour(int community);
