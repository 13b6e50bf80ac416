#include "discovery/prefetching_fetcher.h"

#include "base/errors.h"
#include "net/fetch.h"
#include "net/http_client.h"
#include "net/scratch_file.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How often a waiting dig looks at the interrupt flag.
constexpr std::chrono::milliseconds kInterruptPoll{20};
// Pages fetched ahead of the dig per connection: enough to keep every connection busy while the
// dig works through a page's thumbnails, few enough that unread bodies stay a few megabytes.
constexpr int kPagesAheadPerConnection = 4;
// Bytes of bodies fetched ahead of the dig, whether arriving or waiting to be taken. A hostile
// site can make every thumbnail and page as large as the body limits allow; the count bound
// alone would then hold gigabytes.
constexpr qint64 kAheadBudget = 64 * 1024 * 1024;

struct Job {
    Job(QString address, bool isPage, std::atomic<qint64>& heldBytes)
        : url(std::move(address)), page(isPage), held(heldBytes) {}
    ~Job() { held -= counted; }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Under the fetcher's lock: the body now holds bytes.
    void count(qint64 bytes) {
        held += bytes - counted;
        counted = bytes;
    }

    enum class Stage { Queued, Running, Done };
    const QString url;
    const bool page;
    std::atomic<qint64>& held;
    qint64 counted = 0;
    // Still on the dig's list; a job passed over or replaced by a new hint is not.
    bool wanted = true;
    // Broken off for the budget; it goes back to the queue instead of failing.
    bool dropped = false;
    bool ahead = false;  // started before the dig asked for it
    Stage stage = Stage::Queued;
    DigFetcher::Outcome outcome = DigFetcher::Outcome::Failed;
    bool post = false;  // a POST of postBody
    QByteArray postBody;
    QByteArray body;
    QString error;
    std::exception_ptr exception;
};
using JobPtr = std::shared_ptr<Job>;

std::deque<JobPtr> jobsFor(const QStringList& urls, bool pages, std::atomic<qint64>& held) {
    std::deque<JobPtr> jobs;
    for (const QString& url : urls)
        jobs.push_back(std::make_shared<Job>(url, pages, held));
    return jobs;
}

void unwant(const std::deque<JobPtr>& jobs) {
    for (const JobPtr& job : jobs)
        job->wanted = false;
}

// glibc raises its mmap threshold to the size of every large block freed, after which bodies
// come from per-thread arenas that keep them when freed: sixteen connections would keep sixteen
// bodies each, beyond any budget. A fixed threshold gives every large body back when it goes.
void returnLargeBodiesToTheSystem() {
#ifdef __GLIBC__
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1; }();
    (void)once;
#endif
}

// However long a site asks to be left alone, a dig waits no longer than this before it tries again.
constexpr std::chrono::seconds kLongestWait{600};

bool asksToWait(const FetchResult& result) {
    return result.status == FetchStatus::Failed &&
           (result.httpStatus == 429 || result.httpStatus == 503);
}

}  // namespace

std::chrono::steady_clock::time_point FetchClock::now() const {
    return std::chrono::steady_clock::now();
}

void FetchClock::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

struct PrefetchingFetcher::State {
    State(int count, QString scratchFolder, const std::atomic<bool>* flag, FetchPolicy rules)
        : connections(count),
          folder(std::move(scratchFolder)),
          interrupt(flag),
          policy(std::move(rules)),
          clock(policy.clock ? policy.clock : std::make_shared<FetchClock>()) {}

    const int connections;
    const QString folder;
    const std::atomic<bool>* const interrupt;
    const FetchPolicy policy;
    const std::shared_ptr<FetchClock> clock;
    std::atomic<bool> blocked{false};
    // When the next request may start, over all connections.
    std::mutex paceMutex;
    std::chrono::steady_clock::time_point nextSlot{};
    std::atomic<bool> closing{false};
    std::atomic<qint64> finished{0};
    std::atomic<bool> requireComplete{false};
    // Bytes the jobs hold (see Job::count).
    std::atomic<qint64> held{0};

    std::mutex mutex;
    std::condition_variable work;  // a job may be ready to start
    std::condition_variable done;  // a job has finished
    // Hinted and not yet handed to the dig, in the order the dig will ask for them.
    std::deque<JobPtr> pages;
    std::deque<JobPtr> thumbnails;
    // The one the dig waits for when it is no longer (or never was) in the queues.
    JobPtr demanded;
    std::vector<std::thread> workers;
    // Bodies handed to the dig so far, and that count when a job was last dropped for the budget:
    // nothing more starts ahead until the dig has taken a body and so made room.
    qint64 taken = 0;
    qint64 droppedAt = -1;
    // The largest body seen so far, and the jobs running ahead of the dig: a new one starts
    // only if that many more such bodies would still fit.
    qint64 largest = 0;
    int runningAhead = 0;

    // Waits to tell the dig's thread, and why the site blocked the dig (under the lock).
    std::deque<FetchWait> waits;
    QString blockReason;

