#!/usr/bin/env python3
"""Times networkx's spring_layout on an edge list (one "source target" pair a line).

Prints {"nodes": n, "edges": m, "seconds": t} on one line; the time covers the layout alone,
not reading the file. Used by bench_graph for its comparison; runs by hand as well:

    python3 bench/graph_layout.py edges.txt [--seed 1]
"""
import argparse
import json
import time

import networkx as nx


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("edges")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    graph = nx.DiGraph()
    with open(args.edges, encoding="utf-8") as lines:
        for line in lines:
            parts = line.split()
            if len(parts) == 1:
                graph.add_node(parts[0])
            elif len(parts) == 2:
                graph.add_edge(parts[0], parts[1])
    started = time.perf_counter()
    nx.spring_layout(graph, seed=args.seed)
    seconds = time.perf_counter() - started
    print(json.dumps({"nodes": graph.number_of_nodes(), "edges": graph.number_of_edges(),
                      "seconds": seconds}))


if __name__ == "__main__":
    main()
