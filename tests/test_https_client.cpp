/*
 * Checks an HTTPS-capable client against local scripted servers: fetching pages over kept
 * connections, decoding and limiting bodies, following redirects, sending POST bodies and cookies,
 * reporting failed statuses and certificate errors, and breaking off stalled transfers. The
 * fixture writes a test authority, trusts it, and resolves every host name to loopback so that one
 * server can answer as many sites. Each fetch goes through fetch(), which first leaves stale bytes
 * in the scratch file, then runs Get or Post and turns each exception kind into fields of Fetched;
 * tests then check success, status, error text and the file left behind. The last two tests drive
 * a raw TLS session against the system trust paths and check the same-site and Retry-After helpers
 * directly.
 */
#include "base/errors.h"
#include "net/body_decoder.h"
#include "net/fetch_rules.h"
#include "net/http_client.h"
#include "net/scratch_file.h"
#include "net/tls_session.h"
#include "net/web_rules.h"
#include "support/compressed.h"
#include "support/scripted_server.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using After = ScriptedServer::After;
using Reply = ScriptedServer::Reply;

namespace {

// Outcome of one fetch: ok is set only when Get or Post returned, aborted only for FetchAborted,
// and status, errorBody and retryAfter are filled only from an HttpStatusError, so otherwise they
// stay 0, empty and unset.
struct Fetched {
    bool ok = false;
    bool aborted = false;
    QString error;
    QByteArray file;
    int status = 0;  // of an HttpStatusError
    QByteArray errorBody;
    std::optional<std::chrono::seconds> retryAfter;
};

// Builds a chunked transfer body: each piece of at most `piece` bytes is preceded by its size in
// hex and CRLF, then comes the zero-size last chunk and an empty trailer; for example "hello" with
// piece 2 gives "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n".
std::string chunked(const std::string& body, std::size_t piece) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); i += piece) {
        const std::string part = body.substr(i, piece);
        char size[32];
        // %zx writes the size in lowercase hex with no leading zeros, as chunk-size lines are
        // written.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Every host name is the loopback address, so that one server plays several sites.
int loopbackResolver(const char*, const char* service, const addrinfo* hints, addrinfo** result) {
    // The requested host is ignored; only the port and the hints are passed on.
    return ::getaddrinfo("127.0.0.1", service, hints, result);
}

class HttpsClientTest : public ::testing::Test {
  protected:
    // The authority written here signs the certificates TlsServer presents, so trusting it lets
    // the client verify them; an ASSERT failing in SetUp stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        authority = dir.path() + QStringLiteral("/authority.pem");
        TlsServer::writeAuthority(authority);
        client.setRules(FetchRules::Modern);
        QString error;
        ASSERT_TRUE(client.setExtraTrustedCertificates(authority, &error)) << error.toStdString();
        // Two limits here; a later test passes a third and calls the two-argument form again to go
        // back.
        client.setTimeouts(5s, 5s);
        client.setResolver(loopbackResolver);
    }

    // One fetch into a scratch file that held older content; a POST when body is given.
    Fetched fetch(HttpClient& with, const QString& url, qint64 bodyLimit = kPageBodyLimit,
                  const std::optional<QByteArray>& body = std::nullopt) {
        // Writes 4096 'S' bytes under the name the scratch file then uses, so a test can tell a
        // replaced or emptied file from leftover content: a failed fetch must leave an empty file,
        // not stale bytes.
        const QString folder = dir.path() + QLatin1Char('/');
        {
            QFile stale(folder + QStringLiteral("youtube.0"));
            stale.open(QIODevice::WriteOnly);
            stale.write(QByteArray(4096, 'S'));
        }
        Fetched result;
        ScratchFile file(folder, QStringLiteral("youtube.0"));
        // Each exception kind fills its own fields of the result; any other exception leaves this
        // function and fails the test.
        try {
            if (body)
                with.Post(url, *body, file, bodyLimit);
            else
                with.Get(url, file, bodyLimit);
            result.ok = true;
        } catch (const FetchAborted& e) {
            result.aborted = true;
            result.error = e.message();
        } catch (const HttpStatusError& e) {
            result.error = e.message();
            result.status = e.status();
            result.errorBody = e.body();
            result.retryAfter = e.retryAfter();
        } catch (const FetchError& e) {
            result.error = e.message();
        }
        // The file is read back by path after every fetch, success or not, so the tests can check
        // what a failure leaves behind.
        file.close();
        result.file = ScratchFile::readAll(file.path());
        return result;
    }
    Fetched fetch(const QString& url, qint64 bodyLimit = kPageBodyLimit) {
        return fetch(client, url, bodyLimit);
    }

    QTemporaryDir dir;
    QString authority;
    TlsServer server;
    HttpClient client;
};

