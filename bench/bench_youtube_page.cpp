// Reading a watch page of about 1 MB (20 related items among a large ballast of other page data
// and a player response): finding the page data, parsing it and picking the items, next to a
// bare simdjson parse of the same JSON (the floor), and next to bench/youtube_page.py, which does
// the same with Python's json module. Goals: at most 3 times the bare parse and at most 0.2 of
// the script's time. --write-page FILE saves the page and exits.

#include "discovery/youtube_page.h"
#include "support/youtube_json.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Related videos on the page; with the continuation item the script must report 21 items.
constexpr int kVideos = 20;

// One ballast panel with escaped text, numbers, booleans, null and a URL, so parsing covers every
// JSON value kind; i makes each panel differ.
QByteArray ballastObject(int i) {
    const QByteArray n = QByteArray::number(i);
    return "{\"engagementPanelSectionListRenderer\":{\"panelIdentifier\":\"panel-" + n +
           "\",\"header\":{\"title\":{\"runs\":[{\"text\":\"Description \\u0026 more " + n +
           "\"}]},\"visibility\":\"ENGAGEMENT_PANEL_VISIBILITY_HIDDEN\"},\"content\":{\"items\":"
           "[{\"n\":" +
           n + ",\"ratio\":0." + n +
           ",\"on\":true,\"off\":false,\"none\":null,\"url\":\"https://www.example.com/path?a=" +
           n + "&b=\\\"q\\\"\"}],\"loggingDirectives\":{\"trackingParams\":\"CAAQ" + n +
           "xYzAbCdEfGhIjKlMnOpQrStUvWxYz\",\"visibility\":{\"types\":\"12\"}}}}}";
}

// Appends stream-format objects until the running size, each counted with its comma, reaches
// bytes, so the result is slightly larger than bytes.
QByteArray playerResponse(qsizetype bytes) {
    QByteArrayList formats;
    qsizetype size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QByteArray f = "{\"itag\":" + QByteArray::number(100 + i % 300) +
                             ",\"url\":\"https://rr1---sn-example.googlevideo.com/videoplayback?"
                             "expire=1700000000\\u0026ei=abc" +
                             QByteArray::number(i) +
                             "\\u0026mime=video%2Fmp4\",\"mimeType\":\"video/mp4; codecs=\\\"avc1."
                             "4d401e\\\"\",\"bitrate\":" +
                             QByteArray::number(100000 + i) +
                             ",\"width\":640,\"height\":360,\"fps\":30,\"qualityLabel\":\"360p\"}";
        size += f.size() + 1;
        formats += f;
    }
    return "{\"streamingData\":{\"adaptiveFormats\":[" + formats.join(',') + "]}}";
}

struct Page {
    QByteArray html;
    QByteArray data;  // the ytInitialData JSON alone
};

// Built once, on the first call, as a function-local static and shared by both benchmarks, the
// script run and --write-page.
const Page& page() {
    static const Page p = [] {
        QByteArrayList items;
        for (int i = 0; i < kVideos; ++i) {
            const QByteArray id = "vid" + QByteArray::number(10000000 + i);
            yt_json::Compact c{id,
                               yt_json::runs({"Related video n\xC2\xB0 ", QByteArray::number(i)}),
                               yt_json::simpleText("12:34"),
                               yt_json::simpleText("1,234,567 views"),
                               yt_json::simpleText("1.2M views"),
                               yt_json::runs({"Channel " + QByteArray::number(i)}),
                               {"https://i.ytimg.com/vi/" + id + "/default.jpg",
                                "https://i.ytimg.com/vi/" + id + "/hqdefault.jpg?sqp=-oay"}};
            items += yt_json::compact(c);
        }
        // A continuation item after the 20 videos, so the reader also has a continuation to pick.
        items += yt_json::continuationItem("CBQSExILZFF3NHc5V2dYY1E");
        QByteArrayList ballast;
        qsizetype size = 0;
        // About 560 KiB of ballast; with the 420 KiB player response the page comes to about 1 MB.
        for (int i = 0; size < 560 * 1024; ++i) {
            ballast += ballastObject(i);
            size += ballast.last().size() + 1;
        }
        Page p;
        // The ballast goes into the page data itself, so both the reader and the bare parse must
        // pass through it.
        p.data = yt_json::pageData(items, "\"engagementPanels\":[" + ballast.join(',') + "]");
        // The player response lies outside the page data, so only BM_ReadWatchPage meets it; the
        // reader must skip it to find the data.
        p.html = yt_json::watchHtml(p.data, "2.20250312.01.00", playerResponse(420 * 1024));
        return p;
    }();
    return p;
}

