// What the fetcher holds while the dig waits on one slow download and the site sends huge
// bodies. Its own executable, so that the process's peak resident size is this scenario's.
#include "discovery/prefetching_fetcher.h"

#include <gtest/gtest.h>

#include "support/sanitizers.h"

#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMiB = 1024 * 1024;

// Every GET gets `size` bytes streamed from one small buffer (so the server itself holds next to
// nothing); the one for `stalled` waits until release().
class HugeBodySite {
  public:
    HugeBodySite(qint64 size, std::string stalled) : size_(size), stalled_(std::move(stalled)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~HugeBodySite() {
        stopping_ = true;
        release();
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : workers_)
            t.join();
        for (int fd : connections_)
            ::close(fd);
    }

    QString url(const std::string& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromStdString(path));
    }
    void release() { released_ = true; }
    qint64 bytesSent() const { return sent_.load(); }

  private:
    void acceptLoop() {
        while (!stopping_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard lock(mutex_);
            connections_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        static const std::string chunk(256 * 1024, 'j');
        std::string pending;
        char buffer[4096];
        while (!stopping_) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                pending.append(buffer, std::size_t(n));
                continue;
            }
            const std::size_t start = pending.find(' ') + 1;
            const std::string target = pending.substr(start, pending.find(' ', start) - start);
            pending.erase(0, end + 4);
            if (target == stalled_)
                while (!released_)
                    std::this_thread::sleep_for(5ms);
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\n\r\n";
            if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0)
                return;
            for (qint64 left = size_; left > 0;) {
                const ssize_t n =
                    ::send(fd, chunk.data(),
                           std::size_t(std::min<qint64>(left, qint64(chunk.size()))), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                left -= n;
                sent_ += n;
            }
        }
    }

    const qint64 size_;
    const std::string stalled_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> released_{false};
    std::atomic<qint64> sent_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
};

qint64 statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

// Lowers the peak resident size to the present one (Linux 4.0 and later).
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

TEST(PrefetchMemory, WhatIsFetchedAheadStaysWithinItsBudgetWhileTheDigWaits) {
    // AddressSanitizer keeps freed memory aside for a while (its quarantine): the process's peak
    // then says nothing about what the fetcher holds.
    if (kAddressSanitizer)
        GTEST_SKIP() << "peak memory is not the fetcher's under AddressSanitizer";
    struct Case {
        const char* what;
        bool pages;
        int connections;
        int listed;
        qint64 size;
    };
    const Case cases[] = {
        {"40 thumbnails of 15 MB, 4 connections", false, 4, 40, 15 * kMiB},
        {"40 thumbnails of 15 MB, 16 connections", false, 16, 40, 15 * kMiB},
        {"16 pages of 30 MB, 4 connections", true, 4, 16, 30 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        QStringList urls;
        HugeBodySite site(c.size, c.pages ? "/p0" : "/t0");
        for (int i = 0; i < c.listed; ++i)
            urls << site.url((c.pages ? "/p" : "/t") + std::to_string(i));

        ASSERT_TRUE(resetPeak());
        const qint64 before = statusKiB("VmRSS");
        {
            PrefetchingFetcher fetcher(c.connections, scratch.path() + QLatin1Char('/'));
            if (c.pages)
                fetcher.expect(urls, {});
            else
                fetcher.expect({}, urls);
            // The first body is held back until the others have stopped flowing (or all came):
            // whatever the fetcher took ahead by then is what it holds at most.
            std::thread releaser([&] {
                qint64 last = -1;
                for (int quiet = 0; quiet < 6;) {
                    std::this_thread::sleep_for(50ms);
                    const qint64 now = site.bytesSent();
                    quiet = now == last && now > 0 ? quiet + 1 : 0;
                    last = now;
                }
                site.release();
            });
            for (const QString& url : urls) {
                QByteArray body;
                const auto outcome =
                    c.pages ? fetcher.fetchPage(url, body) : fetcher.fetchThumbnail(url, body);
                EXPECT_EQ(outcome, DigFetcher::Outcome::Ok) << url.toStdString();
                EXPECT_EQ(body.size(), c.size) << url.toStdString();
            }
            releaser.join();
        }
        const qint64 peak = (statusKiB("VmHWM") - before) / 1024;
        std::printf("[ peak     ] %s: %lld MB above the start\n", c.what, peak);
        // The budget (64 MB) plus the one body the dig waits for and what arrives between two
        // looks at the counts.
        EXPECT_LT(peak, 64 + c.size / kMiB + 48);
    }
}

}  // namespace
