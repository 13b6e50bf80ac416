#pragma once

#include "discovery/dig_engine.h"
#include "net/fetch_rules.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class HttpClient;
struct FetchResult;

// Where the fetcher's waits take their time from: the real clock, or a test's.
class FetchClock {
  public:
    virtual ~FetchClock() = default;
    virtual std::chrono::steady_clock::time_point now() const;
    // Sleeps for a short while (at most a few tens of milliseconds are asked for at once).
    virtual void sleepFor(std::chrono::milliseconds duration);
};

// A wait the site asked for (a 429 or 503), told before it begins.
struct FetchWait {
    QString url;
    int status = 0;
    std::chrono::seconds delay{0};
    int attempt = 1;  // 1 for the first retry
    int attempts = 1;
};

// How the fetcher treats the site. The defaults are the build's own site's conduct.
struct FetchPolicy {
    FetchRules rules = FetchRules::Classic;
    // Run on every connection's client before its first fetch (cookies, headers, trust).
    std::function<void(HttpClient&)> prepareClient;
    // At most this many requests start per second over all connections; 0: no limit.
    double requestsPerSecond = 0;
    // A 429 or 503 is tried again this many times, after its Retry-After or a backoff that
    // starts at firstBackoff and doubles; then the fetch fails and no later one is made.
    int retries = 0;
    std::chrono::seconds firstBackoff{5};
    // Words for a failed fetch (an error reply's own explanation); the client's otherwise.
    std::function<QString(const FetchResult&)> describeFailure;
    // Told on the dig's thread, before each wait.
    std::function<void(const FetchWait&)> onWait;
    // Called on the dig's thread every few milliseconds while it waits for a body.
    std::function<void()> whileWaiting;
    std::shared_ptr<FetchClock> clock;  // null: the real one
};

// Serves a dig's downloads from up to N keep-alive connections, each its own HttpClient on its own
// thread. The dig still asks for every body in its own order and gets the same bytes; the
// connections only start early on what it said it will ask for next (DigFetcher::expect):
// the thumbnails of the page at hand first, then the pages of the level in order, a bounded
// number ahead. What is fetched ahead is bounded in bytes too (64 MB, arriving or waiting to be
// taken, whatever the site sends): past that a fetch ahead is broken off and tried again once the
// dig has taken a body. What the dig asks for is always fetched. With one connection nothing
// starts before it is asked for, so the requests go out exactly in the dig's order.
//
// The HTTP client writes bodies into files: each connection has one in scratchFolder (which ends
// with a separator), replaced by every fetch; the body is taken from the file's copy in memory.
class PrefetchingFetcher : public DigFetcher {
  public:
    static constexpr int kMaxConnections = 16;

    // interrupt (may be null) is watched while fetches wait; once it is set, every waiting and
    // later fetch ends as Aborted.
    PrefetchingFetcher(int connections, const QString& scratchFolder,
                       const std::atomic<bool>* interrupt = nullptr, FetchPolicy policy = {});
    ~PrefetchingFetcher() override;
    PrefetchingFetcher(const PrefetchingFetcher&) = delete;
    PrefetchingFetcher& operator=(const PrefetchingFetcher&) = delete;

    // Throw AppError when a connection's file cannot be made.
    Outcome fetchPage(const QString& url, QByteArray& body) override;
    Outcome fetchThumbnail(const QString& url, QByteArray& body) override;
    void expect(const QStringList& pages, const QStringList& thumbnails) override;
    Outcome fetchFollowUp(const QString& url, const QByteArray& postBody,
                          QByteArray& body) override;

    // A body shorter than its announced length (a connection cut mid-body) fails its fetch
    // instead of counting as whole. Off unless set; takes effect from the next fetch on.
    void setRequireCompleteBodies(bool require);

    // Downloads finished so far (prefetched ones included); safe from any thread.
    qint64 fetchesDone() const;
    // Why the last fetch handed out as Failed failed.
    QString lastFailure() const;
    // Thumbnails handed out as Failed.
    int failedThumbnails() const;
    // The site kept refusing after every retry: the failing fetch and every later one ended
    // without a request. Why, in words.
    bool blocked() const;
    QString blockReason() const;

  private:
    struct State;
    Outcome take(const QString& url, bool page, QByteArray& body,
                 const QByteArray* postBody = nullptr);

    std::unique_ptr<State> d;
};
