// The dig as a graph: layout, communities and PageRank of dig-shaped graphs (2,100 nodes with heavy
// overlap, 8,420 and 100,000 nodes of 20 new videos a page) next to networkx's spring_layout on
// the same graphs (bench/graph_layout.py), and the frame times of a scripted pan and zoom over
// 8,420 nodes in the offscreen view. Goals: at most 0.05x networkx's time, 8,420 nodes in 3 s,
// 100,000 in 60 s; frames at a median of 16 ms and a 99th percentile of 33 ms. The summary at
// the end sets each figure against its goal.

#include "gui/graph_view.h"
#include "support/dig_shapes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

// The start page and every explored page list 20; the small graph finds 5 new a page.
const DigGraph& shape(int nodes) {
    // Each node count's graph is built once and shared by all the benchmarks. std::map never moves
    // its elements, so the returned reference stays valid while later sizes are added.
    static std::map<int, DigGraph> graphs;
    auto it = graphs.find(nodes);
    if (it == graphs.end())
        it = graphs.emplace(nodes, digShapedGraph(nodes, 20, nodes <= 2100 ? 5 : 20)).first;
    return it->second;
}

// Filled in by the benchmarks and read by summary() once all have run. A benchmark that is
// filtered out leaves no entry.
std::map<int, double> ourSeconds, networkxSeconds;
std::vector<double> frameMs;

void BM_Analyse(benchmark::State& state) {
    const DigGraph& graph = shape(int(state.range(0)));
    // Keeps the fastest of the iterations, not the mean, as the figure for the summary.
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const GraphAnalysis analysis = graph.analyse();
        best = std::min(best, clock.nsecsElapsed() / 1e9);
        // Keeps the analysis from being optimised away, since nothing else reads it.
        benchmark::DoNotOptimize(analysis.x.data());
        if (!analysis.error.isEmpty())
            state.SkipWithError(analysis.error.toUtf8().constData());
    }
    ourSeconds[int(state.range(0))] = best;
    state.counters["nodes"] = graph.nodeCount();
    state.counters["edges"] = graph.edgeCount();
}
// The two smaller graphs run three times each. The 100,000-node graph runs once because it takes
// far longer.
BENCHMARK(BM_Analyse)->Arg(2100)->Arg(8420)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

QString python() {
    // Prefers the python3 in /usr/bin and otherwise searches the PATH.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin"});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// Writes every node id on its own line, then each edge as "source target", and runs the networkx
// script on that file. The time recorded is the "seconds" the script reports in its JSON, so
// starting Python and reading the file are not counted.
void BM_NetworkxSpringLayout(benchmark::State& state) {
    const DigGraph& graph = shape(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edges.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the edge list");
        return;
    }
    QByteArray text;
    for (int i = 0; i < graph.nodeCount(); ++i)
        text += graph.node(i).id.toUtf8() + '\n';
    for (const auto& [s, t] : graph.edges())
        text += graph.node(s).id.toUtf8() + ' ' + graph.node(t).id.toUtf8() + '\n';
    file.write(text);
    file.close();
    for (auto _ : state) {
        QProcess script;
        script.start(python(), {QStringLiteral(CLIPVANE_GRAPH_SCRIPT), path});
        // Waits with no timeout. A crash or a non-zero exit skips the benchmark with the script's
        // stderr as the message.
        if (!script.waitForFinished(-1) || script.exitCode() != 0) {
            state.SkipWithError(script.readAllStandardError().constData());
            return;
        }
        const QJsonObject reply = QJsonDocument::fromJson(script.readAllStandardOutput()).object();
        const double seconds = reply[QStringLiteral("seconds")].toDouble();
        state.SetIterationTime(seconds);
        networkxSeconds[int(state.range(0))] = seconds;
    }
}
BENCHMARK(BM_NetworkxSpringLayout)
    ->Arg(2100)
    ->Arg(8420)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Expects a sorted list and takes index floor(p times size), clamped to the last element. For
// example, 200 values at 0.99 give index 198.
double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
}

void send(QWidget& view, QEvent* event) {
    QApplication::sendEvent(&view, event);
}

