// The same page fetched over plain HTTP (classic rules) and over HTTPS (modern rules) on
// loopback, on a kept connection and with a new handshake for every fetch, and with a server
// that holds each response for 20 ms the way a busy site does.
//   bench_https --benchmark_counters_tabular=true
#include "base/errors.h"
#include "net/http_client.h"
#include "net/scratch_file.h"
#include "support/scripted_server.h"
#include "support/tls_server.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

namespace {

enum Scheme { kHttp, kHttps };
enum Connection { kKept, kNewEachFetch };

ScriptedServer::Reply pageReply(std::size_t bytes, std::chrono::milliseconds hold) {
    ScriptedServer::Reply reply = ScriptedServer::ok(std::string(bytes, 'p'));
    if (hold.count() > 0) {
        // Nothing, then after the gap the whole response.
        reply.parts.insert(reply.parts.begin(), std::string());
        reply.gap = hold;
    }
    return reply;
}

// Arguments: scheme, page size in KiB, hold in ms, connection.
void BM_FetchPage(benchmark::State& state) {
    const bool tls = state.range(0) == kHttps;
    const std::size_t bytes = std::size_t(state.range(1)) * 1024;
    const std::chrono::milliseconds hold(state.range(2));
    const bool reconnect = state.range(3) == kNewEachFetch;

    QTemporaryDir dir;
    const ScriptedServer::Reply reply = pageReply(bytes, hold);
    std::unique_ptr<ScriptedServer> plain;
    std::unique_ptr<TlsServer> secure;
    HttpClient client;
    QString url;
    if (tls) {
        secure = std::make_unique<TlsServer>();
        secure->setHandler([reply](const TlsServer::Request&) { return reply; });
        const QString authority = dir.path() + QStringLiteral("/authority.pem");
        TlsServer::writeAuthority(authority);
        client.setRules(FetchRules::Modern);
        client.setExtraTrustedCertificates(authority);
        url = secure->url("/watch?v=abc");
    } else {
        plain = std::make_unique<ScriptedServer>();
        plain->setHandler([reply](const ScriptedServer::Request&) { return reply; });
        url = plain->url("/watch?v=abc");
    }

    for (auto _ : state) {
        ScratchFile file(dir.path() + QLatin1Char('/'), QStringLiteral("youtube.0"));
        try {
            client.Get(url, file);
        } catch (const FetchError& e) {
            state.SkipWithError(e.what());
            break;
        }
        if (file.size() != qint64(bytes)) {
            state.SkipWithError("short page");
            break;
        }
        if (reconnect)
            client.disconnect();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
    state.counters["connections"] = client.connectionsOpened();
}

void fetchArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"https", "KiB", "hold_ms", "new_conn"});
    for (int scheme : {kHttp, kHttps}) {
        for (int kib : {16, 1024})
            b->Args({scheme, kib, 0, kKept});
        b->Args({scheme, 16, 0, kNewEachFetch});
        b->Args({scheme, 16, 20, kKept});
    }
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_FetchPage)->Apply(fetchArguments);

}  // namespace

BENCHMARK_MAIN();
