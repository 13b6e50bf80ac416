/*
 * Builds a directed network of videos in which each listing page points at the videos it lists,
 * and keeps positions, communities and PageRank for every node in parallel vectors indexed by
 * insertion order. Nodes and edges arrive one at a time through addNode, addRow and addEdge. An
 * edge whose target is not yet a node waits in waiting_ until that node arrives. analyse runs
 * igraph's force layout, PageRank and Leiden under one global lock and returns a GraphAnalysis
 * without changing the graph. apply copies that result back and places nodes added since beside
 * their pages, and figures and analyseTable turn it into per-identifier data coloured by
 * communityColour.
 */
#include "results/dig_graph.h"

#include <QtConcurrent/QtConcurrentRun>

#include <igraph.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

namespace {

// igraph keeps its random generator, error stack and handlers in globals (this build is not
// thread-safe), so every call into it goes through this lock.
std::mutex& igraphLock() {
    // A function-local static is initialised once, safely across threads, so every analysis on
    // every thread shares this one mutex.
    static std::mutex lock;
    return lock;
}

void prepareIgraph() {
    static std::once_flag once;
    // The handlers are process-wide igraph state, so they are installed once, on the first
    // analysis.
    std::call_once(once, [] {
        // The default handler aborts the program; errors come back as codes instead.
        igraph_set_error_handler(igraph_error_handler_ignore);
        igraph_set_warning_handler(igraph_warning_handler_ignore);
    });
}

// Owners for igraph's C objects, so an early return frees them.
struct Graph {
    igraph_t g;
    // Set only after igraph_create or igraph_copy succeeds, so a failed creation is never passed
    // to igraph_destroy.
    bool made = false;
    ~Graph() {
        if (made)
            igraph_destroy(&g);
    }
};
struct IntVector {
    igraph_vector_int_t v;
    explicit IntVector(igraph_integer_t size = 0) { igraph_vector_int_init(&v, size); }
    ~IntVector() { igraph_vector_int_destroy(&v); }
};
struct RealVector {
    igraph_vector_t v;
    explicit RealVector(igraph_integer_t size = 0) { igraph_vector_init(&v, size); }
    ~RealVector() { igraph_vector_destroy(&v); }
};
struct Matrix {
    igraph_matrix_t m;
    Matrix(igraph_integer_t rows, igraph_integer_t cols) { igraph_matrix_init(&m, rows, cols); }
    ~Matrix() { igraph_matrix_destroy(&m); }
};

// Successive indices turned by this angle in radians spread evenly around a point instead of
// lining up.
constexpr double kGoldenAngle = 2.399963229728653;

}  // namespace

DigGraph::DigGraph(const GraphNode& start) {
    GraphNode node = start;
    // The start always sits at index 0 with level 0 and no parent, whatever level the caller gave.
    node.level = 0;
    addNode(node);
}

DigGraph DigGraph::fromTable(const DigTable& table) {
    GraphNode start;
    start.id = table.start;
    start.title = table.start;
    DigGraph graph(start);
    for (const DigRow& row : table.rows)
        graph.addRow(row);
    for (const DigEdge& edge : table.edges)
        graph.addEdge(edge.source, edge.target);
    // Only edges drawn to nodes count; what never became a node is dropped.
    graph.waiting_.clear();
    return graph;
}

int DigGraph::addNode(const GraphNode& node, const QString& listedBy) {
    const auto known = index_.constFind(node.id);
    if (known != index_.constEnd()) {
        GraphNode& old = nodes_[std::size_t(*known)];
        // Empty incoming fields never wipe known ones.
        const auto refresh = [](QString& field, const QString& value) {
            if (!value.isEmpty())
                field = value;
        };
        // The start video keeps its place as level 0 even when a page lists it back.
        if (*known != 0 || old.title == old.id)
            refresh(old.title, node.title);
        refresh(old.channel, node.channel);
        refresh(old.length, node.length);
        refresh(old.views, node.views);
        // A video seen again keeps its smallest level: listed at level 3 and then at level 1, it
        // stays 1. Its parent_ stays the page that listed it first.
        old.level = std::min(old.level, node.level);
        old.timesListed = std::max(old.timesListed, node.timesListed);
        return *known;
    }
    // Every per-node vector grows by exactly one here, so all of them stay the same length as
    // nodes_.
    const int index = int(nodes_.size());
    nodes_.push_back(node);
    index_.insert(node.id, index);
    // -1 both when no page is given and when that page is not a node.
    parent_.push_back(listedBy.isEmpty() ? -1 : indexOf(listedBy));
    x_.push_back(0);
    y_.push_back(0);
    community_.push_back(-1);
    pagerank_.push_back(0);
    inDegree_.push_back(0);
    // The parent was added earlier, so it already has a position and community to copy.
    placeNear(index, parent_.back());
    if (parent_.back() >= 0)
        community_.back() = community_[std::size_t(parent_.back())];

    // Replaying the waiting edges now that the target exists lets addEdge record them and raise
    // the in-degree.
    const QList<int> sources = waiting_.values(node.id);
    waiting_.remove(node.id);
    // values() lists the latest first; the edges go in as they were seen.
    for (auto it = sources.crbegin(); it != sources.crend(); ++it)
        addEdge(nodes_[std::size_t(*it)].id, node.id);
    return index;
}