    // Dig thread only.
    QString lastFailure;
    int failedThumbnails = 0;

    bool interrupted() const { return closing || (interrupt && interrupt->load()); }

    // Sleeps until then on the fetcher's clock; false when interrupted first.
    bool sleepUntil(std::chrono::steady_clock::time_point then) {
        using namespace std::chrono;
        while (true) {
            if (interrupted())
                return false;
            const auto left = duration_cast<milliseconds>(then - clock->now());
            if (left <= milliseconds(0))
                return true;
            clock->sleepFor(std::min(left, kInterruptPoll));
        }
    }

    // Takes the next free start time allowed by the rate and waits for it.
    bool waitForSlot() {
        if (policy.requestsPerSecond <= 0)
            return true;
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / policy.requestsPerSecond));
        std::chrono::steady_clock::time_point slot;
        {
            std::lock_guard lock(paceMutex);
            slot = std::max(clock->now(), nextSlot);
            nextSlot = slot + interval;
        }
        return sleepUntil(slot);
    }

    // One fetch with the policy's pace and retries.
    FetchResult fetch(HttpClient& client, const Job& job, const QString& name,
                      const ScratchFile** receiving) {
        FetchResult result;
        for (int attempt = 0;; ++attempt) {
            if (blocked || !waitForSlot()) {
                result = {};
                result.status = FetchStatus::Aborted;
                return result;
            }
            result = fetchInto(client, job.url, job.page ? BodyKind::Page : BodyKind::Thumbnail,
                               folder, name, receiving, job.post ? &job.postBody : nullptr);
            if (!asksToWait(result) || policy.retries <= 0)
                break;
            if (attempt >= policy.retries) {
                std::lock_guard lock(mutex);
                if (!blocked.exchange(true))
                    blockReason = describe(result);
                break;
            }
            const auto delay = std::min(
                result.retryAfter.value_or(policy.firstBackoff * (1LL << std::min(attempt, 16))),
                kLongestWait);
            {
                std::lock_guard lock(mutex);
                waits.push_back({job.url, result.httpStatus, delay, attempt + 1, policy.retries});
            }
            done.notify_all();
            if (!sleepUntil(clock->now() + delay)) {
                result.status = FetchStatus::Aborted;
                return result;
            }
        }
        if (result.status == FetchStatus::Failed)
            result.error = describe(result);
        return result;
    }

    QString describe(const FetchResult& result) const {
        if (policy.describeFailure) {
            const QString words = policy.describeFailure(result);
            if (!words.isEmpty())
                return words;
        }
        return result.error;
    }

    // Under the lock: what a free connection does next, or nothing.
    JobPtr next() {
        if (interrupted())
            return {};
        if (demanded && demanded->stage == Job::Stage::Queued)
            return demanded;
        // One connection fetches only what the dig asks for, in its order.
        if (connections == 1 || droppedAt == taken ||
            held + (runningAhead + 1) * largest >= kAheadBudget)
            return {};
        const int ahead = connections * kPagesAheadPerConnection;
        const auto queued = [](const JobPtr& job) { return job->stage == Job::Stage::Queued; };
        for (const JobPtr& job : thumbnails)
            if (queued(job))
                return job;
        for (int i = 0; i < ahead && i < int(pages.size()); ++i)
            if (queued(pages[std::size_t(i)]))
                return pages[std::size_t(i)];
        return {};
    }

    void serve(int index) {
        HttpClient client;
        client.setRules(policy.rules);
        if (policy.prepareClient)
            policy.prepareClient(client);
        JobPtr job;
        const ScratchFile* receiving = nullptr;
        client.setIdleHook([this, &client, &job, &receiving] {
            if (interrupted()) {
                client.requestAbort();
                return;
            }
            if (!receiving)
                return;
            std::lock_guard lock(mutex);
            job->count(receiving->size());
            largest = std::max(largest, job->counted);
            if (job == demanded)
                return;
            if (!job->wanted) {
                client.requestAbort();
            } else if (held > kAheadBudget) {
                job->dropped = true;
                droppedAt = taken;
                client.requestAbort();
            }
        });
        const QString name = QStringLiteral("connection%1.0").arg(index + 1);
        while (true) {
            job.reset();
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return closing || (job = next()); });
                if (closing)
                    return;
                job->stage = Job::Stage::Running;
                job->ahead = job != demanded;
                runningAhead += job->ahead;
            }
            auto outcome = DigFetcher::Outcome::Failed;
            QByteArray body;
            QString error;
            std::exception_ptr exception;
            try {
                client.setRequireCompleteBody(requireComplete.load());
                FetchResult result = fetch(client, *job, name, &receiving);
                outcome = result.status;
                if (outcome == DigFetcher::Outcome::Ok)
                    body = std::move(result.body);
                else
                    error = std::move(result.error);
            } catch (...) {
                exception = std::current_exception();
            }
            receiving = nullptr;
            {
                std::lock_guard lock(mutex);
                job->count(body.size());
                runningAhead -= job->ahead;
                if (job->dropped && !interrupted()) {
                    job->dropped = false;
                    job->stage = Job::Stage::Queued;
                    work.notify_all();
                    continue;
                }
                job->stage = Job::Stage::Done;
                job->outcome = outcome;
                job->body = std::move(body);
                job->error = std::move(error);
                job->exception = exception;
            }
            ++finished;
            done.notify_all();
        }
    }
};

