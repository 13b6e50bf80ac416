#include "history/store_writer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <QHash>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A transaction stores at most this much of a backlog, so that it stays short for a program
// storing into the same file at the same time, even with the writer starved (see help).
constexpr std::size_t kPagesPerCommit = 256;
constexpr std::size_t kRowsPerCommit = 1024;
// Past this many rows waiting the dig waits for the writer: the queue holds tens of megabytes
// at most.
constexpr std::size_t kQueuedRows = 65536;
// Before storing a page the writer waits this long for the next ones: a site that answers at
// once brings several, which then share a commit (a commit's cost is most of a page's). Pages
// that come further apart, as from any site across a network, are stored one at a time.
constexpr auto kLinger = std::chrono::milliseconds(4);
constexpr int kNice = 10;

struct Job {
    enum class Kind { Begin, Page, Finish };
    Kind kind = Kind::Page;
    qint64 digId = 0;
    StoredPage page;
    DigMeta meta;
    StoredEnd end = StoredEnd::Running;
    int deepestLevel = 0;
    std::shared_ptr<std::promise<qint64>> begun;
};

}  // namespace

struct StoreWriter::State {
    QString path;
    DigStore::Options options;
    std::mutex mutex;
    std::condition_variable work;  // a job was queued, or the writer closes
    std::condition_variable done;  // jobs were taken, or a batch was stored
    std::deque<Job> queue;
    std::size_t queuedRows = 0;
    bool busy = false;
    bool closing = false;
    std::atomic<bool> off{false};
    QString error;
    std::atomic<qint64> commits{0};
    std::thread thread;
    // Held while a batch is taken and stored, by the writer or by a thread that waits for it and
    // stores in its place, so that the jobs are stored one at a time and in order. With it, the
    // place each dig has reached, handed from one store to the other.
    std::mutex baton;
    QHash<qint64, DigStore::Position> positions;
    int helpers = 0;  // threads storing in the writer's place
    // A second connection, opened beside the writer's by the thread that opened the writer, for
    // that thread to store with (see help). Opened in advance: opening needs the file's write
    // lock, which a starved writer may hold.
    std::unique_ptr<DigStore> spare;
    std::thread::id spareOwner;

    // Queues a job; a full queue is stored from by this thread until there is room (see help).
    void push(Job job) {
        const auto room = [&] { return off || queuedRows < kQueuedRows; };
        std::unique_lock lock(mutex);
        await(lock, room);
        if (off && job.kind != Job::Kind::Begin)
            return;
        queuedRows += job.page.rows.size();
        queue.push_back(std::move(job));
        lock.unlock();
        work.notify_one();
    }

    // Waits, the queue's lock held, until satisfied() holds. Rather than wait for the writer,
    // this thread stores in its place meanwhile (see help): it has nothing else to do, and a
    // writer of the idle policy may not get a core for a while.
    void await(std::unique_lock<std::mutex>& lock, const std::function<bool()>& satisfied) {
        if (satisfied())
            return;
        lock.unlock();
        help(satisfied);
        lock.lock();
        done.wait(lock, satisfied);
    }

    void goOff(const DigStore& store) {
        std::lock_guard lock(mutex);
        if (!off.exchange(true))
            error = store.lastError();
    }

    void run(DigStore& store) {
        while (true) {
            {
                std::unique_lock lock(mutex);
                // A thread storing in the writer's place keeps the turn until it is satisfied.
                work.wait(lock, [&] { return helpers == 0 && (closing || !queue.empty()); });
                if (queue.empty())
                    return;
            }
            const std::lock_guard turn(baton);
            step(store, true);
        }
    }

    // The writer runs at the idle policy and may starve on a machine that other programs keep
    // busy. The thread that opened the writer, when it would wait for it (a new dig, a full
    // queue, the dig's end), stores the jobs itself meanwhile, through the spare connection,
    // until satisfied() holds (checked with the queue's lock held). Any other thread just waits.
    void help(const std::function<bool()>& satisfied) {
        if (!spare || std::this_thread::get_id() != spareOwner)
            return;
        DigStore* const store = spare.get();
        {
            const std::lock_guard lock(mutex);
            ++helpers;
        }
        while (true) {
            {
                const std::lock_guard lock(mutex);
                if (satisfied() || queue.empty())
                    break;
            }
            const std::lock_guard turn(baton);
            step(*store, false);
        }
        {
            const std::lock_guard lock(mutex);
            --helpers;
        }
        work.notify_all();
    }