int DigGraph::addRow(const DigRow& row) {
    GraphNode node;
    node.id = row.video.id;
    node.title = decodeCharacterReferences(row.video.title);
    node.channel = row.video.channel;
    node.length = row.video.length;
    node.views = row.video.views;
    node.level = row.level;
    node.timesListed = row.timesListed;
    return addNode(node, row.foundVia);
}

bool DigGraph::addEdge(const QString& source, const QString& target) {
    const int s = indexOf(source);
    if (s < 0)
        return false;
    const int t = indexOf(target);
    if (t < 0) {
        if (!waiting_.contains(target, s))
            waiting_.insert(target, s);
        return false;
    }
    // Source in the high 32 bits and target in the low, so s=3, t=5 gives 3<<32|5, and the reverse
    // edge gets a different key.
    const quint64 key = quint64(quint32(s)) << 32 | quint32(t);
    if (edgeSet_.contains(key))
        return false;
    edgeSet_.insert(key);
    edges_.emplace_back(s, t);
    // Each page lists a video once in the edge set, so the in-degree is a floor for the count.
    const int in = ++inDegree_[std::size_t(t)];
    nodes_[std::size_t(t)].timesListed = std::max(nodes_[std::size_t(t)].timesListed, in);
    return true;
}

// Each index gets its own angle, so several children of one page fan out around it at distance
// 0.5. A node without a page lands at radius sqrt(index), so index 4 sits at radius 2.
void DigGraph::placeNear(int index, int page) {
    const double angle = kGoldenAngle * index;
    if (page < 0) {
        // Unattached nodes spiral out from the origin instead of piling up on it.
        const double r = index == 0 ? 0.0 : std::sqrt(double(index));
        x_[std::size_t(index)] = r * std::cos(angle);
        y_[std::size_t(index)] = r * std::sin(angle);
        return;
    }
    constexpr double kStep = 0.5;
    x_[std::size_t(index)] = x_[std::size_t(page)] + kStep * std::cos(angle);
    y_[std::size_t(index)] = y_[std::size_t(page)] + kStep * std::sin(angle);
}

int layoutIterations(int nodes) {
    if (nodes <= 5000)
        return 500;
    if (nodes <= 20000)
        return 300;
    return 150;
}

