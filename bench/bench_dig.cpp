// A headless dig against the demo site, measured from the outside: rows, fetches, wall time,
// processor time, memory, the longest time the event loop went unserviced, and the same GET
// sequence replayed by a bare keep-alive socket client and dug by a short script for
// comparison. See bench/README.md.
#include "app/site_config.h"
#include "app/tform1.h"
#include "gui/result_list_view.h"
#include "support/bare_client.h"
#include "support/bench_window.h"
#include "support/dig_options.h"
#include "support/dig_run.h"
#include "support/peer.h"
#include "support/proc_readers.h"
#include "support/report.h"
#include "support/site.h"
#include "support/steps.h"

#include <QAction>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace bench;

namespace {

// The dig's wall time may be at most 2.5 times the median bare keep-alive replay. missedGoals
// checks this only when the replay ran, no delay was asked for and the server was not found slow.
// For example, a bare median of 400 ms allows the dig up to 1,000 ms.
constexpr double kGoalBareRatio = 2.5;  // on loopback
// The dig may take at most as long as the peer script. This is checked only when the script ran
// without error and listed as many rows as the dig.
constexpr double kGoalPeerRatio = 1.0;
// Limit on peak RSS growth divided by rows, in bytes. For example, a dig of 2,100 rows may grow by
// up to 63,000 KiB at its peak.
constexpr double kGoalBytesPerRow = 30 * 1024;
// Serves both as the limit on the longest stall and as the threshold reportStalls counts gaps
// against.
constexpr double kGoalStallMs = 50;
// Checked only when delayMs is above zero. The figure is the window thread's processor time
// divided by rows.
constexpr double kGoalCpuPerRowMs = 0.5;       // when every response is held
// Replaces the previous limit when the dig ran with the graph window open.
constexpr double kGoalCpuPerRowGraphMs = 0.8;  // the same with the graph window open
// Late per-row processor cost may be at most 1.25 times the early cost. For example, an early cost
// of 0.4 ms allows up to 0.5 ms later on.
constexpr double kGoalFlatGrowth = 1.25;       // later rows against the first ones
// Above this per fetch, beyond the delay the site was asked for, the server is holding its
// answers back.
constexpr double kSlowFetchMs = 20;

// The hosts the window is pointed at, plus a text saying how the site runs, which reportSetup
// prints.
struct Site {
    SiteHosts hosts;
    QString mode;
};

// Three cases. With --site-host, nothing is started; the vendor host defaults to nextPort of the
// site host. Otherwise the site is started inside this process or as a child. On failure the error
// goes to stderr and main exits with status 1.
std::optional<Site> startSite(const DigOptions& options, BenchSite& site) {
    if (!options.siteHost.isEmpty())
        return Site{{options.siteHost, options.vendorHost.isEmpty() ? nextPort(options.siteHost)
                                                                    : options.vendorHost},
                    QStringLiteral("running site given by --site-host")};
    // Only used when the site is started here. A given site host ignores the executable, data
    // file, delay and all-new settings.
    const SiteSettings settings{options.siteExecutable, options.dataFile, options.delayMs,
                                options.allNew};
    QString error;
    const std::optional<SiteHosts> hosts = options.inProcess ? site.startInProcess(settings, &error)
                                                             : site.startChild(settings, &error);
    if (!hosts) {
        std::fprintf(stderr, "bench_dig: %s\n", error.toUtf8().constData());
        return std::nullopt;
    }
    return Site{*hosts, options.inProcess
                            ? QStringLiteral("in this process (its memory counts in the figures)")
                            : QStringLiteral("child process")};
}

// Holds the bare-client timings in run order and their median. slowServer ends the runs early once
// it is set.
struct Replays {
    std::vector<double> times;
    double medianMs = 0;
    ReplayResult first;  // with its bodies
    bool slowServer = false;
};

// Runs the bare client up to replayCount times over the dig's URL sequence. Any run that fails
// discards everything and returns nullopt, after which main exits with 1.
std::optional<Replays> replayBareClient(const QStringList& urls, const DigOptions& options) {
    Replays r;
    for (int i = 0; i < options.replayCount() && !r.slowServer; ++i) {
        // Only the first run passes true. Only that run is kept in r.first, whose bodies and byte
        // count the later steps and reports use.
        ReplayResult run = replayBare(urls, i == 0);
        if (!run.error.isEmpty()) {
            std::fprintf(stderr, "bench_dig: bare replay failed: %s\n",
                         run.error.toUtf8().constData());
            return std::nullopt;
        }
        r.times.push_back(run.ms);
        // Much more per fetch than the site was asked to wait is the server's doing; the finer
        // figures would only measure its delay again, at great length.
        r.slowServer = run.ms / double(urls.size()) > options.delayMs + kSlowFetchMs;
        if (i == 0)
            r.first = std::move(run);
    }
    // When the server is slow after the first run, there is a single time, and the median is that
    // time.
    r.medianMs = median(r.times);
    return r;
}

// Returns nullopt when the peer is disabled, or when python or a script is missing and the peer
// was not required. If it was required, it returns a result carrying an error text, so the report
// and the goals show it as failed.
std::optional<PeerResult> runPeerScript(const DigOptions& options, const QString& videoHost) {
    if (options.peer == DigOptions::Peer::Never)
        return std::nullopt;
    const QString python = findPython();
    // An empty --peer-script option falls back to the built-in script.
    const QString script = options.peerScript.isEmpty() ? builtInPeerScript() : options.peerScript;
    if (python.isEmpty() || script.isEmpty()) {
        if (options.peer == DigOptions::Peer::Always)
            return PeerResult{
                QStringLiteral("no python3 on the PATH, or no script"), 0, 0, 0, 0, {}};
        return std::nullopt;
    }
    return runPeer(python, script, videoHost, options.start, options.depth, options.scratchParent);
}

// What the dig's figures are measured against.
struct Comparisons {
    // Stays default-constructed, with no times, when the replay is switched off. The reports check
    // times.empty() for this case.
    Replays bare;
    // Empty when the script was not run; holds an error text when it was required but could not
    // run.
    std::optional<PeerResult> peer;
    // Set only when the dig ran shown, with no delay and a server that is not slow, and the hidden
    // rerun reported no errors.
    std::optional<DigFigures> unshown;  // the same dig with the window hidden
    ReplayResult client;                // the program's own client, without the window
    // Set only under the same conditions as the client replay. reportBreakdown prints the
    // breakdown only when this is present.
    std::optional<Breakdown> steps;
    // Per-widget paint times gathered while profiling was enabled during the main dig.
    std::vector<ProfilingApplication::Share> paints;
};

// Prints the run's conditions before any figure, so the numbers can be read against the machine's
// load, where the scratch folder lives and how stalls were detected.
void reportSetup(const DigOptions& options, const Site& site, const QString& folder,
                 const QString& load) {
    std::printf("bench_dig: depth-%d dig from %s\n", options.depth,
                options.start.toUtf8().constData());
    QString siteText = site.mode + QStringLiteral(", video ") + site.hosts.video;
    if (options.delayMs > 0)
        siteText += QStringLiteral(", every response held %1 ms").arg(options.delayMs);
    if (options.allNew)
        siteText += QStringLiteral(", every related video new");
    row("demo site", siteText);
    // onTmpfs tells whether scratch-file writes went to memory or to disk, which changes the fetch
    // figures.
    row("scratch folder", folder + (onTmpfs(folder) ? QStringLiteral(" (tmpfs: in memory)")
                                                    : QStringLiteral(" (disk)")));
    row("load average before the run", load);
    row("window", options.hidden ? QStringLiteral("not shown") : QStringLiteral("shown"));
    row("graph window", options.graph ? QStringLiteral("open") : QStringLiteral("closed"));
    // A positive tickMs selects the ticker. Zero selects the 2 ms thread-state probe, whose
    // figures reportStalls labels differently.
    row("stalls found by",
        options.tickMs > 0
            ? QStringLiteral("a ticker on the window's thread, every %1 ms").arg(options.tickMs)
            : QStringLiteral("a probe of the thread's state, every 2 ms"));
    std::printf("\n");
}

// Dividing by rows is only valid because main stops with a failure when the dig listed no rows.
void reportRows(const DigFigures& f, const Replays& bare) {
    row("rows", QString::number(f.rows));
    row("rows from the start page",
        QString::number(f.rowsAfterStartPage < 0 ? f.rows : f.rowsAfterStartPage));
    row("watch-page fetches", QString::number(f.watchFetches));
    row("thumbnail fetches", QString::number(f.thumbFetches));
    // The byte count comes from the first bare replay, so it is shown only when a replay ran.
    if (!bare.times.empty())
        row("bytes fetched", kib(double(bare.first.bytes)));
    row("wall time", ms(f.wallMs));
    row("time per row", ms(f.wallMs / f.rows));
    std::printf("\n");
}

// Per-row costs for the early and late stretches are printed only when the figures provide them.
void reportProcessor(const DigFigures& f) {
    row("processor time of the window's thread", ms(f.cpuMs));
    row("  per row", ms(f.cpuMs / f.rows));
    if (const std::optional<double> early = f.cpuPerRowEarly())
        row("  per row, rows 1 to 2,000", ms(*early));
    if (const std::optional<double> late = f.cpuPerRowLate())
        row("  per row, rows 2,000 to 10,000",
            ms(*late) + QStringLiteral(" (rows %1 to %2; %3 of the first rows' cost)")
                            .arg(f.cpuAtFlatFrom->rows)
                            .arg(f.cpuAtLastRow.rows)
                            .arg(ratio(*late / *f.cpuPerRowEarly())));
    std::printf("\n");
}

void reportMemory(const DigFigures& f) {
    // Example: a peak of 300,000 KiB over a baseline of 100,000 KiB gives 204,800,000 bytes. Over
    // 8,000 rows that is 25,600 bytes a row.
    const double peakGrowthBytes = double(f.peakKiB - f.rssBeforeKiB) * 1024;
    row("peak RSS growth",
        kib(peakGrowthBytes) + (f.peakWasReset ? QString() : QStringLiteral(" (peak not reset)")));
    row("peak memory per row", kib(peakGrowthBytes / f.rows));
    if (const std::optional<MemorySample> from = f.marginalFrom())
        row("  per row after the first rows",
            kib(double(f.peakKiB - from->rssKiB) * 1024 / (f.rows - from->rows)) +
                QStringLiteral(" (rows %1 to %2)").arg(from->rows).arg(f.rows));
    // Uses the RSS after the dig, not the peak, so memory freed when the dig ended is not counted.
    row("RSS growth kept after the dig", kib(double(f.rssAfterKiB - f.rssBeforeKiB) * 1024));
    row("thumbnail store per row (ImageList1)", kib(double(f.imageBytes) / f.rows));
    std::printf("\n");
}

// The first lines depend on how stalls were found. With probe samples, gapsMs holds runs of 2 ms
// or more; with the ticker, it holds every event-loop turn.
void reportStalls(const DigFigures& f) {
    // How many watch pages and thumbnails were fetched while the longest stall lasted.
    const auto [watch, thumbs] = f.fetchesInLongestGap();
    if (f.probeSamples > 0) {
        row("probe samples", QStringLiteral("%1 (%2 late by a period or more)")
                                 .arg(f.probeSamples)
                                 .arg(f.lateProbeSamples));
        row("runs of 2 ms or more", QString::number(f.gapsMs.size()));
    } else {
        row("event-loop turns seen", QString::number(f.gapsMs.size()));
    }
    row("longest stall",
        ms(f.longestGapMs) + QStringLiteral(" (%1 on the processor; %2 watch pages, %3 thumbnails "
                                            "fetched in it)")
                                 .arg(ms(f.longestGapCpuMs))
                                 .arg(watch)
                                 .arg(thumbs));
    if (!f.gapsMs.empty())
        row(f.probeSamples > 0 ? "99th percentile run" : "99th percentile gap",
            ms(percentile(f.gapsMs, 0.99)));
    // Counts gaps against the same 50 ms used as the stall goal.
    row("gaps above 50 ms", QString::number(f.gapsAbove(kGoalStallMs)));
    std::printf("\n");
}

// Prints the median together with every run's time and the first run's connection count. It also
// warns when the bare client itself was slow.
void reportBareReplay(const DigFigures& f, const Replays& bare) {
    if (bare.times.empty()) {
        row("bare keep-alive replay", QStringLiteral("not run (--no-replay)"));
        std::printf("\n");
        return;
    }
    QStringList runs;
    for (double t : bare.times)
        runs << ms(t);
    row("bare keep-alive replay (median)",
        ms(bare.medianMs) + QStringLiteral("  [%1; %2 connection(s)]")
                                .arg(runs.join(QStringLiteral(", ")))
                                .arg(bare.first.connections));
    // The max with 1 keeps an empty URL list from dividing by zero. For example, 500 ms over 100
    // URLs is 5 ms a fetch.
    const double perFetch = bare.medianMs / std::max<qsizetype>(1, f.urls.size());
    row("  per fetch", ms(perFetch));
    row("dig / bare replay", ratio(f.wallMs / bare.medianMs));
    if (bare.slowServer)
        std::printf(
            "  note: every fetch takes %.0f ms even for the bare client, well over the delay\n"
            "  asked for: the server holds each response back (Nagle against delayed ACK:\n"
            "  its sockets need TCP_NODELAY). The figures show the server's delay.\n",
            perFetch);
    std::printf("\n");
}

// Three outcomes: the script did not run, it failed with an error text, or its figures are printed
// beside the dig's.
void reportPeer(const DigFigures& f, const std::optional<PeerResult>& peer) {
    if (!peer) {
        row("peer script", QStringLiteral("not run (no python3, or --no-peer)"));
        std::printf("\n");
        return;
    }
    if (!peer->error.isEmpty()) {
        row("peer script", QStringLiteral("failed: ") + peer->error);
        std::printf("\n");
        return;
    }
    row("peer script: rows", QString::number(peer->rows));
    row("  fetches", QString::number(peer->fetches));
    row("  wall time", ms(peer->wallMs));
    row("  processor time", ms(peer->cpuMs));
    QString same = QStringLiteral("yes");
    if (peer->urls != f.urls) {
        // Finds the first index where the two sequences differ and reports it counting from 1. If
        // one list is a prefix of the other, the count is the fetch just past the shorter list.
        // For example, a mismatch at index 4 prints "fetch 5 differs".
        qsizetype at = 0;
        while (at < std::min(peer->urls.size(), f.urls.size()) && peer->urls[at] == f.urls[at])
            ++at;
        same = QStringLiteral("no: fetch %1 differs").arg(at + 1);
    }
    row("  same fetches in the same order", same);
    row("dig / script", ratio(f.wallMs / peer->wallMs));
    std::printf("\n");
}

// Each step alone over the same bodies, and painting as the difference between a shown and an
// unshown window; what is left is the list model, the label and the event processing.
void reportBreakdown(const DigFigures& f, const Comparisons& c) {
    if (c.steps) {
        // Painting is measured as the shown dig's wall time minus the hidden rerun's. Without a
        // hidden rerun it counts as zero.
        const double paintMs = c.unshown ? f.wallMs - c.unshown->wallMs : 0;
        // Rest is whatever the measured steps leave over. For example, a wall of 3,000 ms minus
        // client 1,200, scan 400, thumbnails 300 and painting 500 leaves 600 ms.
        const double restMs = f.wallMs - c.client.ms - c.steps->scanMs - c.steps->thumbMs - paintMs;
        // Prints each share's total right-aligned in 10 characters, then its cost per row to three
        // decimals.
        auto share = [&](const char* name, double value) {
            row(name, QStringLiteral("%1  %2 ms per row")
                          .arg(ms(value), 10)
                          .arg(value / f.rows, 0, 'f', 3));
        };
        std::printf("  where the dig's time goes:\n");
        share("  fetches: program's client + scratch files", c.client.ms);
        // This line is part of the client's time, which is why the rest figure does not subtract
        // it a second time.
        share("    of which scratch file write + read back", c.steps->scratchMs);
        share("  related-video scan of the watch pages", c.steps->scanMs);
        share("  thumbnail into the image list", c.steps->thumbMs);
        if (c.unshown)
            share("  painting (shown minus unshown window)", paintMs);
        share("  rest: list, label, event processing", restMs);
        if (!c.client.error.isEmpty())
            std::printf("  (the client replay failed: %s)\n", c.client.error.toUtf8().constData());
        if (c.unshown && c.unshown->urls != f.urls)
            std::printf("  (the unshown dig fetched another sequence: painting share is rough)\n");
    } else {
        std::printf(
            "  where the dig's time goes: not measured, since every fetch waits for the\n"
            "  site (run without --delay-ms for it)\n");
    }
    if (!c.paints.empty()) {
        std::printf("  painting during the dig, by widget (own time, children excluded):\n");
        // Lists at most the first five entries, in the order shares() returned them.
        for (std::size_t i = 0; i < std::min<std::size_t>(c.paints.size(), 5); ++i) {
            const QString name = QStringLiteral("    ") + c.paints[i].widget;
            std::printf("  %-44s %s in %d paints\n", name.toUtf8().constData(),
                        ms(c.paints[i].ms).toUtf8().constData(), c.paints[i].paints);
        }
    }
    std::printf("\n");
}

// Returns one text for each goal missed; an empty list means every checked goal was met. Goals
// whose conditions do not hold, such as processor time with no delay, are not checked.
QStringList missedGoals(const DigOptions& options, const DigFigures& f, const Comparisons& c) {
    QStringList missed;
    const double bareRatio = f.wallMs / c.bare.medianMs;
    // A slow server is itself reported as missed. It replaces the ratio check, which would only
    // measure the server's delay.
    if (c.bare.slowServer)
        missed << QStringLiteral("ratio not measurable: the server delays every fetch");
    else if (options.delayMs == 0 && !c.bare.times.empty() && bareRatio > kGoalBareRatio)
        missed << QStringLiteral("dig / bare replay %1 > %2")
                      .arg(ratio(bareRatio))
                      .arg(kGoalBareRatio);
    // The peer checks form a chain, so only the first that applies is reported. A failed script
    // comes first, then a differing row count, which makes a time ratio meaningless, then the
    // ratio itself.
    if (c.peer && !c.peer->error.isEmpty()) {
        missed << QStringLiteral("peer script failed");
    } else if (c.peer && c.peer->rows != f.rows) {
        missed << QStringLiteral("the script listed %1 rows, the dig %2")
                      .arg(c.peer->rows)
                      .arg(f.rows);
    } else if (c.peer && f.wallMs / c.peer->wallMs > kGoalPeerRatio) {
        missed << QStringLiteral("dig / script %1 > %2")
                      .arg(ratio(f.wallMs / c.peer->wallMs))
                      .arg(kGoalPeerRatio, 0, 'f', 2);
    }
    // The same figure as reportMemory's peak memory per row.
    const double bytesPerRow = double(f.peakKiB - f.rssBeforeKiB) * 1024 / f.rows;
    if (bytesPerRow > kGoalBytesPerRow)
        missed << QStringLiteral("%1 per row > 30 KB").arg(kib(bytesPerRow));
    if (f.longestGapMs > kGoalStallMs)
        missed << QStringLiteral("stall %1 > 50 ms").arg(ms(f.longestGapMs));
    const double cpuGoal = options.graph ? kGoalCpuPerRowGraphMs : kGoalCpuPerRowMs;
    // Checked only when responses were held. Without a hold, the dig's processor time is not
    // compared with this goal.
    if (options.delayMs > 0 && f.cpuMs / f.rows > cpuGoal)
        missed << QStringLiteral("processor time %1 per row > %2")
                      .arg(ms(f.cpuMs / f.rows), ms(cpuGoal));
    const std::optional<double> early = f.cpuPerRowEarly(), late = f.cpuPerRowLate();
    if (early && late && *late > kGoalFlatGrowth * *early)
        missed << QStringLiteral("later rows cost %1 times the first ones > %2")
                      .arg(ratio(*late / *early))
                      .arg(kGoalFlatGrowth);
    return missed;
}

// Says what went wrong, with the messages the window showed; the exit status.
int reportFailure(const char* what, const BenchPlatform& platform, int rows) {
    std::fprintf(stderr, "bench_dig: %s (%d rows)\n", what, rows);
    for (const QString& text : platform.messages + platform.errors)
        std::fprintf(stderr, "  %s\n", text.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProfilingApplication app(argc, argv);
    DigOptions options;
    // Bad arguments exit with 2, apart from the 1 used for run failures.
    if (!parseDigOptions(QCoreApplication::arguments(), options)) {
        printUsage();
        return 2;
    }
    // Other work on the machine shows up as stalls and wall time; say how busy it was.
    const QString load = loadAverage();

    // The site first, so that its start-up is outside the baseline.
    BenchSite benchSite;
    const std::optional<Site> site = startSite(options, benchSite);
    if (!site)
        return 1;
    // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder when it goes
    // out of scope at the end of main.
    QTemporaryDir scratch(options.scratchParent + QStringLiteral("/bench_dig-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "bench_dig: cannot make a scratch folder in %s\n",
                     options.scratchParent.toUtf8().constData());
        return 1;
    }
    // The trailing slash is there because the folder is handed on as a path prefix.
    const QString folder = scratch.path() + QLatin1Char('/');
    BenchPlatform platform(folder);
    // Errors the application reports reach the platform. Its clean() is checked after start-up and
    // after each dig.
    app.setErrorReporter([&platform](const QString& text) { platform.reportError(text); });
    // Only the video and vendor hosts come from the site just started; the other entries are fixed
    // texts.
    TForm1 form(
        SiteConfig{site->hosts.video, QStringLiteral("youtu.be"), site->hosts.vendor,
                   QStringLiteral("www.paypal.com"), QStringLiteral("donations@clipvane.example")},
        platform);
    if (!options.hidden)
        form.show();
    if (options.graph)
        form.ShowGraph1->trigger();
    // Five passes over the event queue let start-up work finish before cleanliness is checked and
    // timing begins.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!platform.clean())
        return reportFailure("the window did not start cleanly", platform, 0);

    // The dig itself.
    app.enabled = !options.hidden;
    const DigFigures f = runDig(form, options.start, options.depth, options.tickMs);
    app.enabled = false;
    // A dig that lists no rows counts as a failure, which also keeps the per-row divisions in the
    // reports valid.
    if (!platform.clean() || f.rows == 0)
        return reportFailure("the dig failed", platform, f.rows);

    // What it is measured against: the same GET sequence through a bare socket client, the
    // same dig by a short script, and (when fetches do not wait for the site) the dig again
    // with nothing on screen, the program's own client alone and each further step alone.
    Comparisons c;
    c.paints = app.shares();
    // A bare-replay failure ends the run with 1 and prints no report.
    if (options.replay) {
        std::optional<Replays> bare = replayBareClient(f.urls, options);
        if (!bare)
            return 1;
        c.bare = std::move(*bare);
    }
    // The script runs whether or not the replay did.
    c.peer = runPeerScript(options, site->hosts.video);
    // The hidden rerun, the client replay and the step measures run only without a hold and with a
    // replay. Held responses would make them measure the hold again.
    if (options.replay && options.delayMs == 0 && !c.bare.slowServer) {
        // A dig that already ran hidden is its own unshown figure, so it is not rerun.
        if (!options.hidden) {
            // The hide is processed before the rerun starts timing.
            form.hide();
            QCoreApplication::processEvents();
            c.unshown = runDig(form, options.start, options.depth, options.tickMs);
            // A rerun that reported errors is dropped, and painting is then left out of the
            // breakdown.
            if (!platform.clean())
                c.unshown.reset();
        }
        c.client = replayClient(f.urls, folder);
        // The steps reuse the bodies fetched by the first bare replay, along with the list's
        // background colour.
        c.steps = measureSteps(f.urls, c.bare.first.bodies, folder,
                               form.lv1->palette().color(QPalette::Base));
    }

    // Reports are printed only after every measurement has finished.
    reportSetup(options, *site, folder, load);
    reportRows(f, c.bare);
    reportProcessor(f);
    reportMemory(f);
    reportStalls(f);
    reportBareReplay(f, c.bare);
    reportPeer(f, c.peer);
    reportBreakdown(f, c);
    const QStringList missed = missedGoals(options, f, c);
    if (missed.isEmpty())
        std::printf("goals: met\n");
    else
        std::printf("goals: missed: %s\n", missed.join(QStringLiteral("; ")).toUtf8().constData());
    // Output is flushed before exit. The status is 0 even when goals are missed; only the "goals:"
    // line tells.
    std::fflush(stdout);
    return 0;
}