// Two GETs on one client must share one TCP connection and one TLS handshake.
TEST_F(HttpsClientTest, PageOverHttpsOnOneKeptConnectionWithABrowsersHeaders) {
    server.push(ScriptedServer::ok("<html>first</html>"));
    server.push(ScriptedServer::ok("<html>second</html>"));
    const Fetched first = fetch(server.url("/watch?v=abc"));
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.file, "<html>first</html>");
    const Fetched second = fetch(server.url("/watch?v=def"));
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.file, "<html>second</html>");

    EXPECT_EQ(client.connectionsOpened(), 1);
    EXPECT_EQ(server.handshakesCompleted(), 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    const auto& r = requests[0];
    EXPECT_EQ(r.raw.substr(0, r.raw.find("\r\n")), "GET /watch?v=abc HTTP/1.1");
    // The Host header carries the port because the server does not listen on the default HTTPS
    // port.
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip, deflate");
    EXPECT_NE(r.header("User-Agent").find("Mozilla/5.0 (Windows NT 10.0"), std::string::npos);
    EXPECT_FALSE(r.header("Accept-Language").empty());
    // A GET has no body, so it sends no Content-Length.
    EXPECT_FALSE(r.hasHeader("Content-Length"));

    // The same host over another scheme or port is another connection.
    ScriptedServer plain;
    plain.push(ScriptedServer::ok("plain"));
    const Fetched overHttp = fetch(plain.url("/x"));
    EXPECT_TRUE(overHttp.ok) << overHttp.error.toStdString();
    // The plain server's fetch counts as a second connection even though the host name matches.
    EXPECT_EQ(client.connectionsOpened(), 2);
}

