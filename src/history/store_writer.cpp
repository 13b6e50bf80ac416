#include "history/store_writer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A transaction stores at most this much of a backlog, so that it stays short for a program
// storing into the same file at the same time.
constexpr std::size_t kPagesPerCommit = 256;
constexpr std::size_t kRowsPerCommit = 8192;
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
    std::mutex mutex;
    std::condition_variable work;  // a job was queued, or the writer closes
    std::condition_variable done;  // the writer took jobs or finished a batch
    std::deque<Job> queue;
    std::size_t queuedRows = 0;
    bool busy = false;
    bool closing = false;
    std::atomic<bool> off{false};
    QString error;
    std::atomic<qint64> commits{0};
    std::thread thread;

    void push(Job job) {
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return off || queuedRows < kQueuedRows; });
            if (off && job.kind != Job::Kind::Begin)
                return;
            queuedRows += job.page.rows.size();
            queue.push_back(std::move(job));
        }
        work.notify_one();
    }

    void goOff(const DigStore& store) {
        std::lock_guard lock(mutex);
        if (!off.exchange(true))
            error = store.lastError();
    }

    void run(DigStore& store) {
        while (true) {
            std::vector<Job> batch;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty())
                    return;
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
                std::size_t rows = batch.back().page.rows.size();
                busy = true;
                auto full = [&] {
                    return batch.size() >= kPagesPerCommit || rows >= kRowsPerCommit;
                };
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
                    if (queue.empty() && !full() && !closing) {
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
            switch (first.kind) {
                case Job::Kind::Begin: {
                    const qint64 id = off ? 0 : store.beginDig(first.meta);
                    if (!id && !off)
                        goOff(store);
                    first.begun->set_value(id);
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
            {
                std::lock_guard lock(mutex);
                busy = false;
            }
            done.notify_all();
        }
    }
};

StoreWriter::StoreWriter(std::unique_ptr<State> state) : d(std::move(state)) {}

std::unique_ptr<StoreWriter> StoreWriter::open(const QString& path,
                                               const DigStore::Options& options, QString* error) {
    auto state = std::make_unique<State>();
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
        // The opening, which the caller waits for, is done. Storing is background work: on a busy
        // machine it takes the time the dig leaves over (the dig's thread, its fetches and a local
        // site), and catches up in larger commits. Linux's nice value belongs to the thread. The
        // idle policy would take only idle cores, but on a machine that other programs keep busy
        // it starves the writer, and the dig's end waits for it.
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
    return std::unique_ptr<StoreWriter>(new StoreWriter(std::move(state)));
}

StoreWriter::~StoreWriter() {
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->work.notify_all();
    d->thread.join();
}

qint64 StoreWriter::beginDig(const DigMeta& meta) {
    Job job;
    job.kind = Job::Kind::Begin;
    job.meta = meta;
    job.begun = std::make_shared<std::promise<qint64>>();
    std::future<qint64> id = job.begun->get_future();
    d->push(std::move(job));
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
    d->done.wait(lock, [&] { return d->queue.empty() && !d->busy; });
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
