#pragma once

#include "support/proc_readers.h"

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

// A stretch in which the watched thread ran (or waited for a core) without blocking once.
struct Stall {
    Clock::time_point end;
    double ms = 0;
    double cpuMs = 0;  // of it, on the processor
};

// Finds the stalls of one thread (the window's) from another thread, without waking it: every
// period it reads the thread's state and its count of voluntary context switches from /proc.
// A thread that waits in its event loop blocks, which moves the count; one that stays runnable
// with an unmoved count between samples has not serviced its event loop in between. A stall is
// measured from the sample that last saw the thread block to the first one that sees it block
// again, so it is right to within a period either way; stretches shorter than a period go
// unseen.
class StallProbe {
  public:
    // Watches the calling thread.
    explicit StallProbe(std::chrono::microseconds period = std::chrono::milliseconds(2));
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    void start();
    // The stalls found since start(), in the order they ended; one still running at stop()
    // counts up to then.
    std::vector<Stall> stop();
    // Samples taken, and samples that came more than twice the period after the last one (the
    // probe's own thread waited for a core: the resolution was coarser then).
    long samples() const { return samples_; }
    long lateSamples() const { return lateSamples_; }

  private:
    struct Sample {
        Clock::time_point at;
        bool blocked = true;  // asleep now, or blocked since the last sample
        long switches = 0;
        double cpuMs = 0;
    };
    bool read(Sample& sample);
    void watch();

    const std::chrono::microseconds period_;
    const pid_t tid_;
    clockid_t cpuClock_{};
    int statusFd_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::vector<Stall> stalls_;
    long samples_ = 0;
    long lateSamples_ = 0;
};

}  // namespace bench
