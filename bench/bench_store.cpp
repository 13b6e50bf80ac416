// The dig history on disk: storing a long dig page by page (20 rows and 20 edges a page, one
// transaction each), listing a history of 1,000 digs, loading a dig of 8,420 rows, and the bytes
// the file spends per row without pictures. Goals are checked at the end. Run it from a folder on
// a real disk (--scratch DIR): on tmpfs the commits cost nothing.
#include "history/dig_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Rows and edges in each stored page; also the unit the loaded dig is built from.
constexpr int kRowsPerPage = 20;
// 100,000 rows give 5,000 pages in BM_StorePages.
constexpr int kStoredRows = 100000;
constexpr int kHistoryDigs = 1000;
constexpr int kLoadedRows = 8420;

// Goals main checks at the end: a floor for the store rate, ceilings for the other three.
constexpr double kGoalRowsPerSecond = 50000;
constexpr double kGoalListMs = 200;
constexpr double kGoalLoadMs = 1000;
constexpr double kGoalBytesPerRow = 1024;

// Parent folder for every temporary store; main replaces it with the --scratch value.
QString scratch = QDir::currentPath();
// Figures keyed by goal name. BM_StorePages writes bytes_per_row, GoalReporter writes the other
// three, and main compares them to the goals.
std::map<std::string, double> measured;

// Builds page n: its id is tag + "p" + n padded to 4 digits + "xYz_-", e.g. "sp0007xYz_-". Row ids
// are tag + n padded to 5 + "_" + row padded to 2 + "-", cut to 11, e.g. "s00007_03-".
StoredPage page(const QString& tag, int n, int level, qsizetype thumbnailBytes) {
    StoredPage p;
    p.pageId = QStringLiteral("%1p%2xYz_-").arg(tag).arg(n, 4, 10, QLatin1Char('0'));
    p.level = level;
    for (int i = 0; i < kRowsPerPage; ++i) {
        DigRow r;
        const QString id = QStringLiteral("%1%2_%3-")
                               .arg(tag)
                               .arg(n, 5, 10, QLatin1Char('0'))
                               .arg(i, 2, 10, QLatin1Char('0'))
                               .left(11);
        r.video.id = id;
        // Titles carry an entity and a non-ASCII degree sign, so stored text is not pure ASCII.
        r.video.title = QStringLiteral("Related video &amp; n\u00b0 %1 of page %2").arg(i).arg(n);
        r.video.length = QStringLiteral("%1:%2").arg(i % 60).arg(10 + i % 50);
        r.video.views = QStringLiteral("%1,123 views").arg(n * 20 + i);
        r.video.thumb = QStringLiteral("//i.ytimg.com/vi/") + id + QStringLiteral("/default.jpg");
        r.level = level;
        r.foundVia = p.pageId;
        r.timesListed = 1;
        p.rows.push_back(r);
        p.edges.push_back({p.pageId, id});
        // With thumbnailBytes > 0 each row gets a picture of that many bytes, filled with a letter
        // picked by row index.
        if (thumbnailBytes > 0)
            p.thumbnails.insert(id, QByteArray(thumbnailBytes, char('a' + i)));
    }
    return p;
}

// On failure the benchmark is marked skipped with the store's error, and null comes back, so
// callers must check it.
std::unique_ptr<DigStore> openIn(const QTemporaryDir& dir, benchmark::State& state) {
    QString error;
    auto store = DigStore::open(dir.filePath(QStringLiteral("digs.sqlite")), &error);
    if (!store)
        state.SkipWithError(error.toStdString().c_str());
    return store;
}

// Counts the main file and its -wal log together, so rows still in the log are not missed.
qint64 fileBytes(const QTemporaryDir& dir) {
    qint64 total = 0;
    for (const char* suffix : {"", "-wal"})
        total +=
            QFileInfo(dir.filePath(QStringLiteral("digs.sqlite") + QLatin1String(suffix))).size();
    return total;
}

