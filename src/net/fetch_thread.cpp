/*
 * Runs one HttpClient's fetches on a dedicated serving thread, or on the calling thread when the
 * site answered quickly last time. The constructor installs an idle hook that runs the caller's
 * turn and passes on abort requests, then starts serve(). run() hands the work over through work_,
 * mutex_ and changed_. It then runs the caller's wait and blocks until serve() sets ended_ and
 * stores any exception in thrown_, which run() rethrows. The destructor sets closing_ and joins
 * the thread before removing the hook.
 */
#include "net/fetch_thread.h"

#include "net/http_client.h"

#include <QScopedValueRollback>

#include <QScopeGuard>

#include <chrono>
#include <utility>

FetchThread::FetchThread(HttpClient& client, std::function<void()> wake,
                         std::chrono::milliseconds quick)
    : client_(client), wake_(std::move(wake)), quick_(quick) {
    // The hook runs on whichever thread is fetching. turn_ is non-null only while the caller
    // fetches itself, and abort_ is copied into the client at each idle check, where the client
    // then throws.
    client_.setIdleHook([this] {
        if (turn_)
            (*turn_)();
        if (abort_)
            client_.requestAbort();
    });
    thread_ = std::thread([this] { serve(); });
}

FetchThread::~FetchThread() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // The hook captures this, so it is cleared only after the serving thread can no longer call
    // it.
    client_.setIdleHook({});
}

bool FetchThread::run(const std::function<void()>& work, const Wait& wait,
                      const std::function<void()>& turn, const QString& site) {
    if (busy_)
        return false;
    // Restored to false on every exit, including a throw, so only a call made from inside wait is
    // refused.
    const QScopedValueRollback<bool> busy(busy_, true);
    abort_ = false;
    const auto started = std::chrono::steady_clock::now();
    // Runs even when work throws. With quick_ at 2 ms, a 1 ms fetch marks the site and a 5 ms
    // fetch unmarks it.
    const auto note = qScopeGuard([&] {
        if (std::chrono::steady_clock::now() - started < quick_)
            quickSites_.insert(site);
        else
            quickSites_.remove(site);
    });
    // With an empty turn the work is always handed over, however quick the site.
    if (turn && quickSites_.contains(site)) {
        const QScopedValueRollback<const std::function<void()>*> here(turn_, &turn);
        work();
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = false;
        thrown_ = nullptr;
        work_ = &work;
    }
    changed_.notify_all();
    // wait may return before ended_ holds. The locked wait below covers the rest and reads thrown_
    // under the same lock that serve() wrote it with.
    wait([this] { return ended_.load(); });
    std::exception_ptr thrown;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ended_.load(); });
        thrown = std::exchange(thrown_, nullptr);
    }
    if (thrown)
        std::rethrow_exception(thrown);
    return true;
}

void FetchThread::requestAbort() {
    abort_ = true;
}

void FetchThread::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return closing_ || work_; });
        if (closing_)
            return;
        // Refers to the caller's function, which stays alive because run() blocks until ended_ is
        // set.
        const std::function<void()>& work = *std::exchange(work_, nullptr);
        lock.unlock();
        std::exception_ptr thrown;
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        // thrown_ and ended_ are set together under the lock before the notify, so run() never
        // sees ended_ without the matching exception.
        thrown_ = thrown;
        ended_ = true;
        lock.unlock();
        changed_.notify_all();
        wake_();
        lock.lock();
    }
}
