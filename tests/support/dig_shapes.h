#pragma once

#include "results/dig_graph.h"

#include <QString>

#include <random>

// Graphs shaped like a dig: pages explored breadth first, each listing `listings` videos of which
// `fresh` are new and the rest were found before (overlap), until `nodes` videos are known.
inline DigGraph digShapedGraph(int nodes, int listings, int fresh, unsigned seed = 1) {
    std::mt19937 random(seed);
    GraphNode start;
    start.id = QStringLiteral("v0");
    start.title = QStringLiteral("Video 0");
    DigGraph graph(start);
    for (int page = 0; graph.nodeCount() < nodes && page < graph.nodeCount(); ++page) {
        const QString source = graph.node(page).id;
        const int known = graph.nodeCount();
        // The start page lists only new videos; later pages mostly list their neighbourhood.
        const int added = page == 0 ? listings : fresh;
        for (int k = 0; k < added && graph.nodeCount() < nodes; ++k) {
            GraphNode node;
            node.id = QStringLiteral("v%1").arg(graph.nodeCount());
            node.title = QStringLiteral("Video %1").arg(graph.nodeCount());
            node.level = graph.node(page).level + 1;
            node.timesListed = 1;
            graph.addNode(node, source);
            graph.addEdge(source, node.id);
        }
        if (page == 0)
            continue;
        for (int k = added; k < listings; ++k) {
            // Overlap falls on recently found videos, as related lists cluster.
            const int window = std::min(known, 400);
            const int target = known - 1 - int(random() % unsigned(window));
            if (target != page)
                graph.addEdge(source, graph.node(target).id);
        }
    }
    return graph;
}
