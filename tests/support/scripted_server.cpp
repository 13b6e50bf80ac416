/*
 * Serves HTTP on loopback from a queue of canned replies. The constructor binds a system-chosen
 * port and starts an accept thread, which starts one worker thread per connection running serve.
 * serve cuts incoming bytes into requests at each blank line and records them under mutex_. It
 * answers each request with the front of the script or, once that is empty, with the handler's
 * reply. Reply::send writes through sendAll and waits out gaps through waitStop. Stopping is both
 * the stopping_ flag and a write to the eventfd that every poll watches, so the destructor can
 * wake and join every thread.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Lowers ASCII letters only, so header lookups ignore case without depending on the locale.
std::string lowered(std::string s) {
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
}

// Only fills the status line; an unlisted code still gets some phrase, so the line stays well
// formed.
const char* reasonPhrase(int code) {
    switch (code) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        default:
            return "Whatever";
    }
}

}  // namespace

ScriptedServer::Reply::Reply(std::string bytes, After after) : after(after) {
    parts.push_back(std::move(bytes));
}

// Takes the text between the first and second spaces, e.g. "GET /a?b HTTP/1.1" gives "/a?b"; with
// no second space it runs to the end, with no space at all it is empty.
std::string ScriptedServer::Request::target() const {
    const std::size_t first = raw.find(' ');
    if (first == std::string::npos)
        return {};
    const std::size_t second = raw.find(' ', first + 1);
    return raw.substr(first + 1, second == std::string::npos ? second : second - first - 1);
}

bool ScriptedServer::Request::hasHeader(const std::string& name) const {
    // The CR LF before the name matches only at the start of a header line, so the request line
    // and a header such as "X-Host:" are not taken for "host".
    const std::string wanted = "\r\n" + lowered(name) + ":";
    return lowered(raw).find(wanted) != std::string::npos;
}

std::string ScriptedServer::Request::header(const std::string& name) const {
    const std::string wanted = "\r\n" + lowered(name) + ":";
    // Lowering keeps the length, so the offset found in the lowered copy cuts the value from raw
    // with its case kept.
    const std::size_t at = lowered(raw).find(wanted);
    if (at == std::string::npos)
        return {};
    std::size_t start = at + wanted.size();
    // Leading spaces after the colon are skipped, trailing ones kept; raw always ends in CR LF, so
    // the end is found.
    while (start < raw.size() && raw[start] == ' ')
        ++start;
    return raw.substr(start, raw.find("\r\n", start) - start);
}

ScriptedServer::ScriptedServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back for url().
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0)
        throw std::runtime_error(std::string("scripted server: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Nothing ever reads the eventfd, so after the destructor's one write it stays readable and
    // every later poll on it returns at once.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    // The flag is set before the eventfd write so each thread woken by the write sees it and
    // leaves its loop.
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    // The accept thread is joined first: until it returns it may still add workers, so workers_ is
    // walked only once it cannot grow.
    acceptThread_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listenFd_);
    ::close(stopFd_);
}

QString ScriptedServer::url(const std::string& path, const std::string& host) const {
    return QString::fromStdString("http://" + host + ":" + std::to_string(port_) + path);
}

void ScriptedServer::push(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void ScriptedServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<ScriptedServer::Request> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// serve notifies changed_ after each recorded request; the predicate also covers requests that
// came before the call.
bool ScriptedServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

ScriptedServer::Reply ScriptedServer::ok(const std::string& body, const std::string& extraHeaders) {
    return status(200, extraHeaders, body);
}

ScriptedServer::Reply ScriptedServer::status(int code, const std::string& headers,
                                             const std::string& body, After after) {
    std::string bytes = "HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\n";
    // 204 and 304 carry no body and get no Content-Length, and a caller's own Content-Length or
    // Transfer-Encoding, in any case, suppresses it, so a test can state a length that differs
    // from the body.
    if (code != 204 && code != 304 &&
        lowered(headers).find("content-length") == std::string::npos &&
        lowered(headers).find("transfer-encoding") == std::string::npos)
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The blank line ending the header block is added here, e.g. status(200, "X: y\r\n", "ab")
    // gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX: y\r\n\r\nab".
    bytes += headers + "\r\n" + body;
    return Reply(std::move(bytes), after);
}

ScriptedServer::Reply ScriptedServer::endless(const std::string& head, const std::string& body,
                                              std::chrono::milliseconds gap) {
    Reply reply;
    reply.parts = {head, body};
    reply.gap = gap;
    reply.endless = true;
    return reply;
}

void ScriptedServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // Any poll error but EINTR ends accepting; an interrupted poll goes round again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Any event on the eventfd means the server is stopping.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The lock covers the counter and workers_, and the notify wakes waitForRequests callers.
        std::lock_guard lock(mutex_);
        const int connection = ++connections_;
        workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
        changed_.notify_all();
    }
}

// Sleeps up to timeout, forever when negative, or until the eventfd fires; a given fd is polled
// with no events, so only its errors or hang-up wake it. A gap that simply elapses returns false.
bool ScriptedServer::waitStop(int fd, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, 0, 0}};
    ::poll(fds, fd >= 0 ? 2 : 1, timeout.count() < 0 ? -1 : int(timeout.count()));
    return stopping_;
}

bool ScriptedServer::Reply::send(const std::function<bool(const std::string&)>& write,
                                 const std::function<bool(std::chrono::milliseconds)>& wait,
                                 const std::atomic<bool>& stopping) const {
    // Past the last part, an endless reply keeps resending the last one, since min clamps the
    // index: parts {head, "x"} send head, x, x, x... An endless reply with no parts returns true
    // at once.
    for (std::size_t i = 0; !stopping; ++i) {
        if (i >= parts.size() && !(endless && !parts.empty()))
            return true;
        const std::string& part = parts[std::min(i, parts.size() - 1)];
        // The gap comes before every part but the first; a true wait means the server is stopping.
        if (i > 0 && gap.count() > 0 && wait(gap))
            return false;
        // Empty parts are skipped, not written.
        if (!part.empty() && !write(part))
            return false;
    }
    // Reached only when stopping was set mid-reply.
    return false;
}

bool ScriptedServer::sendAll(int fd, const std::string& bytes) {
    // Never blocks past the server's stop, even when the client has stopped reading.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // With the socket buffer full, waits for room or for the stop eventfd, whichever comes
            // first.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            if (fds[1].revents)
                return false;
            continue;
        }
        // A partial send moves the offset on and the rest goes next round.
        sent += std::size_t(n);
    }
    return true;
}

void ScriptedServer::serve(int fd, int connection) {
    std::string pending;
    char chunk[16384];
    while (!stopping_) {
        // A request ends at the first blank line; bytes after it stay in pending, so pipelined
        // requests are taken one by one.
        std::size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents)
                break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero means the client closed, negative an error; either ends the connection.
            if (n <= 0)
                break;
            pending.append(chunk, std::size_t(n));
            continue;
        }
        Request request{connection, pending.substr(0, end + 4)};
        pending.erase(0, end + 4);
        Reply reply;
        bool scripted = false;
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Recorded and announced before a reply is chosen, so a waiter sees the request even
            // if its reply never comes.
            requests_.push_back(request);
            changed_.notify_all();
            if (!script_.empty()) {
                reply = std::move(script_.front());
                script_.pop_front();
                scripted = true;
            } else {
                // The handler is copied under the lock and called after release, so it may call
                // push, setHandler or requests without deadlocking on the non-recursive mutex.
                handler = handler_;
            }
        }
        if (!scripted) {
            // No script and no handler: the connection closes without an answer.
            if (!handler)
                break;
            reply = handler(request);
        }
        const bool sent = reply.send([&](const std::string& part) { return sendAll(fd, part); },
                                     [&](auto gap) { return waitStop(-1, gap); }, stopping_);
        if (!sent || reply.after == After::Close)
            break;
        // Hang blocks until the eventfd fires, neither reading nor closing the socket.
        if (reply.after == After::Hang) {
            waitStop(-1, std::chrono::milliseconds(-1));
            break;
        }
    }
    ::close(fd);
}
