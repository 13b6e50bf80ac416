// Digging today's YouTube and its front-ends: choosing the source from what the user gives, the
// fetcher's pace and retries on a clock of the test's, and whole digs through the command line
// against a local HTTPS stand-in, with every way the site can refuse told in words.
#include "app/command_line.h"
#include "app/dig_target.h"
#include "discovery/prefetching_fetcher.h"
#include "discovery/site_sources.h"
#include "discovery/youtube_page.h"
#include "support/qt_printers.h"
#include "support/youtube_json.h"
#include "support/youtube_stand_in.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <mutex>

namespace {

using namespace std::chrono_literals;

// ---- what the user gives ----

TEST(DigTargetTest, TheAddressOrTheChoiceDecidesTheSourceAndTheIdentifier) {
    using K = SourceChoice::Kind;
    // Three choices to pass as digTarget's second argument. A default-constructed SourceChoice
    // stands for the build's own site, so a YouTube address read under it comes back as
    // K::Default.
    const SourceChoice youTube{K::YouTube, {}};
    const SourceChoice invidious{K::Invidious, QStringLiteral("https://inv.example")};
    const SourceChoice defaultSite{};
    // An empty chosen means the user picked no source. An empty kind means digTarget must return
    // no target, and then id is not checked.
    struct Case {
        const char* text;
        std::optional<SourceChoice> chosen;
        std::optional<K> kind;  // none: no identifier
        const char* id;
    };
    // Cases like "watch?v=short" and "watch?v=dQw4w9WgXcQ" read the same address shape. Only the
    // identifier differs, and the five-letter one is expected as K::Default rather than
    // K::YouTube. Surrounding spaces around a bare identifier are expected to be dropped.
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3", {}, K::YouTube, "dQw4w9WgXcQ"},
        {"http://m.youtube.com/watch?feature=x&v=dQw4w9WgXcQ", {}, K::YouTube, "dQw4w9WgXcQ"},
        {"youtube.com/shorts/abcdefghijk", {}, K::YouTube, "abcdefghijk"},
        {"https://youtu.be/dQw4w9WgXcQ?si=zz", {}, K::YouTube, "dQw4w9WgXcQ"},
        {"  dQw4w9WgXcQ  ", {}, K::YouTube, "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=short", {}, K::Default, "short"},
        {"https://www.youtube.com/feed/trending", {}, {}, ""},
        // The build's site reads its addresses as it always has.
        {"http://localhost:18080/watch?v=abc&x=1", {}, K::Default, "abc"},
        {"http://localhost:18080/watch?v=abc", defaultSite, K::Default, "abc"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", defaultSite, K::Default, "dQw4w9WgXcQ"},
        {"no address at all", {}, {}, ""},
        // A chosen instance takes YouTube's addresses, its own and bare identifiers.
        {"https://youtu.be/dQw4w9WgXcQ", invidious, K::Invidious, "dQw4w9WgXcQ"},
        {"https://inv.example/watch?v=dQw4w9WgXcQ", invidious, K::Invidious, "dQw4w9WgXcQ"},
        {"dQw4w9WgXcQ", youTube, K::YouTube, "dQw4w9WgXcQ"},
        {"not a video", youTube, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The third argument is the short-link host, which lets the "youtu.be/" cases resolve to
        // an identifier.
        const auto target = digTarget(QString::fromUtf8(c.text), c.chosen, "youtu.be/");
        // Comparing presence first keeps the dereference of c.kind below from running on a case
        // that expects no target.
        ASSERT_EQ(target.has_value(), c.kind.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->source.kind, *c.kind);
        EXPECT_EQ(target->id, QString::fromUtf8(c.id));
        if (c.chosen) {
            EXPECT_EQ(target->source, *c.chosen);
        }
    }
}

TEST(SourceChoiceTest, ParsesTheSourcesAndRefusesAnythingButAnHttpsHost) {
    struct Case {
        const char* text;
        const char* canonical;  // "": refused
    };
    const Case cases[] = {
        {"default", "default"},
        {"youtube", "youtube"},
        {"invidious:https://inv.example", "invidious:https://inv.example"},
        {"invidious:https://inv.example/", "invidious:https://inv.example"},
        {"piped:https://api.example:8443", "piped:https://api.example:8443"},
        {"invidious:http://inv.example", ""},
        {"invidious:https://inv.example/api", ""},
        {"invidious:https://user@inv.example", ""},
        {"piped:", ""},
        {"YouTube", ""},
        {"vimeo", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto choice = SourceChoice::parse(QString::fromUtf8(c.text), &error);
        // A refusal is compared as an empty QString. The error text must be filled exactly when
        // parse returns nothing, and left empty otherwise.
        EXPECT_EQ(choice ? choice->text() : QString(), QString::fromUtf8(c.canonical));
        EXPECT_EQ(error.isEmpty(), choice.has_value());
    }
}

// Three readers share one locale. Only YouTube's page address carries it, as "&hl=de&gl=AT"; the
// watch addresses never do.
TEST(SourceReadersTest, AddressesNamesAndWhereRowsAreWatched) {
    const SourceHosts hosts;
    const SourceLocale locale{QStringLiteral("de"), QStringLiteral("AT")};
    const auto youTube = makeSourceReader({SourceChoice::Kind::YouTube, {}}, hosts, locale);
    const auto invidious = makeSourceReader(
        {SourceChoice::Kind::Invidious, QStringLiteral("https://inv.example:444")}, hosts, locale);
    const auto piped = makeSourceReader(
        {SourceChoice::Kind::Piped, QStringLiteral("https://api.example")}, hosts, locale);
    const QString id = QStringLiteral("dQw4w9WgXcQ");
    EXPECT_EQ(youTube->pageAddress(id), "https://www.youtube.com/watch?v=dQw4w9WgXcQ&hl=de&gl=AT");
    // The instance's port 444 is kept both in the page address and in the watch address.
    EXPECT_EQ(invidious->pageAddress(id), "https://inv.example:444/api/v1/videos/dQw4w9WgXcQ");
    EXPECT_EQ(piped->pageAddress(id), "https://api.example/streams/dQw4w9WgXcQ");
    EXPECT_EQ(youTube->watchAddress(id), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(invidious->watchAddress(id), "https://inv.example:444/watch?v=dQw4w9WgXcQ");
    // Piped rows are watched on YouTube itself, not on the API host the pages come from.
    EXPECT_EQ(piped->watchAddress(id), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(youTube->sourceName(), "youtube");
    EXPECT_EQ(invidious->sourceName(), "invidious");
    EXPECT_EQ(piped->sourceName(), "piped");
    for (const PageReader* reader : {youTube.get(), invidious.get(), piped.get()})
        EXPECT_FALSE(reader->titlesHoldCharacterReferences());
}

TEST(SourceReadersTest, OnlyAPageWithoutVideoItemsAsksForItsContinuation) {
    using namespace yt_json;
    YouTubeReader reader(QStringLiteral("https://yt.test"), {"en", "GB"});
    // The page's only item is continuation T1. The follow-up is then a request to
    // /youtubei/v1/next, whose body is built from the page's client version "2.2025", the reader's
    // locale and the token.
    const PageReading only = reader.read(watchHtml(pageData({continuationItem("T1")}), "2.2025"));
    ASSERT_TRUE(only.followUp);
    EXPECT_EQ(only.followUp->url, "https://yt.test/youtubei/v1/next?prettyPrint=false");
    EXPECT_EQ(only.followUp->body, youTubeNextRequestBody("2.2025", "en", "GB", "T1"));

    // This page has a video before its continuation T2, so no follow-up is asked for and the one
    // video is read.
    const PageReading full = reader.read(watchHtml(pageData(
        {compact({"abcdefghijk", simpleText("t"), {}, {}, {}, {}, {}}), continuationItem("T2")})));
    EXPECT_FALSE(full.followUp);
    ASSERT_EQ(full.videos.size(), 1u);

    // The reply is read as a list; one that again holds only a continuation lists nothing.
    EXPECT_EQ(reader.readFollowUp(nextReply({continuationItem("T3")})).videos.size(), 0u);
    // A follow-up reply holding only another continuation does not chain a further request.
    EXPECT_FALSE(reader.readFollowUp(nextReply({continuationItem("T3")})).followUp);
}

// ---- pace and retries ----

// Time passes only when the fetcher sleeps.
class TestClock : public FetchClock {
  public:
    // The current time is the construction instant plus all sleeps so far. No wall time passes, so
    // waits of many seconds cost the test nothing.
    std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return start_ + elapsed_;
    }
    // Every sleep adds to one shared total, from whichever fetcher thread it comes. Parallel
    // sleeps therefore add up, so elapsed() can only overstate a wait, which suits the tests'
    // lower bounds.
    void sleepFor(std::chrono::milliseconds duration) override {
        {
            std::lock_guard lock(mutex_);
            elapsed_ += duration;
        }
        // Lets the other threads run, as a real sleep would.
        std::this_thread::yield();
    }
    std::chrono::milliseconds elapsed() const {
        std::lock_guard lock(mutex_);
        return elapsed_;
    }

  private:
    // mutable so that the const now() and elapsed() can still lock it.
    mutable std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds elapsed_{0};
};

struct PoliteFetch {
    YouTubeStandIn site;
    QTemporaryDir scratch;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::vector<FetchWait> waits;
    std::atomic<bool> interrupt{false};

    // Starts from the YouTube policy with the given rate, then swaps in the test clock and records
    // every announced wait in waits.
    FetchPolicy policy(double rate = 0) {
        FetchPolicy p =
            sourceFetchPolicy({SourceChoice::Kind::YouTube, {}}, site.hosts(), {"en", "US"}, rate);
        p.clock = clock;
        p.onWait = [this](const FetchWait& wait) { waits.push_back(wait); };
        return p;
    }
    // Ends in a slash, as the fetcher is given a folder to write into.
    QString folder() const { return scratch.path() + QLatin1Char('/'); }
    QString page(const char* id) const {
        return site.base() + QStringLiteral("/watch?v=") + QLatin1String(id);
    }
};

// Each case queues refusals, then fetches one page on one connection. Without Retry-After the
// waits double, 5 s, 10 s, 20 s; after the third retry the page fails. "Retry-After: 3600" is
// expected to be waited as 600 s.
TEST(PoliteFetcherTest, WaitsAsAskedOrBacksOffDoublingThenEndsEveryLaterFetch) {
    struct Case {
        const char* name;
        std::string headers;
        int refusals;
        std::vector<std::chrono::seconds> waited;
        DigFetcher::Outcome outcome;
    };
    const Case cases[] = {
        {"Retry-After, then served", "Retry-After: 7\r\n", 1, {7s}, DigFetcher::Outcome::Ok},
        {"no Retry-After, always refused", "", 10, {5s, 10s, 20s}, DigFetcher::Outcome::Failed},
        {"an hour asked for", "Retry-After: 3600\r\n", 1, {600s}, DigFetcher::Outcome::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoliteFetch f;
        // Refusals alternate by index: 429 for even i, 503 for odd.
        for (int i = 0; i < c.refusals; ++i)
            f.site.server().push(ScriptedServer::status(
                i % 2 ? 503 : 429, c.headers + "Content-Type: text/html\r\n",
                "<html><form id=\"captcha-form\">unusual traffic</form></html>"));
        PrefetchingFetcher fetcher(1, f.folder(), &f.interrupt, f.policy());
        QByteArray body;
        EXPECT_EQ(fetcher.fetchPage(f.page("startvideo1"), body), c.outcome);
        ASSERT_EQ(f.waits.size(), c.waited.size());
        for (std::size_t i = 0; i < c.waited.size(); ++i) {
            EXPECT_EQ(f.waits[i].delay, c.waited[i]);
            EXPECT_EQ(f.waits[i].attempt, int(i) + 1);
            // Every wait reports 3 as the allowed attempts, whatever the case.
            EXPECT_EQ(f.waits[i].attempts, 3);
        }
        std::chrono::milliseconds total{0};
        for (const auto& w : c.waited)
            total += w;
        // At least the summed waits. Pacing sleeps may add to the clock, so equality is not
        // expected.
        EXPECT_GE(f.clock->elapsed(), total);
        // Only a page that finally failed marks the fetcher blocked; a served retry leaves it
        // open.
        EXPECT_EQ(fetcher.blocked(), c.outcome == DigFetcher::Outcome::Failed);
        if (fetcher.blocked()) {
            EXPECT_TRUE(fetcher.lastFailure().contains("too many requests"))
                << fetcher.lastFailure().toStdString();
            const auto asked = f.site.server().requests().size();
            EXPECT_EQ(fetcher.fetchPage(f.page("compactvid1"), body), DigFetcher::Outcome::Aborted);
            EXPECT_EQ(f.site.server().requests().size(), asked);
        }
    }
}

TEST(PoliteFetcherTest, AWaitEndsAtOnceWhenInterrupted) {
    PoliteFetch f;
    f.site.server().push(ScriptedServer::status(429, "Retry-After: 60\r\n"));
    FetchPolicy policy = f.policy();
    // The first announced wait raises the interrupt. The 60 s wait must then end early, with no
    // second request.
    policy.onWait = [&f](const FetchWait&) { f.interrupt = true; };
    PrefetchingFetcher fetcher(1, f.folder(), &f.interrupt, policy);
    QByteArray body;
    EXPECT_EQ(fetcher.fetchPage(f.page("startvideo1"), body), DigFetcher::Outcome::Aborted);
    EXPECT_LT(f.clock->elapsed(), 60s);
    EXPECT_EQ(f.site.server().requests().size(), 1u);
}

TEST(PoliteFetcherTest, RequestsStartNoFasterThanTheRateOverAllConnections) {
    PoliteFetch f;
    // Two connections, a rate of 2 per second, and no interrupt flag.
    PrefetchingFetcher fetcher(2, f.folder(), nullptr, f.policy(2));
    const QStringList pages = {f.page("compactvid1"), f.page("lockupvideo"), f.page("contonlypge"),
                               f.page("gzipvideo01"), f.page("startvideo1")};
    // All five pages are announced before any is fetched, with an empty second list.
    fetcher.expect(pages, {});
    for (const QString& page : pages) {
        QByteArray body;
        ASSERT_EQ(fetcher.fetchPage(page, body), DigFetcher::Outcome::Ok);
    }
    // Five starts two a second apart: the last one no sooner than two seconds after the first.
    EXPECT_GE(f.clock->elapsed(), 2000ms);
    EXPECT_EQ(f.site.server().requests().size(), 5u);
}

// ---- whole digs through the command line ----

struct DigRun {
    // Stays -1 unless runCommandLine returns.
    int status = -1;
    QByteArray out;
    QString err;
};

DigRun runDig(const YouTubeStandIn& site, const QStringList& arguments) {
    SiteConfig config = SiteConfig::fromBuild();
    config.sources = site.hosts();
    // Nothing of the build's site may be asked for.
    config.videoHost = config.vendorHost = QStringLiteral("127.0.0.1:9");
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    DigRun run;
    // Output and errors go to in-memory buffers, so each test reads exactly what the command line
    // wrote.
    run.status = runCommandLine(arguments, config, {&out, &err, false, nullptr});
    run.out = out.data();
    run.err = QString::fromUtf8(err.data());
    return run;
}

TEST(YouTubeCommandLineTest, DigsTwoLevelsThroughContinuationRedirectAndCompression) {
    YouTubeStandIn site;
    // A rate of 1000 keeps the pacing waits negligible. "de" and "AT" must reach every request, as
    // checked below.
    const DigRun run =
        runDig(site, {"--dig", "https://www.youtube.com/watch?v=startvideo1", "--format", "json",
                      "--lang", "de", "--region", "AT", "--quiet", "--rate", "1000"});
    ASSERT_EQ(run.status, kExitDone) << run.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(run.out).object();
    QStringList ids;
    QJsonObject byId;
    // Rows are kept in their written order for ids, and by identifier for the field checks.
    for (const QJsonValue& row : root["rows"].toArray()) {
        ids << row["id"].toString();
        byId[row["id"].toString()] = row;
    }
    EXPECT_EQ(ids, QStringList({"compactvid1", "lockupvideo", "contonlypge", "redirectvid",
                                "gzipvideo01", "fromgzip001", "afterredir1", "fromcontin1",
                                "level2video", "startvideo1"}));
    const QJsonObject compact = byId["compactvid1"].toObject();
    // An exact count comes back flagged exact. The lockup row's 13000000 is flagged not exact, and
    // its length is read as text.
    EXPECT_EQ(compact["view_count"].toInteger(), 230617484);
    EXPECT_EQ(compact["views_exact"], QJsonValue(true));
    EXPECT_EQ(compact["channel"], "Channel compactvid1");
    EXPECT_EQ(compact["source"], "youtube");
    EXPECT_EQ(compact["seconds"].toInt(), 245);
    const QJsonObject lockup = byId["lockupvideo"].toObject();
    EXPECT_EQ(lockup["view_count"].toInteger(), 13000000);
    EXPECT_EQ(lockup["views_exact"], QJsonValue(false));
    EXPECT_EQ(lockup["length"], "16:59");
    EXPECT_TRUE(lockup["thumbnail"].toString().startsWith("https://127.0.0.1:"));
    // found_via names the page whose continuation listed the row.
    EXPECT_EQ(byId["fromcontin1"].toObject()["found_via"], "contonlypge");

    // One continuation request, for the page that held only a continuation.
    const auto bodies = site.nextBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(QByteArray::fromStdString(bodies[0]),
              youTubeNextRequestBody("2.20250312.01.00", "de", "AT", "token-of-contonlypge"));
    // Every request, continuation included, carries the SOCS cookie and an Accept-Language
    // starting with "de-AT". rfind(x, 0) == 0 is a prefix test.
    for (const TlsServer::Request& request : site.server().requests()) {
        SCOPED_TRACE(request.target());
        EXPECT_NE(request.header("Cookie").find("SOCS=CAI"), std::string::npos);
        EXPECT_EQ(request.header("Accept-Language").rfind("de-AT", 0), 0u);
        if (request.target().rfind("/watch", 0) == 0) {
            EXPECT_NE(request.target().find("&hl=de&gl=AT"), std::string::npos);
        }
    }
}

// A refused start page gives the failed status, no output, and exactly one error line holding that
// refusal's words.
TEST(YouTubeCommandLineTest, ARefusalOfTheStartPageIsOneLineInItsOwnWords) {
    const std::string html = "Content-Type: text/html\r\n";
    struct Case {
        const char* name;
        ScriptedServer::Reply reply;
        const char* words;
    };
    const Case cases[] = {
        {"consent page",
         ScriptedServer::ok("<html><h1>Before you continue to YouTube</h1></html>", html),
         "consent page"},
        {"bot check", ScriptedServer::ok("<html>Sign in to confirm you're not a bot</html>", html),
         "confirm you're not a bot"},
        {"captcha with 429",
         ScriptedServer::status(429, "Retry-After: 0\r\n" + html,
                                "<form id=\"captcha-form\">unusual traffic</form>"),
         "too many requests"},
        {"unknown item type",
         ScriptedServer::ok(
             yt_json::watchHtml(yt_json::pageData({R"({"futureVideoRenderer": {"id": 1}})"}))
                 .toStdString(),
             html),
         "page layout has changed"},
        {"no page data", ScriptedServer::ok("<html>hello</html>", html), "no page data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YouTubeStandIn site;
        site.setReply("startvideo1", c.reply);
        const DigRun run = runDig(site, {"--dig", "startvideo1", "--quiet", "--rate", "100"});
        EXPECT_EQ(run.status, kExitFailed);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.words))) << run.err.toStdString();
    }
}

TEST(YouTubeCommandLineTest, ASiteThatKeepsRefusingEndsTheDigWithTheRowsSoFarWritten) {
    YouTubeStandIn site;
    // These five pages are refused every time. Each gets a zero wait, so retries cost no time.
    for (const char* id :
         {"compactvid1", "lockupvideo", "contonlypge", "redirectvid", "gzipvideo01"})
        site.setReply(id, ScriptedServer::status(429, "Retry-After: 0\r\n", "slow down"));
    const DigRun run =
        runDig(site, {"--dig", "youtu.be/startvideo1", "--connections", "1", "--rate", "100"});
    EXPECT_EQ(run.status, kExitFailed);
    // The third of three retry notices must appear before the dig gives up.
    EXPECT_TRUE(run.err.contains("the site answered 429: waiting 0 s before trying again (3 of 3)"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("kept refusing requests")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("5 rows found so far are written")) << run.err.toStdString();
    // Six CRLF-ended lines: one per row found so far, five, plus one more.
    EXPECT_EQ(run.out.count("\r\n"), 6) << run.out.toStdString();
    // The first refused page and its three retries, then nothing more.
    EXPECT_EQ(site.server().requests().size(), 1u + 4u);
}

TEST(YouTubeCommandLineTest, InstanceFailuresAreToldInTheInstancesWords) {
    struct Case {
        const char* name;
        const char* site;
        ScriptedServer::Reply reply;
        const char* words;
    };
    const Case cases[] = {
        {"error JSON", "invidious",
         ScriptedServer::status(500, "Content-Type: application/json\r\n",
                                R"({"error": "Could not extract video info"})"),
         "Could not extract video info"},
        {"HTML instead of JSON", "invidious",
         ScriptedServer::ok("<html><body>502 Bad Gateway</body></html>",
                            "Content-Type: text/html\r\n"),
         "web page instead of data"},
        {"Piped error JSON", "piped",
         ScriptedServer::status(404, "Content-Type: application/json\r\n",
                                R"({"error": "Video unavailable"})"),
         "Video unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YouTubeStandIn site;
        // The pushed reply answers the very first request the run makes.
        site.server().push(c.reply);
        const DigRun run = runDig(site, {"--dig", "dQw4w9WgXcQ", "--site",
                                         QStringLiteral("%1:%2").arg(c.site, site.base())});
        EXPECT_EQ(run.status, kExitFailed);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.words))) << run.err.toStdString();
        // Exactly one request: none of these failures is retried.
        ASSERT_EQ(site.server().requests().size(), 1u);
        EXPECT_EQ(site.server().requests()[0].target(), std::string(c.site) == "piped"
                                                            ? "/streams/dQw4w9WgXcQ"
                                                            : "/api/v1/videos/dQw4w9WgXcQ");
    }
}

TEST(YouTubeCommandLineTest, ACertificateNobodyTrustsFailsNamingTheHostAndTheReason) {
    YouTubeStandIn site(TlsServer::Certificate::UnknownAuthority);
    const DigRun run = runDig(site, {"--dig", "startvideo1", "--quiet"});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_TRUE(run.err.contains("127.0.0.1: certificate verify failed")) << run.err.toStdString();
    // The dig must fail before any handshake completes, so no HTTP request is sent.
    EXPECT_EQ(site.server().handshakesCompleted(), 0);
}

TEST(YouTubeCommandLineTest, OptionsOfTheSourcesAreChecked) {
    YouTubeStandIn site;
    // Each case is refused as usage: an unknown site, a plain-http instance, a zero rate, and a
    // language with a space.
    for (const QStringList& arguments :
         {QStringList{"--dig", "x", "--site", "vimeo"},
          QStringList{"--dig", "x", "--site", "invidious:http://inv.example"},
          QStringList{"--dig", "x", "--rate", "0"}, QStringList{"--dig", "x", "--lang", "e n"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const DigRun run = runDig(site, arguments);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_EQ(run.err.count('\n'), 1);
    }
    // Usage errors end the run before anything is fetched, across all four cases.
    EXPECT_TRUE(site.server().requests().empty());
}

}  // namespace