GraphAnalysis DigGraph::analyse(const GraphLayoutOptions& options) const {
    GraphAnalysis out;
    const int n = nodeCount();
    out.nodeCount = n;
    if (n == 0)
        return out;
    // The failure result carries only the node count and the error, so apply ignores it as a
    // whole.
    const auto fail = [&out](const char* what) {
        GraphAnalysis failed;
        failed.nodeCount = out.nodeCount;
        failed.error = QString::fromLatin1(what);
        return failed;
    };

    // Declared before the igraph owners, so their destructors also run under the lock.
    const std::lock_guard<std::mutex> hold(igraphLock());
    prepareIgraph();

    // Flattened as s0, t0, s1, t1. Passing n keeps nodes without edges in the graph.
    IntVector edgeList(igraph_integer_t(2 * edges_.size()));
    for (std::size_t e = 0; e < edges_.size(); ++e) {
        VECTOR(edgeList.v)[2 * e] = edges_[e].first;
        VECTOR(edgeList.v)[2 * e + 1] = edges_[e].second;
    }
    Graph directed;
    if (igraph_create(&directed.g, &edgeList.v, n, IGRAPH_DIRECTED) != IGRAPH_SUCCESS)
        return fail("cannot build the graph");
    directed.made = true;

    // Layout.
    igraph_rng_seed(igraph_rng_default(), options.seed);
    Matrix positions(n, 2);
    // Without this, the matrix is left for igraph to fill, since the start-from-positions flag is
    // false.
    if (options.fromCurrentPositions) {
        for (int i = 0; i < n; ++i) {
            MATRIX(positions.m, i, 0) = x_[std::size_t(i)];
            MATRIX(positions.m, i, 1) = y_[std::size_t(i)];
        }
    }
    // From known positions a shorter, cooler run lets the picture settle instead of jumping.
    const bool settle = options.fromCurrentPositions;
    // For n=1000: a fresh run uses 500 iterations, and a settling run uses max(30, 50) = 50.
    const int iterations = options.iterations > 0 ? options.iterations
                           : settle               ? std::max(30, layoutIterations(n) / 10)
                                                  : layoutIterations(n);
    // For n=10000: a fresh run starts at max(0.5, 10) = 10, and a settling run at max(0.2, 1.25) =
    // 1.25.
    const double temperature = settle ? std::max(0.2, std::sqrt(double(n)) / 80.0)
                                      : std::max(0.5, std::sqrt(double(n)) / 10.0);
    const igraph_layout_grid_t grid =
        n >= options.gridFrom ? IGRAPH_LAYOUT_GRID : IGRAPH_LAYOUT_NOGRID;
    if (igraph_layout_fruchterman_reingold(&directed.g, &positions.m, options.fromCurrentPositions,
                                           iterations, temperature, grid, nullptr, nullptr, nullptr,
                                           nullptr, nullptr) != IGRAPH_SUCCESS)
        return fail("the layout failed");
    out.x.resize(std::size_t(n));
    out.y.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        out.x[std::size_t(i)] = MATRIX(positions.m, i, 0);
        out.y[std::size_t(i)] = MATRIX(positions.m, i, 1);
    }

    // PageRank follows the listings: a video many pages list ranks high.
    RealVector ranks;
    igraph_real_t eigenvalue = 0;
    // PRPACK with damping 0.85 over all vertices. The scores sum to 1 across the nodes.
    if (igraph_pagerank(&directed.g, IGRAPH_PAGERANK_ALGO_PRPACK, &ranks.v, &eigenvalue,
                        igraph_vss_all(), IGRAPH_DIRECTED, 0.85, nullptr,
                        nullptr) != IGRAPH_SUCCESS)
        return fail("PageRank failed");
    out.pagerank.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out.pagerank[std::size_t(i)] = VECTOR(ranks.v)[i];

    // Communities: Leiden on the undirected graph with the modularity objective.
    std::vector<int> membership(static_cast<std::size_t>(n));
    // Without edges, Leiden has no m to divide by, so each node is its own community, numbered 0
    // to n-1.
    if (edges_.empty()) {
        std::iota(membership.begin(), membership.end(), 0);
    } else {
        Graph undirected;
        if (igraph_copy(&undirected.g, &directed.g) != IGRAPH_SUCCESS)
            return fail("cannot copy the graph");
        undirected.made = true;
        // Collapsing merges a pair listed in both directions into one edge, so m counts linked
        // pairs.
        if (igraph_to_undirected(&undirected.g, IGRAPH_TO_UNDIRECTED_COLLAPSE, nullptr) !=
            IGRAPH_SUCCESS)
            return fail("cannot make the graph undirected");
        RealVector degrees;
        IntVector degreeInts;
        igraph_degree(&undirected.g, &degreeInts.v, igraph_vss_all(), IGRAPH_ALL, IGRAPH_LOOPS);
        igraph_vector_resize(&degrees.v, n);
        for (int i = 0; i < n; ++i)
            VECTOR(degrees.v)[i] = double(VECTOR(degreeInts.v)[i]);
        const double m = double(igraph_ecount(&undirected.g));
        IntVector groups(n);
        igraph_integer_t count = 0;
        igraph_real_t quality = 0;
        // Degrees as node weights with resolution 1/(2m) make Leiden optimise modularity. Beta
        // 0.01 is used, there is no starting membership, and -1 iterations runs until nothing
        // changes.
        if (igraph_community_leiden(&undirected.g, nullptr, &degrees.v, 1.0 / (2.0 * m), 0.01,
                                    false, -1, &groups.v, &count, &quality) != IGRAPH_SUCCESS)
            return fail("community detection failed");
        for (int i = 0; i < n; ++i)
            membership[std::size_t(i)] = int(VECTOR(groups.v)[i]);
    }

    // Number the communities largest first (ties: the one holding the earlier node first).
    const int groups = *std::max_element(membership.begin(), membership.end()) + 1;
    std::vector<CommunityEntry> entries(static_cast<std::size_t>(groups));
    // n is larger than any node index, so the first min sets the real first node.
    std::vector<int> firstNode(static_cast<std::size_t>(groups), n);
    for (int i = 0; i < n; ++i) {
        CommunityEntry& e = entries[std::size_t(membership[std::size_t(i)])];
        firstNode[std::size_t(membership[std::size_t(i)])] =
            std::min(firstNode[std::size_t(membership[std::size_t(i)])], i);
        ++e.size;
        // Strictly greater, so among equally listed videos the earliest node stays the top one.
        if (e.topNode < 0 ||
            nodes_[std::size_t(i)].timesListed > nodes_[std::size_t(e.topNode)].timesListed)
            e.topNode = i;
    }
    std::vector<int> order(static_cast<std::size_t>(groups));
    std::iota(order.begin(), order.end(), 0);
    // With sizes {0:3, 1:5, 2:5} and first nodes {0:0, 1:4, 2:1}, the order is 2, 1, 0.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (entries[std::size_t(a)].size != entries[std::size_t(b)].size)
            return entries[std::size_t(a)].size > entries[std::size_t(b)].size;
        return firstNode[std::size_t(a)] < firstNode[std::size_t(b)];
    });
    // rank maps an igraph community identifier to its legend number.
    std::vector<int> rank(static_cast<std::size_t>(groups));
    out.legend.reserve(std::size_t(groups));
    for (int r = 0; r < groups; ++r) {
        rank[std::size_t(order[std::size_t(r)])] = r;
        CommunityEntry e = entries[std::size_t(order[std::size_t(r)])];
        e.community = r;
        e.title = nodes_[std::size_t(e.topNode)].title;
        out.legend.push_back(e);
    }
    out.community.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out.community[std::size_t(i)] = rank[std::size_t(membership[std::size_t(i)])];
    return out;
}