// Each case scripts what the first connection does after its first reply; when the server has
// closed the kept connection, the client must open a new one and resend, giving two connections,
// while a connection left open serves both requests.
TEST_F(HttpsClientTest, AKeptTlsConnectionThatTheServerClosedIsReplacedAndTheRequestResent) {
    const struct {
        const char* name;
        Reply first;
        Reply second;  // what the kept connection does with the next request
        int connections;
    } cases[] = {
        {"closed while idle", Reply(ScriptedServer::ok("first").parts[0], After::Close),
         ScriptedServer::ok("second"), 2},
        {"closed unanswered", ScriptedServer::ok("first"), Reply("", After::Close), 2},
        {"kept", ScriptedServer::ok("first"), ScriptedServer::ok("second"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer site;
        site.push(c.first);
        site.push(c.second);
        // Answers with "second" any request the pushed replies leave, so a request resent on a
        // fresh connection still gets a page.
        site.setHandler([](const TlsServer::Request&) { return ScriptedServer::ok("second"); });
        // A fresh client per case, so connectionsOpened counts only this case's connections.
        HttpClient fresh;
        fresh.setRules(FetchRules::Modern);
        fresh.setExtraTrustedCertificates(authority);
        fresh.setTimeouts(5s, 5s);
        EXPECT_EQ(fetch(fresh, site.url("/1")).file, "first");
        // Time for the close to arrive.
        std::this_thread::sleep_for(50ms);
        const Fetched second = fetch(fresh, site.url("/2"));
        EXPECT_TRUE(second.ok) << second.error.toStdString();
        EXPECT_EQ(second.file, "second");
        EXPECT_EQ(fresh.connectionsOpened(), c.connections);
    }
}

struct EncodingCase {
    const char* name;
    std::string headers;
    std::string body;
    bool ok;
};

// Each case must give either exactly the 100 kB page or an empty file, never part of it or the raw
// compressed bytes.
TEST_F(HttpsClientTest, CompressedBodiesAreInflatedOrFailWithAnEmptyFile) {
    const std::string page = "<html>" + std::string(100000, 'p') + "related videos</html>";
    const std::string gzip = compressed(page, 31);
    const EncodingCase cases[] = {
        {"gzip", "Content-Encoding: gzip\r\n", gzip, true},
        {"deflate as zlib", "Content-Encoding: deflate\r\n", compressed(page, 15), true},
        {"deflate raw", "Content-Encoding: Deflate\r\n", compressed(page, -15), true},
        {"identity", "Content-Encoding: identity\r\n", page, true},
        {"gzip in one-byte chunks", "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
         chunked(gzip, 1), true},
        {"damaged", "Content-Encoding: gzip\r\n", gzip.substr(0, 20) + std::string(50, 'x'), false},
        {"stream cut off", "Content-Encoding: gzip\r\n", gzip.substr(0, gzip.size() / 2), false},
        {"unknown coding", "Content-Encoding: br\r\n", page, false},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.push(ScriptedServer::ok(c.body, c.headers));
        const Fetched result = fetch(server.url("/page"));
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_TRUE(result.file == (c.ok ? QByteArray::fromStdString(page) : QByteArray()))
            << result.file.size() << " bytes";
    }
}

// The body limit counts inflated bytes: a small compressed body that inflates past 256 KiB fails,
// while one that inflates to exactly 256 KiB passes.
TEST_F(HttpsClientTest, ADecompressionBombFailsAtTheLimitOfTheInflatedSize) {
    constexpr qint64 kLimit = 256 * 1024;
    // 64 MiB of zeros in about 64 KiB.
    const std::string bomb = compressed(std::string(64 << 20, '\0'), 31);
    // Keeps the compressed size well under the limit, so only the inflated size can trip it.
    ASSERT_LT(bomb.size(), 100u * 1024);
    const std::string exact = compressed(std::string(kLimit, 'a'), 31);
    const struct {
        const char* name;
        std::string body;
        bool ok;
    } cases[] = {{"bomb", bomb, false}, {"exactly the limit", exact, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.push(ScriptedServer::ok(c.body, "Content-Encoding: gzip\r\n"));
        const Fetched result = fetch(server.url("/bomb"), kLimit);
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_EQ(result.file.size(), c.ok ? kLimit : 0);
        if (!c.ok) {
            EXPECT_TRUE(result.error.contains(QLatin1String("larger than")))
                << result.error.toStdString();
        }
    }
    // After the refused bomb the same client must still fetch normally.
    server.push(ScriptedServer::ok("after"));
    EXPECT_EQ(fetch(server.url("/after")).file, "after");
}

struct RedirectCase {
    const char* name;
    // One redirect each, then the page; PORT stands for the server's port.
    std::vector<std::string> locations;
    bool ok;
    int requests;  // that reach the server
    const char* message;
};

std::string withPort(std::string text, std::uint16_t port) {
    const std::size_t at = text.find("PORT");
    if (at != std::string::npos)
        text.replace(at, 4, std::to_string(port));
    return text;
}

// Allows at most five redirects: three hops plus the page make four requests, five hops make six,
// and a sixth Location is refused without being requested; a redirect to another site or down to
// http is refused after the first request.
TEST_F(HttpsClientTest, RedirectsAreFollowedOnlyWithinTheSiteOverHttpsAndAtMostFive) {
    const RedirectCase cases[] = {
        {"www to m to bare, then relative",
         {"https://m.site.test:PORT/watch?v=1", "https://site.test:PORT/a", "/b?c=d"},
         true,
         4,
         nullptr},
        {"five", {"/1", "/2", "/3", "/4", "/5"}, true, 6, nullptr},
        {"six", {"/1", "/2", "/3", "/4", "/5", "/6"}, false, 6, "Too many redirects"},
        {"another site", {"https://other.example:PORT/"}, false, 1, "another site"},
        {"down to http", {"http://www.site.test:PORT/"}, false, 1, "not https"},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer site;
        for (std::size_t i = 0; i < c.locations.size(); ++i)
            site.push(ScriptedServer::status(
                i % 2 ? 301 : 302, "Location: " + withPort(c.locations[i], site.port()) + "\r\n",
                "moved"));
        site.push(ScriptedServer::ok("the page"));
        const Fetched result = fetch(site.url("/start", "www.site.test"));
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_EQ(result.file, c.ok ? "the page" : "");
        if (c.message) {
            EXPECT_TRUE(result.error.contains(QLatin1String(c.message)))
                << result.error.toStdString();
        }
        const auto requests = site.requests();
        ASSERT_EQ(int(requests.size()), c.requests);
        if (c.ok) {
            EXPECT_EQ(
                requests.back().header("Host"),
                withPort(c.name[0] == 'w' ? "site.test:PORT" : "www.site.test:PORT", site.port()));
        }
        // Redirect bodies are read off: every hop but a refused one stays on one connection.
        EXPECT_EQ(requests.back().connection, c.name[0] == 'w' ? 3 : 1);
    }
}

// The first POST is answered directly; the second gets a 307 and must be resent as a POST with the
// same body to the new location; the third gets a 303 and must be followed as a GET with no body.
TEST_F(HttpsClientTest, PostSendsItsJsonBodyExactlyAndOnlyA307KeepsIt) {
    const std::string json =
        R"({"context":{"client":{"hl":"en","clientName":"WEB"}},"videoId":"d\u00e9j\u00e0"})";
    server.push(ScriptedServer::ok(R"({"contents":{}})", "Content-Type: application/json\r\n"));
    server.push(ScriptedServer::status(307, "Location: /youtubei/v1/next?again=1\r\n"));
    server.push(ScriptedServer::ok("kept"));
    server.push(ScriptedServer::status(303, "Location: /elsewhere\r\n"));
    server.push(ScriptedServer::ok("got"));

    const QString endpoint = server.url("/youtubei/v1/next?prettyPrint=false", "www.site.test");
    const Fetched first = fetch(client, endpoint, kPageBodyLimit, QByteArray::fromStdString(json));
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.file, R"({"contents":{}})");
    const Fetched kept = fetch(client, endpoint, kPageBodyLimit, QByteArray::fromStdString(json));
    EXPECT_EQ(kept.file, "kept") << kept.error.toStdString();
    const Fetched turned = fetch(client, endpoint, kPageBodyLimit, QByteArray::fromStdString(json));
    EXPECT_EQ(turned.file, "got") << turned.error.toStdString();

    const auto requests = server.requests();
    // Requests in order: the first POST, the POST answered by 307, its resent POST, the POST
    // answered by 303, and the GET that follows it.
    ASSERT_EQ(requests.size(), 5u);
    const std::string line = "POST /youtubei/v1/next?prettyPrint=false HTTP/1.1\r\n";
    EXPECT_EQ(requests[0].raw.substr(0, line.size()), line);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(json.size()));
    EXPECT_EQ(requests[0].body, json);
    EXPECT_EQ(requests[2].raw.substr(0, 5), "POST ");
    EXPECT_EQ(requests[2].target(), "/youtubei/v1/next?again=1");
    EXPECT_EQ(requests[2].body, json);
    EXPECT_EQ(requests[4].raw.substr(0, 4), "GET ");
    EXPECT_TRUE(requests[4].body.empty());
    EXPECT_FALSE(requests[4].hasHeader("Content-Length"));
    // All on the one connection: each body ended exactly where the next request began.
    EXPECT_EQ(client.connectionsOpened(), 1);

    // A client left at its defaults cannot complete this fetch.
    HttpClient classic;
    EXPECT_FALSE(fetch(classic, endpoint, kPageBodyLimit, QByteArrayLiteral("{}")).ok);
}

TEST_F(HttpsClientTest, ConsentCookieGoesToItsSiteAlongsideTheStoredOnes) {
    client.setSiteCookie(".site.test", "SOCS", "CAI");
    server.push(ScriptedServer::ok("a", "Set-Cookie: VISITOR=v1; Path=/; Secure; HttpOnly\r\n"));
    server.setHandler([](const TlsServer::Request&) { return ScriptedServer::ok("x"); });
    ASSERT_TRUE(fetch(server.url("/", "www.site.test")).ok);
    ASSERT_TRUE(fetch(server.url("/watch?v=1", "www.site.test")).ok);
    ASSERT_TRUE(fetch(server.url("/", "site.test")).ok);
    ASSERT_TRUE(fetch(server.url("/", "localhost")).ok);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Cookie"), "SOCS=CAI");
    // A secure cookie goes back over HTTPS.
    EXPECT_EQ(requests[1].header("Cookie"), "VISITOR=v1; SOCS=CAI");
    // VISITOR is host-only, so the bare host gets only the consent cookie.
    EXPECT_EQ(requests[2].header("Cookie"), "SOCS=CAI");
    EXPECT_FALSE(requests[3].hasHeader("Cookie"));
}

struct StatusCase {
    const char* name;
    Reply reply;
    int status;
    std::optional<std::chrono::seconds> retryAfter;
    std::string body;
};

// Each failed reply must reach the caller as an HttpStatusError with its status, its body
// (inflated if compressed, read to the close if no length is given) and any Retry-After, while the
// scratch file stays empty.
TEST_F(HttpsClientTest, FailedRepliesReachTheCallerWithStatusRetryAfterAndBody) {
    // The date is 90 seconds after now because the client measures an HTTP-date Retry-After
    // against the current time; the 3-second tolerance below covers time spent in the test.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(90);
    const std::string httpDate =
        later.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toStdString();
    const std::string json = R"({"error":"This video is unavailable"})";
    const StatusCase cases[] = {
        {"too many, seconds", ScriptedServer::status(429, "Retry-After: 120\r\n", "slow down"), 429,
         120s, "slow down"},
        {"unavailable, date",
         ScriptedServer::status(503, "Retry-After: " + httpDate + "\r\n", "", After::KeepOpen), 503,
         90s, ""},
        {"instance error", ScriptedServer::status(500, "Content-Type: application/json\r\n", json),
         500, std::nullopt, json},
        {"compressed error",
         ScriptedServer::status(400, "Content-Encoding: gzip\r\n", compressed(json, 31)), 400,
         std::nullopt, json},
        {"until close", Reply("HTTP/1.1 502 Bad Gateway\r\n\r\n" + json, After::Close), 502,
         std::nullopt, json},
        {"redirect without a location", ScriptedServer::status(302, "", "nowhere"), 302,
         std::nullopt, "nowhere"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.push(c.reply);
        const Fetched result = fetch(server.url("/api/v1/videos/x"));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status) << result.error.toStdString();
        EXPECT_TRUE(result.file.isEmpty());
        EXPECT_EQ(result.errorBody.toStdString(), c.body);
        ASSERT_EQ(result.retryAfter.has_value(), c.retryAfter.has_value());
        if (c.retryAfter) {
            EXPECT_NEAR(double(result.retryAfter->count()), double(c.retryAfter->count()), 3);
        }
    }
}

struct CertificateCase {
    const char* name;
    TlsServer::Certificate certificate;
    bool trustAuthority;
    const char* host;
    const char* reason;
};

// Every certificate failure must give "host: certificate verify failed: reason", leave an empty
// file and reach the server before any request is sent.
TEST_F(HttpsClientTest, CertificateFailuresNameTheHostAndTheReasonAndSendNothing) {
    const CertificateCase cases[] = {
        {"unknown authority", TlsServer::Certificate::UnknownAuthority, true, "127.0.0.1",
         "unable to get local issuer certificate"},
        {"test authority not added", TlsServer::Certificate::Local, false, "localhost",
         "unable to get local issuer certificate"},
        {"another host's", TlsServer::Certificate::OtherHost, true, "www.site.test",
         "hostname mismatch"},
        {"another address's", TlsServer::Certificate::OtherHost, true, "127.0.0.1",
         "IP address mismatch"},
        {"expired", TlsServer::Certificate::Expired, true, "localhost", "certificate has expired"},
    };
    for (const CertificateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer bad(c.certificate);
        bad.setHandler([](const TlsServer::Request&) { return ScriptedServer::ok("secret"); });
        HttpClient fresh;
        fresh.setRules(FetchRules::Modern);
        fresh.setResolver(loopbackResolver);
        fresh.setTimeouts(5s, 5s);
        if (c.trustAuthority)
            fresh.setExtraTrustedCertificates(authority);
        const Fetched result = fetch(fresh, bad.url("/", c.host));
        EXPECT_FALSE(result.ok);
        const QString expected = QStringLiteral("%1: certificate verify failed: %2")
                                     .arg(QLatin1String(c.host), QLatin1String(c.reason));
        EXPECT_EQ(result.error, expected);
        EXPECT_TRUE(result.file.isEmpty());
        EXPECT_TRUE(bad.requests().empty());
    }
}

// The silent server accepts the connection but never answers the handshake, so the client waits
// and calls the idle hook while it waits.
TEST_F(HttpsClientTest, AStalledHandshakeIsBrokenOffByStopOrByTheConnectLimit) {
    server.setSilent(true);
    int hooks = 0;
    client.setIdleHook([&] {
        ++hooks;
        // Asking to abort from inside the hook must end the fetch with FetchAborted.
        client.requestAbort();
    });
    const Fetched aborted = fetch(server.url("/"));
    EXPECT_TRUE(aborted.aborted) << aborted.error.toStdString();
    // Broken off at the first turn of the window, not at any limit.
    EXPECT_EQ(hooks, 1);

    hooks = 0;
    client.setIdleHook([&] { ++hooks; });
    // With a 300 ms connect limit and no abort, the handshake times out; the hook must still run
    // repeatedly in the meantime, and this attempt is the client's second connection.
    client.setTimeouts(300ms, 5s);
    const Fetched timedOut = fetch(server.url("/"));
    EXPECT_FALSE(timedOut.ok);
    EXPECT_FALSE(timedOut.aborted);
    EXPECT_TRUE(timedOut.error.contains(QLatin1String("TLS handshake")))
        << timedOut.error.toStdString();
    EXPECT_GE(hooks, 5);
    EXPECT_EQ(client.connectionsOpened(), 2);
}

// The third limit bounds the whole body: 100000 declared bytes arriving one every 20 ms cannot
// finish in 300 ms, so the fetch fails with "took longer" while the hook keeps running.
TEST_F(HttpsClientTest, ABodyStreamingOverTlsKeepsTheWindowPaintingAndHonoursTheLimits) {
    int hooks = 0;
    client.setIdleHook([&] { ++hooks; });
    client.setTimeouts(5s, 5s, 300ms);
    server.push(
        ScriptedServer::endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "t", 20ms));
    const Fetched trickle = fetch(server.url("/trickle"));
    EXPECT_FALSE(trickle.ok);
    EXPECT_TRUE(trickle.error.contains(QLatin1String("took longer")))
        << trickle.error.toStdString();
    EXPECT_GE(hooks, 5);
    EXPECT_TRUE(trickle.file.isEmpty());

    client.setTimeouts(5s, 5s);
    // A reply with no length that sends 8192-byte blocks without end must stop at the 100000-byte
    // limit with "larger than" and an empty file.
    server.push(ScriptedServer::endless("HTTP/1.1 200 OK\r\n\r\n", std::string(8192, 'b')));
    const Fetched endless = fetch(server.url("/endless"), 100000);
    EXPECT_FALSE(endless.ok);
    EXPECT_TRUE(endless.error.contains(QLatin1String("larger than")))
        << endless.error.toStdString();
    EXPECT_TRUE(endless.file.isEmpty());
}

