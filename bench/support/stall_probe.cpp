/*
 * Implements StallProbe. The constructor, run on the thread to be watched, records that thread's
 * kernel id, its processor-time clock and an open descriptor to its /proc status file. start
 * launches a second thread that runs watch, which rereads the file every period and compares the
 * state and the voluntary context switches between samples. stop clears running_, joins that
 * thread and hands over the stalls. stalls_, samples_ and lateSamples_ are written by the probe
 * thread, so they are read only after stop has joined it.
 */
#include "support/stall_probe.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace bench {

namespace {

// The value after "name:" in a /proc status text, or null.
const char* field(const char* text, const char* name) {
    // Walks the text line by line. A match needs the name at a line's start followed at once by a
    // colon, so a name that merely begins a longer one does not match. Spaces and tabs before the
    // value are skipped, and null comes back once strchr finds no further newline.
    const std::size_t length = std::strlen(name);
    for (const char* at = text; at;) {
        if (std::strncmp(at, name, length) == 0 && at[length] == ':') {
            at += length + 1;
            while (*at == ' ' || *at == '\t')
                ++at;
            return at;
        }
        at = std::strchr(at, '\n');
        if (at)
            ++at;
    }
    return nullptr;
}

}  // namespace

StallProbe::StallProbe(std::chrono::microseconds period)
    : period_(period), tid_(pid_t(::syscall(SYS_gettid))) {
    pthread_getcpuclockid(pthread_self(), &cpuClock_);
    const std::string path = "/proc/self/task/" + std::to_string(tid_) + "/status";
    // The file is opened once and reread from offset 0 with pread on every sample. A failure
    // leaves -1, which makes watch return at once.
    statusFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Stopping joins the probe thread before the descriptor it reads is closed.
StallProbe::~StallProbe() {
    if (running_)
        stop();
    if (statusFd_ >= 0)
        ::close(statusFd_);
}

bool StallProbe::read(Sample& sample) {
    char text[4096];
    // One byte is held back for the terminator. The time and the processor clock are read even
    // when the read fails.
    const ssize_t n = ::pread(statusFd_, text, sizeof text - 1, 0);
    sample.at = Clock::now();
    timespec cpu{};
    clock_gettime(cpuClock_, &cpu);
    sample.cpuMs = double(cpu.tv_sec) * 1000 + double(cpu.tv_nsec) / 1e6;
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char* state = field(text, "State");
    const char* switches = field(text, "voluntary_ctxt_switches");
    if (!state || !switches)
        return false;
    sample.switches = std::strtol(switches, nullptr, 10);
    // Any state other than R (running) counts as blocked.
    sample.blocked = *state != 'R';
    return true;
}

void StallProbe::start() {
    stalls_.clear();
    samples_ = lateSamples_ = 0;
    running_ = true;
    // running_ is true before the thread exists, so the loop in watch sees it set.
    thread_ = std::thread([this] { watch(); });
}

std::vector<Stall> StallProbe::stop() {
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    return std::move(stalls_);
}

void StallProbe::watch() {
    Sample last;
    // Without a readable first sample there is no base to compare against, so no stall is ever
    // found.
    if (statusFd_ < 0 || !read(last))
        return;
    Sample since = last;  // the last sample that saw the thread block
    bool stretch = false;
    auto next = last.at + period_;
    while (running_) {
        std::this_thread::sleep_until(next);
        Sample now;
        if (!read(now))
            return;
        ++samples_;
        if (now.at - last.at > 2 * period_)
            ++lateSamples_;
        // The next wake comes a period after the last planned one, but never sooner than half a
        // period after now, so a late sample brings no burst of catch-up samples. With a 2 ms
        // period, a planned 10 ms and a sample at 15 ms, the next is max(12, 16) = 16 ms.
        next = std::max(next + period_, now.at + period_ / 2);
        // A moved switch count means the thread slept and woke between samples, even if it is
        // running now.
        now.blocked = now.blocked || now.switches != last.switches;
        // A stall is recorded only when unblocked samples lay between two blocked ones. It runs
        // from the last blocked sample to this one.
        if (now.blocked) {
            if (stretch)
                stalls_.push_back({now.at, msBetween(since.at, now.at), now.cpuMs - since.cpuMs});
            since = now;
            stretch = false;
        } else {
            stretch = true;
        }
        last = now;
    }
    // A stretch still open when running_ drops is closed at one final read.
    if (stretch) {
        Sample end;
        read(end);
        stalls_.push_back({end.at, msBetween(since.at, end.at), end.cpuMs - since.cpuMs});
    }
}

}  // namespace bench