void BM_ReadWatchPage(benchmark::State& state) {
    std::size_t videos = 0;
    for (auto _ : state) {
        const YouTubeReading r = readYouTubeWatchPage(page().html);
        videos = r.videos.size();
        benchmark::DoNotOptimize(r.continuation.data());
    }
    // Checked once on the last iteration's count, so the check stays outside the timed loop.
    if (videos != kVideos)
        state.SkipWithError("wrong number of videos");
    // Throughput is counted over the whole HTML, not just the JSON.
    state.SetBytesProcessed(state.iterations() * page().html.size());
    state.counters["page_MB"] = page().html.size() / 1e6;
}
BENCHMARK(BM_ReadWatchPage)->Unit(benchmark::kMicrosecond);

// The floor: simdjson parsing the page data alone, already cut out and padded.
void BM_BareParse(benchmark::State& state) {
    // The copy into simdjson's padded buffer is made once, outside the loop, so the loop times the
    // parse alone.
    const simdjson::padded_string json(page().data.constData(), std::size_t(page().data.size()));
    // One parser reused across iterations keeps its buffers allocated after the first parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        // get returns an error code, nonzero when parsing fails.
        if (parser.parse(json).get(root)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * page().data.size());
    state.counters["json_MB"] = page().data.size() / 1e6;
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);

class TimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Keeps plain runs and the median, keyed by function name. With repetitions the median
            // aggregate comes after the plain runs, so it is the value left.
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                microseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> microseconds;
};

// The script's best time per read in microseconds, or a negative value when it did not run.
double scriptMicroseconds() {
    // Writes the page to a temporary file, runs the script on it 20 times and reads the per-read
    // figure from its output.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watch.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page().html) != page().html.size())
        return -1;
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(CLIPVANE_YOUTUBE_PAGE_SCRIPT), path,
                                             QStringLiteral("--repeat"), QStringLiteral("20")});
    // Waits up to five minutes; a timeout or a nonzero exit counts as not run.
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        std::fprintf(stderr, "%s", python.readAllStandardError().constData());
        return -1;
    }
    const QByteArray out = python.readAllStandardOutput();
    std::printf("script: %s", out.constData());
    // The script must have found the 20 videos plus the continuation, or its time is not used.
    if (!out.contains("items " + QByteArray::number(kVideos + 1)))
        return -1;
    const qsizetype at = out.indexOf("per read ");
    // Takes the number after "per read ", up to the next space: "per read 5120.3 us" gives 5120.3.
    return at < 0 ? -1 : out.mid(at + 9).split(' ').first().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly --write-page FILE saves the page and exits: 0 when the whole page was written, 1
    // otherwise.
    if (argc == 3 && std::strcmp(argv[1], "--write-page") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        return file.open(QIODevice::WriteOnly) && file.write(page().html) == page().html.size() ? 0
                                                                                                : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // operator[] yields 0 for a benchmark that did not run, and the > 0 tests below then skip its
    // ratio.
    const double read = reporter.microseconds["BM_ReadWatchPage"];
    const double bare = reporter.microseconds["BM_BareParse"];
    const double script = scriptMicroseconds();
    std::printf("page %.2f MB (page data %.2f MB)\n", page().html.size() / 1e6,
                page().data.size() / 1e6);
    std::printf("read %.0f us, bare parse %.0f us, script %.0f us\n", read, bare, script);
    QStringList missed;
    if (read > 0 && bare > 0) {
        std::printf("read / bare parse %.2f (goal at most 3)\n", read / bare);
        if (read / bare > 3)
            missed += QStringLiteral("read / bare parse");
    }
    if (script > 0) {
        std::printf("read / script %.3f (goal at most 0.2)\n", read / script);
        if (read / script > 0.2)
            missed += QStringLiteral("read / script");
    } else {
        // A script that failed counts as a missed goal, since the 0.2 ratio cannot be checked.
        missed += QStringLiteral("script did not run");
    }
    std::printf("goals: %s\n",
                missed.isEmpty() ? "met" : ("missed: " + missed.join(", ")).toUtf8().constData());
    // The exit status stays 0 when goals are missed; the verdict is only printed.
    return 0;
}
