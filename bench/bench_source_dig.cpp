// A depth-3 YouTube dig against a local site that holds every response 20 ms, over HTTPS and
// over plain HTTP: what TLS costs a real dig. Two connections, no rate limit, no thumbnails.
//   bench_source_dig --benchmark_counters_tabular=true
// Goal: HTTPS within 1.05x of HTTP.
#include "discovery/dig_session.h"
#include "discovery/site_sources.h"
#include "support/scripted_server.h"
#include "support/tls_server.h"
#include "support/youtube_json.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

namespace {

// Children listed by each page; at depth 3 the dig finds 5 + 25 + 125 videos.
constexpr int kFanOut = 5;
constexpr std::chrono::milliseconds kHold{20};

// Every page lists kFanOut videos of its own: a tree, 155 rows at depth 3.
ScriptedServer::Reply pageOf(const std::string& target) {
    // The target carries only path and query, so a placeholder scheme and host make it a full URL
    // from which QUrlQuery can read the v item.
    const QUrl url(QStringLiteral("http://x") + QString::fromStdString(target));
    const QByteArray id = QUrlQuery(url).queryItemValue(QStringLiteral("v")).toLatin1();
    QByteArrayList items;
    for (int i = 0; i < kFanOut; ++i) {
        // Child id: the parent id's last 8 characters plus the child's digit, padded on the left
        // with 'v' to 11. For "startvideo1" and i = 0 this gives "rtvideo1" + "0", then
        // "vvrtvideo10".
        const QByteArray child = (id.right(8) + QByteArray::number(i)).rightJustified(11, 'v');
        items << yt_json::compact({child,
                                   yt_json::simpleText("Video " + child),
                                   yt_json::simpleText("3:21"),
                                   yt_json::simpleText("1,234 views"),
                                   {},
                                   {},
                                   {"https://i.ytimg.com/vi/" + child + "/default.jpg"}});
    }
    ScriptedServer::Reply reply =
        ScriptedServer::ok(yt_json::watchHtml(yt_json::pageData(items)).toStdString());
    // An empty part goes ahead of the page body, and the reply's gap is set to kHold, so each
    // reply is held before its page is sent.
    reply.parts.insert(reply.parts.begin(), std::string());
    reply.gap = kHold;
    return reply;
}

// Each iteration builds a fresh fetcher and session, so no connection or state from one timed dig
// carries into the next. The rows counter comes from the last iteration.
void dig(benchmark::State& state, const QString& base, const SourceHosts& hosts) {
    QTemporaryDir scratch;
    SourceHosts pointed = hosts;
    // Points the YouTube source at the local server, keeping the caller's other host settings such
    // as the extra trusted certificate.
    pointed.youTube = base;
    const SourceChoice youTube{SourceChoice::Kind::YouTube, {}};
    qint64 rows = 0;
    for (auto _ : state) {
        PrefetchingFetcher fetcher(kPoliteConnections, scratch.path() + QLatin1Char('/'), nullptr,
                                   sourceFetchPolicy(youTube, pointed, {"en", "US"}, 0));
        // Nothing here sets the stop flag, so the dig runs until depth 3 is done.
        bool stop = false;
        DigSession session(makeSourceReader(youTube, pointed, {"en", "US"}), fetcher, stop);
        DigChoices choices;
        choices.fetchThumbnails = false;
        // A failed page is passed over instead of ending the dig, so the rows counter, normally
        // 155, shows any loss.
        choices.pageFailureStopsDig = false;
        session.run(QStringLiteral("startvideo1"), 3, choices);
        rows = qint64(session.rows().size());
    }
    state.counters["rows"] = double(rows);
}

void BM_DigOverHttp(benchmark::State& state) {
    ScriptedServer server;
    server.setHandler([](const ScriptedServer::Request& r) { return pageOf(r.target()); });
    // Default hosts with an http base: plain HTTP and no extra certificates.
    dig(state, server.url(""), {});
}

void BM_DigOverHttps(benchmark::State& state) {
    QTemporaryDir dir;
    // Writes the authority certificate the TLS server's certificate chains to.
    // extraTrustedCertificates below makes the dig trust it.
    TlsServer::writeAuthority(dir.path() + QStringLiteral("/ca.pem"));
    TlsServer server;
    server.setHandler([](const TlsServer::Request& r) { return pageOf(r.target()); });
    SourceHosts hosts;
    hosts.extraTrustedCertificates = dir.path() + QStringLiteral("/ca.pem");
    dig(state, server.url(""), hosts);
    // Handshakes completed over all iterations, showing how far the fetcher's connections were
    // reused.
    state.counters["handshakes"] = double(server.handshakesCompleted());
}

// Real time is measured because a dig mostly waits on held replies, not on the CPU.
BENCHMARK(BM_DigOverHttp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DigOverHttps)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