QFuture<GraphAnalysis> DigGraph::analyseLater(const GraphLayoutOptions& options) const {
    // Capturing a copy means later additions to this graph cannot race with the worker. The result
    // covers only the nodes present at this moment.
    return QtConcurrent::run([graph = *this, options] { return graph.analyse(options); });
}

void DigGraph::apply(const GraphAnalysis& analysis) {
    // An analysis of a larger graph, or one whose vectors do not match its count, is ignored
    // entirely.
    if (!analysis.error.isEmpty() || analysis.nodeCount > nodeCount() ||
        analysis.x.size() != std::size_t(analysis.nodeCount))
        return;
    const auto covered = std::size_t(analysis.nodeCount);
    std::copy(analysis.x.begin(), analysis.x.end(), x_.begin());
    std::copy(analysis.y.begin(), analysis.y.end(), y_.begin());
    std::copy(analysis.community.begin(), analysis.community.end(), community_.begin());
    std::copy(analysis.pagerank.begin(), analysis.pagerank.end(), pagerank_.begin());
    // Nodes that came in during the run follow their pages, which have moved.
    for (std::size_t i = covered; i < nodes_.size(); ++i) {
        placeNear(int(i), parent_[i]);
        community_[i] = parent_[i] >= 0 ? community_[std::size_t(parent_[i])] : -1;
        pagerank_[i] = 0;
    }
    legend_ = analysis.legend;
    analysed_ = true;
}

QHash<QString, DigNodeFigures> DigGraph::figures() const {
    QHash<QString, DigNodeFigures> out;
    out.reserve(qsizetype(nodes_.size()));
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        DigNodeFigures f;
        f.community = community_[i];
        f.pagerank = pagerank_[i];
        f.x = x_[i];
        f.y = y_[i];
        f.colour = communityColour(f.community);
        // Identifiers are unique through index_, so each node gets exactly one entry.
        out.insert(nodes_[i].id, f);
    }
    return out;
}

QHash<QString, DigNodeFigures> analyseTable(const DigTable& table,
                                            const GraphLayoutOptions& options) {
    DigGraph graph = DigGraph::fromTable(table);
    const GraphAnalysis analysis = graph.analyse(options);
    if (!analysis.error.isEmpty())
        return {};
    // apply succeeds here because the analysis came from this same graph.
    graph.apply(analysis);
    return graph.figures();
}

quint32 communityColour(int community) {
    // Nodes without a community get a fixed grey.
    if (community < 0)
        return 0x9E9E9E;
    // Hues a golden ratio apart stay distinct for the first dozen communities and never repeat.
    const double hue = std::fmod(0.58 + community * 0.618033988749895, 1.0) * 6.0;
    const double s = community % 2 ? 0.55 : 0.75, v = community % 3 == 2 ? 0.75 : 0.92;
    const double c = v * s;
    const double xx = c * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    // The usual HSV-to-RGB sector table. The default case covers sector 5.
    switch (int(hue)) {
        case 0:
            r = c, g = xx;
            break;
        case 1:
            r = xx, g = c;
            break;
        case 2:
            g = c, b = xx;
            break;
        case 3:
            g = xx, b = c;
            break;
        case 4:
            r = xx, b = c;
            break;
        default:
            r = c, b = xx;
    }
    // Community 0 gives hue 3.48, s 0.75, v 0.92, c 0.69, xx 0.3588 and m 0.23, which becomes the
    // bytes 59, 150 and 235, or 0x3B96EB.
    const double m = v - c;
    const auto byte = [m](double part) { return quint32(std::lround((part + m) * 255.0)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}