void BM_ViewPanAndZoom(benchmark::State& state) {
    // The 8,420-node graph is laid out once, by analysing it and applying the result, and is kept
    // for every run.
    static const DigGraph laidOut = [] {
        DigGraph g = shape(8420);
        g.apply(g.analyse());
        return g;
    }();
    GraphView view;
    view.resize(1280, 800);
    view.setAutoLayout(false);
    view.setGraph(laidOut);
    // Each frame is rendered into this off-screen image at the view's size.
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    const QPointF middle(640, 400);
    std::vector<double> times, cpuTimes;
    // The machine is shared: the processor time of a frame shows what waiting for a core hides.
    const auto cpuMs = [] {
        // Reads the processor time of the whole process, not only this thread.
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto draw = [&] {
        QElapsedTimer clock;
        const double cpu = cpuMs();
        clock.start();
        view.render(&frame);
        times.push_back(clock.nsecsElapsed() / 1e6);
        cpuTimes.push_back(cpuMs() - cpu);
    };
    // Each wheel notch is sent at a given point and followed by one timed frame.
    const auto wheel = [&](int delta, QPointF at) {
        QWheelEvent event(at, view.mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        send(view, &event);
        draw();
    };
    // A drag along a circle: the view follows the pointer frame by frame.
    const auto pan = [&](int steps, double radius) {
        QMouseEvent press(QEvent::MouseButtonPress, middle, view.mapToGlobal(middle),
                          Qt::LeftButton, Qt::LeftButton, {});
        send(view, &press);
        QPointF at = middle;
        for (int k = 1; k <= steps; ++k) {
            // The pointer traces a full circle that starts and ends at the middle. The offset at
            // step k is r·sin θ across and r(1 − cos θ) down. For example, radius 300 at a quarter
            // turn gives an offset of (300, 300).
            const double angle = 2 * M_PI * k / steps;
            at = middle + QPointF(radius * std::sin(angle), radius * (1 - std::cos(angle)));
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, {});
            send(view, &move);
            draw();
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, {});
        send(view, &release);
    };
    // Each iteration draws 255 frames: 1 after fitAll, 60+60+60+30 while panning and 12+10+22 on
    // the wheel. The 22 notches back out the 22 taken in.
    for (auto _ : state) {
        times.clear();
        cpuTimes.clear();
        view.fitAll();
        draw();
        pan(60, 300);  // the whole graph, dots
        for (int k = 0; k < 12; ++k)
            wheel(120, middle + QPointF(k * 7, -k * 5));
        pan(60, 250);  // a part of it, discs and arrows
        for (int k = 0; k < 10; ++k)
            wheel(120, middle);
        pan(60, 200);  // close up
        for (int k = 0; k < 22; ++k)
            wheel(-120, middle);
        pan(30, 300);
    }
    // Both lists are sorted so percentile() and back() can read ranks and the maximum directly.
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    frameMs = times;
    state.counters["frames"] = double(times.size());
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = times.back();
    state.counters["cpu_median_ms"] = percentile(cpuTimes, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpuTimes, 0.99);
}
BENCHMARK(BM_ViewPanAndZoom)->Iterations(1)->Unit(benchmark::kMillisecond);

void summary() {
    std::printf("\nsummary:\n");
    bool met = true;
    // Prints one figure against its limit and clears met if the figure is above it.
    const auto goal = [&met](const char* what, double value, double limit, const char* unit) {
        const bool ok = value <= limit;
        met = met && ok;
        std::printf("  %-42s %10.3f %-3s (goal <= %g) %s\n", what, value, unit, limit,
                    ok ? "met" : "MISSED");
    };
    for (const int n : {2100, 8420}) {
        // The ratio is printed only when both our analysis and networkx ran for this size. For
        // example, ours at 0.1 s against networkx at 4 s gives 0.025x.
        if (ourSeconds.count(n) && networkxSeconds.count(n)) {
            std::printf("  %d nodes: ours %.3f s, networkx spring_layout %.3f s\n", n,
                        ourSeconds[n], networkxSeconds[n]);
            const std::string what = "share of networkx's time, " + std::to_string(n) + " nodes";
            goal(what.c_str(), ourSeconds[n] / networkxSeconds[n], 0.05, "x");
        }
    }
    if (ourSeconds.count(8420))
        goal("8,420 nodes laid out", ourSeconds[8420], 3, "s");
    if (ourSeconds.count(100000))
        goal("100,000 nodes laid out", ourSeconds[100000], 60, "s");
    if (!frameMs.empty()) {
        // Reads the median as the element at index size/2 of the sorted frame times.
        goal("median frame, 8,420 nodes", frameMs[frameMs.size() / 2], 16, "ms");
        goal("99th percentile frame, 8,420 nodes",
             frameMs[std::min(frameMs.size() - 1, std::size_t(0.99 * double(frameMs.size())))], 33,
             "ms");
    }
    std::printf("goals: %s\n", met ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object is created before any benchmark runs, since the view benchmark builds
    // widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary prints after all benchmarks. The exit status stays 0 even when goals are missed.
    summary();
    return 0;
}