    // Takes the next batch and stores it, holding the baton; false when nothing was queued.
    // linger: a page alone waits a little for the next ones, to share a commit with them.
    bool step(DigStore& store, bool linger) {
        std::vector<Job> batch;
        {
            std::unique_lock lock(mutex);
            if (queue.empty())
                return false;
            batch.push_back(std::move(queue.front()));
            queue.pop_front();
            std::size_t rows = batch.back().page.rows.size();
            busy = true;
            auto full = [&] { return batch.size() >= kPagesPerCommit || rows >= kRowsPerCommit; };
            auto take = [&] {
                while (!queue.empty() && queue.front().kind == Job::Kind::Page &&
                       queue.front().digId == batch.front().digId && !full()) {
                    rows += queue.front().page.rows.size();
                    batch.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
            };
            if (batch.back().kind == Job::Kind::Page) {
                take();
                if (linger && queue.empty() && !full() && !closing) {
                    lock.unlock();
                    std::this_thread::sleep_for(kLinger);
                    lock.lock();
                    take();
                }
            }
            queuedRows -= rows;
        }
        done.notify_all();
        Job& first = batch.front();
        if (const auto at = positions.constFind(first.digId); at != positions.constEnd())
            store.continueAt(first.digId, *at);
        switch (first.kind) {
            case Job::Kind::Begin: {
                const qint64 id = off ? 0 : store.beginDig(first.meta);
                if (!id && !off)
                    goOff(store);
                first.begun->set_value(id);
                first.digId = id;
                break;
            }
            case Job::Kind::Page: {
                if (off)
                    break;
                std::vector<StoredPage> pages;
                pages.reserve(batch.size());
                for (Job& job : batch)
                    pages.push_back(std::move(job.page));
                if (store.storePages(first.digId, pages))
                    ++commits;
                else
                    goOff(store);
                break;
            }
            case Job::Kind::Finish:
                // A dig that is not in the history any more (deleted meanwhile) is no fault.
                if (!off && !store.finishDig(first.digId, first.end, first.deepestLevel) &&
                    store.isOff())
                    goOff(store);
                break;
        }
        if (const std::optional<DigStore::Position> at = store.position(first.digId))
            positions.insert(first.digId, *at);
        {
            const std::lock_guard lock(mutex);
            busy = false;
        }
        done.notify_all();
        return true;
    }
};

StoreWriter::StoreWriter(std::unique_ptr<State> state) : d(std::move(state)) {}

std::unique_ptr<StoreWriter> StoreWriter::open(const QString& path,
                                               const DigStore::Options& options, QString* error) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->options = options;
    std::promise<QString> opened;
    std::future<QString> openError = opened.get_future();
    // Qt's database connections belong to the thread that made them: the store is opened, used
    // and closed on the writer's thread.
    state->thread = std::thread([s = state.get(), path, options, &opened] {
        QString why;
        std::unique_ptr<DigStore> store = DigStore::open(path, options, &why);
        opened.set_value(store ? QString() : why);
        if (!store)
            return;
        // The opening, which the caller waits for, is done. Storing is background work: it takes
        // the time the dig leaves over (the dig's thread, its fetches and a local site) and
        // catches up in larger commits. A thread of the idle policy gives way the moment another
        // wakes, where a niced one still holds its core; where the policy is refused, nice. Both
        // belong to the thread on Linux.
        sched_param none{};
        if (sched_setscheduler(0, SCHED_IDLE, &none) != 0)
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kNice);
        s->run(*store);
    });
    const QString why = openError.get();
    if (!why.isEmpty()) {
        state->thread.join();
        if (error)
            *error = why;
        return nullptr;
    }
    QString spareWhy;
    state->spare = DigStore::open(path, options, &spareWhy);
    state->spareOwner = std::this_thread::get_id();
    return std::unique_ptr<StoreWriter>(new StoreWriter(std::move(state)));
}

StoreWriter::~StoreWriter() {
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->work.notify_all();
    d->thread.join();
    // Closed last, it moves the log into the file: work for this thread, not the idle writer.
    d->spare.reset();
}

qint64 StoreWriter::beginDig(const DigMeta& meta) {
    Job job;
    job.kind = Job::Kind::Begin;
    job.meta = meta;
    job.begun = std::make_shared<std::promise<qint64>>();
    std::future<qint64> id = job.begun->get_future();
    d->push(std::move(job));
    std::unique_lock lock(d->mutex);
    d->await(lock,
             [&] { return id.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    lock.unlock();
    return id.get();
}

void StoreWriter::storePage(qint64 digId, StoredPage page) {
    Job job;
    job.digId = digId;
    job.page = std::move(page);
    d->push(std::move(job));
}

void StoreWriter::finishDig(qint64 digId, StoredEnd end, int deepestLevel) {
    Job job;
    job.kind = Job::Kind::Finish;
    job.digId = digId;
    job.end = end;
    job.deepestLevel = deepestLevel;
    d->push(std::move(job));
}

bool StoreWriter::drain() {
    std::unique_lock lock(d->mutex);
    d->await(lock, [&] { return d->queue.empty() && !d->busy; });
    return !d->off;
}

bool StoreWriter::ok() const {
    return !d->off;
}

QString StoreWriter::lastError() const {
    std::lock_guard lock(d->mutex);
    return d->error;
}

qint64 StoreWriter::commits() const {
    return d->commits.load();
}