// A body shorter than its Content-Length, or chunks cut off before the last chunk, fail over TLS;
// over plain HTTP only a classic client without setRequireCompleteBody keeps the 600 bytes
// received.
TEST_F(HttpsClientTest, AShortBodyFailsUnderTheModernRulesAndPassesUnderTheClassicOnes) {
    const std::string shortBody =
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'x');
    const std::string cutChunks =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
    for (const std::string& reply : {shortBody, cutChunks}) {
        server.push(Reply(reply, After::Close));
        const Fetched overTls = fetch(server.url("/short"));
        EXPECT_FALSE(overTls.ok);
        EXPECT_TRUE(overTls.file.isEmpty());
    }

    ScriptedServer plain;
    HttpClient classic;
    HttpClient strict;
    strict.setRequireCompleteBody(true);
    const struct {
        const char* name;
        HttpClient& client;
        bool ok;
    } cases[] = {{"classic", classic, true},
                 {"classic, complete body required", strict, false},
                 {"modern over http", client, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plain.push(Reply(shortBody, After::Close));
        const Fetched result = fetch(c.client, plain.url("/short"));
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_EQ(result.file.toStdString(), c.ok ? std::string(600, 'x') : "");
        if (!c.ok) {
            EXPECT_TRUE(result.error.contains(QLatin1String("cut off")))
                << result.error.toStdString();
        }
    }
}