PrefetchingFetcher::PrefetchingFetcher(int connections, const QString& scratchFolder,
                                       const std::atomic<bool>* interrupt, FetchPolicy policy)
    : d(std::make_unique<State>(std::clamp(connections, 1, kMaxConnections), scratchFolder,
                                interrupt, std::move(policy))) {
    returnLargeBodiesToTheSystem();
    for (int i = 0; i < d->connections; ++i)
        d->workers.emplace_back([state = d.get(), i] { state->serve(i); });
}

PrefetchingFetcher::~PrefetchingFetcher() {
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->work.notify_all();
    for (std::thread& worker : d->workers)
        worker.join();
}

void PrefetchingFetcher::expect(const QStringList& pages, const QStringList& thumbnails) {
    {
        std::lock_guard lock(d->mutex);
        // A new hint means the dig has moved on: what is left of the old one will not be asked for.
        if (!pages.isEmpty()) {
            unwant(d->pages);
            d->pages = jobsFor(pages, true, d->held);
        }
        unwant(d->thumbnails);
        d->thumbnails = jobsFor(thumbnails, false, d->held);
    }
    d->work.notify_all();
}

DigFetcher::Outcome PrefetchingFetcher::fetchPage(const QString& url, QByteArray& body) {
    return take(url, true, body);
}

DigFetcher::Outcome PrefetchingFetcher::fetchThumbnail(const QString& url, QByteArray& body) {
    const Outcome outcome = take(url, false, body);
    if (outcome == Outcome::Failed)
        ++d->failedThumbnails;
    return outcome;
}

DigFetcher::Outcome PrefetchingFetcher::fetchFollowUp(const QString& url,
                                                      const QByteArray& postBody,
                                                      QByteArray& body) {
    return take(url, true, body, &postBody);
}

DigFetcher::Outcome PrefetchingFetcher::take(const QString& url, bool page, QByteArray& body,
                                             const QByteArray* postBody) {
    std::unique_lock lock(d->mutex);
    if (d->interrupted() || d->blocked)
        return Outcome::Aborted;
    std::deque<JobPtr>& queue = page ? d->pages : d->thumbnails;
    const auto found = postBody ? queue.end()
                                : std::find_if(queue.begin(), queue.end(),
                                               [&](const JobPtr& job) { return job->url == url; });
    JobPtr job;
    if (found != queue.end()) {
        job = *found;
        // Hinted ones before it were passed over and will not be asked for.
        std::for_each(queue.begin(), found, [](const JobPtr& passed) { passed->wanted = false; });
        queue.erase(queue.begin(), found + 1);
    } else {
        job = std::make_shared<Job>(url, page, d->held);
        if (postBody) {
            job->post = true;
            job->postBody = *postBody;
        }
    }
    // Also when it is running already: the one the dig waits for is never dropped.
    d->demanded = job;
    // Taking a page out of the queue also leaves room for one more ahead.
    d->work.notify_all();
    const auto poll = d->policy.whileWaiting ? std::chrono::milliseconds(5) : kInterruptPoll;
    while (true) {
        if (!d->waits.empty() || d->policy.whileWaiting) {
            std::deque<FetchWait> waits;
            waits.swap(d->waits);
            lock.unlock();
            for (const FetchWait& wait : waits)
                if (d->policy.onWait)
                    d->policy.onWait(wait);
            if (d->policy.whileWaiting)
                d->policy.whileWaiting();
            lock.lock();
        }
        if (job->stage == Job::Stage::Done)
            break;
        if (d->interrupted())
            return Outcome::Aborted;
        d->done.wait_for(lock, poll);
    }
    if (d->demanded == job)
        d->demanded.reset();
    // The body is the dig's now, which leaves room for more ahead.
    QByteArray taken = std::move(job->body);
    job->body = {};
    job->count(0);
    ++d->taken;
    d->work.notify_all();
    if (job->exception)
        std::rethrow_exception(job->exception);
    if (job->outcome == Outcome::Ok)
        body = std::move(taken);
    else if (job->outcome == Outcome::Failed)
        d->lastFailure = job->error;
    return job->outcome;
}

void PrefetchingFetcher::setRequireCompleteBodies(bool require) {
    d->requireComplete = require;
}

qint64 PrefetchingFetcher::fetchesDone() const {
    return d->finished.load();
}

QString PrefetchingFetcher::lastFailure() const {
    return d->lastFailure;
}

int PrefetchingFetcher::failedThumbnails() const {
    return d->failedThumbnails;
}

bool PrefetchingFetcher::blocked() const {
    return d->blocked.load();
}

QString PrefetchingFetcher::blockReason() const {
    std::lock_guard lock(d->mutex);
    return d->blockReason;
}
