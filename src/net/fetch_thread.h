#pragma once

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class HttpClient;

// A thread of its own for one HttpClient's fetches, one at a time, so that the thread that wants
// them (the window's) spends nothing on the network: it waits in its own way until this thread
// wakes it, instead of turning in the client's idle hook every few milliseconds.
//
// A site that answers within a millisecond or two (loopback, the same machine) is the exception:
// handing each fetch over and waking the waiting thread for it costs more than the fetch, so after
// such a quick fetch the next one runs on the calling thread, which then turns while it waits
// (the turn given to run()) as it did before this thread existed. The first slow fetch sends the
// ones after it here again.
//
// The client's idle hook belongs to this class from then on. Whatever else is set on the client
// (timeouts, observers) must be set while no work runs; the request observer is called here.
class FetchThread {
  public:
    // wake is called on this thread whenever a piece of work has ended, and must make the
    // waiting thread's wait return (for a thread that waits in its event loop:
    // QAbstractEventDispatcher::wakeUp).
    // A fetch that takes less than quick marks its site as near.
    FetchThread(HttpClient& client, std::function<void()> wake,
                std::chrono::milliseconds quick = std::chrono::milliseconds(2));
    ~FetchThread();
    FetchThread(const FetchThread&) = delete;
    FetchThread& operator=(const FetchThread&) = delete;

    // Called on the waiting thread; returns once ended() holds (which it checks after every
    // wake) and may return earlier, in which case run() blocks for the rest.
    using Wait = std::function<void(const std::function<bool()>& ended)>;

    // Runs work, which fetches with the client, on this thread, while the calling thread runs
    // wait; what work throws is thrown here. False, with nothing run, when called again from
    // inside wait: the client fetches one thing at a time.
    // turn (may be empty: always this thread) is what the calling thread does at the client's
    // idle checks while it fetches itself from site (the host and port the work fetches from),
    // which its last fetch found quick.
    bool run(const std::function<void()>& work, const Wait& wait,
             const std::function<void()>& turn = {}, const QString& site = {});

    // From any thread: breaks off the client's fetch in progress at its next idle check (it
    // throws FetchAborted). A request made while no work runs lapses when the next one starts.
    void requestAbort();

  private:
    void serve();

    HttpClient& client_;
    const std::function<void()> wake_;
    const std::chrono::milliseconds quick_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> ended_{true};
    bool busy_ = false;  // the calling thread is inside run()
    // The caller's turn while it fetches itself; null otherwise (read by the idle hook).
    const std::function<void()>* turn_ = nullptr;
    QSet<QString> quickSites_;

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;  // handed over, not yet taken
    std::exception_ptr thrown_;
    bool closing_ = false;
    std::thread thread_;
};