// The system's authorities as OpenSSL's default paths name them: a hashed folder is looked up
// certificate by certificate, a named file is read whole, and a folder without hashed names does
// not count (the bundle is read instead, which does not hold the test's authority).
TEST(SystemTrust, AuthoritiesComeFromTheHashedFolderOrTheNamedFile) {
    // Each case sets the OpenSSL path variables and makes a new TLS context, then handshakes with
    // a server whose certificate the test authority signed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString authority = dir.path() + QStringLiteral("/authority.pem");
    TlsServer::writeAuthority(authority);
    const QString hashed = dir.path() + QStringLiteral("/hashed");
    const QString plain = dir.path() + QStringLiteral("/plain");
    QDir().mkpath(hashed);
    QDir().mkpath(plain);
    {
        QFile pem(authority);
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
        const QByteArray text = pem.readAll();
        BIO* bio = BIO_new_mem_buf(text.constData(), int(text.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        ASSERT_NE(cert, nullptr);
        // The copy is named after the certificate's subject-name hash as eight hex digits plus
        // ".0", the names that OpenSSL's hashed-directory lookup searches for.
        const QString name = QStringLiteral("%1.0").arg(qulonglong(X509_subject_name_hash(cert)), 8,
                                                        16, QLatin1Char('0'));
        X509_free(cert);
        BIO_free(bio);
        ASSERT_TRUE(QFile::copy(authority, hashed + QLatin1Char('/') + name));
        // The plain folder holds the same certificate under a name the hashed lookup does not
        // search for.
        ASSERT_TRUE(QFile::copy(authority, plain + QStringLiteral("/authority.crt")));
    }
    struct Case {
        const char* name;
        QString certDir;
        QString certFile;
        bool trusted;
    };
    const Case cases[] = {
        {"hashed folder", hashed, {}, true},
        {"named file", plain, authority, true},
        {"folder without hashed names", plain, {}, false},
    };
    TlsServer server;
    server.setHandler([](const TlsServer::Request&) { return ScriptedServer::ok("hello"); });
    // The variables are saved so they can be restored after the loop; a null value means the
    // variable was not set.
    const QByteArray savedDir = qgetenv("SSL_CERT_DIR");
    const QByteArray savedFile = qgetenv("SSL_CERT_FILE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("SSL_CERT_DIR", QFile::encodeName(c.certDir));
        if (c.certFile.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", QFile::encodeName(c.certFile));
        // A new context is made in each case, after the variables for that case are set.
        const TlsContext context;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        {
            TlsSession session(context, fd, "localhost");  // a blocking socket: one step
            if (c.trusted) {
                EXPECT_EQ(session.handshake(), TlsSession::Want::Nothing);
            } else {
                try {
                    session.handshake();
                    ADD_FAILURE() << "the handshake passed";
                } catch (const FetchError& e) {
                    EXPECT_EQ(e.message(),
                              QStringLiteral("localhost: certificate verify failed: unable to "
                                             "get local issuer certificate"));
                }
            }
        }
        ::close(fd);
    }
    // Restores each variable, unsetting it if it was absent before rather than leaving it set to
    // empty.
    savedDir.isNull() ? qunsetenv("SSL_CERT_DIR") : qputenv("SSL_CERT_DIR", savedDir);
    savedFile.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", savedFile);
}

// sameSite ignores case and a trailing dot, matches only on whole labels, treats co.uk as a public
// suffix, and compares IP addresses whole.
TEST(WebRules, SameSiteAndRetryAfter) {
    const struct {
        const char* from;
        const char* to;
        bool same;
    } sites[] = {
        {"www.youtube.com", "youtube.com", true},
        {"m.youtube.com", "www.youtube.com", true},
        {"WWW.YouTube.com.", "consent.youtube.com", true},
        {"www.youtube.com", "www.youtube.com.evil.example", false},
        {"youtube.com", "notyoutube.com", false},
        {"www.example.co.uk", "example.co.uk", true},
        {"a.example.co.uk", "b.other.co.uk", false},
        {"yewtu.be", "yewtu.be", true},
        {"127.0.0.1", "0.1", false},
        {"10.0.0.1", "20.0.0.1", false},
    };
    for (const auto& s : sites)
        EXPECT_EQ(sameSite(s.from, s.to), s.same) << s.from << " -> " << s.to;

    // A fixed time lets the HTTP-date cases resolve to exact seconds.
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2024-05-01T12:00:00Z"), Qt::ISODate);
    const struct {
        const char* value;
        std::optional<long> seconds;
    } delays[] = {
        {"120", 120},
        {" 0 ", 0},
        {"Wed, 01 May 2024 12:01:30 GMT", 90},
        {"Wed, 01 May 2024 11:00:00 GMT", 0},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& d : delays) {
        const auto parsed = parseRetryAfter(d.value, now);
        ASSERT_EQ(parsed.has_value(), d.seconds.has_value()) << d.value;
        if (d.seconds) {
            EXPECT_EQ(parsed->count(), *d.seconds) << d.value;
        }
    }
}

}  // namespace