void BM_StorePages(benchmark::State& state) {
    const int pages = kStoredRows / kRowsPerPage;
    double bytesPerRow = 0;
    for (auto _ : state) {
        // Building 5,000 pages and opening the store stay outside the timed span; only the
        // storePage calls are timed.
        state.PauseTiming();
        QTemporaryDir dir(scratch + QStringLiteral("/bench_store-XXXXXX"));
        std::vector<StoredPage> all;
        all.reserve(pages);
        for (int n = 0; n < pages; ++n)
            all.push_back(page(QStringLiteral("s"), n, n == 0 ? 1 : 2 + n / 1000, 0));
        auto store = openIn(dir, state);
        if (!store)
            return;
        const qint64 id = store->beginDig({});
        state.ResumeTiming();
        for (const StoredPage& p : all) {
            if (!store->storePage(id, p)) {
                state.SkipWithError(store->lastError().toStdString().c_str());
                return;
            }
        }
        state.PauseTiming();
        store.reset();  // the last connection folds the log into the file
        // Measured while the timer is paused, after the store is closed. Each iteration overwrites
        // it, so the last dig's file is reported.
        bytesPerRow = double(fileBytes(dir)) / kStoredRows;
        state.ResumeTiming();
    }
    // kIsRate divides by the timed seconds, giving rows stored per second over all iterations.
    state.counters["rows_per_s"] =
        benchmark::Counter(double(kStoredRows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes_per_row"] = bytesPerRow;
    measured["bytes_per_row"] = bytesPerRow;
}
BENCHMARK(BM_StorePages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ListHistory(benchmark::State& state) {
    QTemporaryDir dir(scratch + QStringLiteral("/bench_store-XXXXXX"));
    auto store = openIn(dir, state);
    if (!store)
        return;
    // One page is reused for every dig, so all 1,000 digs hold the same 20 row ids.
    const StoredPage one = page(QStringLiteral("h"), 0, 1, 0);
    for (int d = 0; d < kHistoryDigs; ++d) {
        DigMeta meta;
        meta.startId = QStringLiteral("start%1").arg(d);
        meta.startTitle = QStringLiteral("A start video with a title of usual length %1").arg(d);
        meta.source = QStringLiteral("default");
        meta.depth = 3;
        // Start times one minute apart from a fixed millisecond instant, so the digs have
        // distinct, ordered times.
        meta.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000000 + d * 60000LL).toUTC();
        const qint64 id = store->beginDig(meta);
        if (!store->storePage(id, one) || !store->finishDig(id, StoredEnd::Finished, 1)) {
            state.SkipWithError(store->lastError().toStdString().c_str());
            return;
        }
    }
    for (auto _ : state) {
        const std::vector<DigSummary> digs = store->listDigs();
        if (digs.size() != kHistoryDigs)
            state.SkipWithError("wrong number of digs");
        benchmark::DoNotOptimize(digs.data());
    }
}
BENCHMARK(BM_ListHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDig(benchmark::State& state) {
    QTemporaryDir dir(scratch + QStringLiteral("/bench_store-XXXXXX"));
    auto store = openIn(dir, state);
    if (!store)
        return;
    const qint64 id = store->beginDig({});
    // Stores pages 0 to 421; the last one is emptied below, so 421 pages of 20 rows remain.
    for (int n = 0; n < kLoadedRows / kRowsPerPage + 1; ++n) {
        // Every row gets a 1,500-byte picture, so the load also returns 8,420 thumbnails.
        StoredPage p = page(QStringLiteral("l"), n, n == 0 ? 1 : 2, 1500);
        if (n == kLoadedRows / kRowsPerPage) {  // 8,420 is 421 pages
            p.rows.clear();
            p.edges.clear();
            p.thumbnails.clear();
        }
        if (!store->storePage(id, p)) {
            state.SkipWithError(store->lastError().toStdString().c_str());
            return;
        }
    }
    for (auto _ : state) {
        const std::optional<StoredDig> dig = store->loadDig(id);
        if (!dig || dig->rows.size() != kLoadedRows || dig->thumbnails.size() != kLoadedRows)
            state.SkipWithError("the dig did not load whole");
        benchmark::DoNotOptimize(dig->rows.data());
    }
}
BENCHMARK(BM_LoadDig)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the figures the goals are about.
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    // Passes the runs to the console, then keeps, by benchmark name, the figure each goal needs.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // rfind at position 0 is a prefix test, so names with suffixes such as
            // "/iterations:3/real_time" still match.
            if (name.rfind("BM_StorePages", 0) == 0) {
                const auto it = run.counters.find("rows_per_s");
                if (it != run.counters.end())
                    measured["rows_per_s"] = it->second;
            } else if (name.rfind("BM_ListHistory", 0) == 0) {
                // Real time per iteration in the benchmark's own unit, which is milliseconds here.
                measured["list_ms"] = run.GetAdjustedRealTime();
            } else if (name.rfind("BM_LoadDig", 0) == 0) {
                measured["load_ms"] = run.GetAdjustedRealTime();
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes --scratch DIR out of argv before Google Benchmark sees it. A --scratch with no value
    // after it is left for the library to reject.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scratch") == 0) {
            scratch = QString::fromLocal8Bit(argv[i + 1]);
            // Shifts the later arguments, and the null pointer at argv[argc], two places left over
            // the option and its value.
            std::memmove(argv + i, argv + i + 2, sizeof(char*) * std::size_t(argc - i - 1));
            argc -= 2;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    // Any argument the library did not consume ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // atLeast marks a floor (measured >= goal); otherwise the goal is a ceiling.
    struct Goal {
        const char* name;
        double goal;
        bool atLeast;
        const char* unit;
    };
    const Goal goals[] = {
        {"rows_per_s", kGoalRowsPerSecond, true, "rows/s"},
        {"list_ms", kGoalListMs, false, "ms to list 1,000 digs"},
        {"load_ms", kGoalLoadMs, false, "ms to load 8,420 rows"},
        {"bytes_per_row", kGoalBytesPerRow, false, "bytes a row, pictures apart"},
    };
    std::string missed;
    for (const Goal& g : goals) {
        const auto it = measured.find(g.name);
        // A figure never recorded, because its benchmark was filtered out or skipped before
        // counting, is neither printed nor counted as missed.
        if (it == measured.end())
            continue;
        const bool met = g.atLeast ? it->second >= g.goal : it->second <= g.goal;
        std::printf("%-14s %12.1f %s (goal %s %.0f)%s\n", g.name, it->second, g.unit,
                    g.atLeast ? ">=" : "<=", g.goal, met ? "" : "  MISSED");
        if (!met)
            missed += std::string(" ") + g.name;
    }
    std::printf("goals: %s\n", missed.empty() ? "met" : ("missed:" + missed).c_str());
    // The exit status stays 0 when goals are missed; the verdict is only printed.
    return 0;
}
