/*
 * Fetches HTTP and HTTPS over plain sockets, writing each response body to a ScratchFile. Get and
 * Post call fetch, which follows redirects. fetch calls exchange, which picks a kept or new
 * connection and retries once on a reused one. exchange calls readResponse, which feeds received
 * bytes to a ResponseParser that pushes the body back through onBody. Every blocking step goes
 * through waitFor. waitFor polls in 16 ms slices and calls the idle hook in between, which is
 * where an abort request turns into FetchAborted. A single connection is kept between fetches,
 * tied to host, port and TLS. The busy flag allows only one fetch at a time per client.
 */
#include "net/http_client.h"

#include "base/errors.h"
#include "net/body_decoder.h"
#include "net/http_request.h"
#include "net/response_parser.h"
#include "net/scratch_file.h"
#include "net/tls_session.h"
#include "net/web_rules.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QScopedValueRollback>
#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one wait lasts before the window gets a turn (to paint, and to let "Stop" act).
constexpr milliseconds kPollSlice{16};
// While a body streams in without pauses, the window still gets a turn this often.
constexpr milliseconds kHookInterval{16};
constexpr std::size_t kBufferSize = 64 * 1024;
// A failing response's body is read off the connection so that it can serve the next
// fetch; beyond this size closing the connection is cheaper.
constexpr std::uint64_t kMaxDiscardedBody = 4 * 1024 * 1024;
// How much of an error reply's body the modern rules hand to the caller.
constexpr qint64 kMaxKeptErrorBody = 1024 * 1024;
// redirectTarget refuses once five redirects have been followed, so the sixth one fails the fetch.
constexpr int kMaxRedirects = 5;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The starting header list of every client's modern requests; setHeader changes only that client's
// copy.
HeaderList modernHeaders() {
    return {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/126.0.0.0 Safari/537.36"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate"},
    };
}

// 304 is left out: it is a cache answer, not a move.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every failure, whether lookup, connection, timeout or status, leaves as a FetchError or one of
// its subclasses.
[[noreturn]] void fetchFailure(const QString& message) {
    throw FetchError(message);
}

// One name lookup on a thread of its own, since getaddrinfo can neither be bounded nor broken
// off. The fetch waits for the event descriptor and may give up first; the thread then ends on
// its own and the last owner frees the result.
struct Lookup {
    // Written by the lookup thread once it is done, which makes it readable and ends the fetch's
    // waitFor.
    int event = -1;
    // The release store on the lookup thread pairs with the acquire load in lookUp, so status and
    // result are visible once done reads true.
    std::atomic<bool> done{false};
    int status = 0;
    addrinfo* result = nullptr;

    // Non-blocking, so the poll in waitFor only tests readiness and never reads. A negative value
    // is checked in lookUp.
    Lookup() : event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Lookup() {
        if (result)
            ::freeaddrinfo(result);
        if (event >= 0)
            ::close(event);
    }
};

// Closes a socket that a failed connect attempt leaves behind, whether the attempt ends by
// continue or by a throw from waitFor. release() hands the descriptor on.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Set-Cookie2 may list several cookies separated by commas; commas inside quotes belong to
// values.
QList<QByteArray> splitCookie2(const QByteArray& value) {
    // For a="x,y", b=2 the quote toggling skips the first comma and gives the parts a="x,y" and
    // b=2. An empty value gives one empty part, which storeCookies skips.
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ',' && !quoted) {
            parts.append(value.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    parts.append(value.mid(start).trimmed());
    return parts;
}

// Rejects every control byte, including CR and LF, and DEL. Bytes from 0x80 up pass.
bool safeForHeader(const QByteArray& text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

}  // namespace

// Holds all of a client's state. As the parser's BodySink it receives body bytes in onBody during
// readResponse.
struct HttpClient::Impl final : ResponseParser::BodySink {
    int fd = -1;
    QByteArray connHost;
    quint16 connPort = 0;
    bool connTls = false;
    // Counts connections made, including ones whose TLS handshake then failed; connectionsOpened
    // reports it.
    int opened = 0;
    std::unique_ptr<TlsSession> tls;
    std::shared_ptr<TlsContext> tlsContext;
    QStringList extraAuthorities;  // certificate files trusted on top of the system's
    // Why the last send or receive failed.
    QString ioError;

    FetchRules rules = FetchRules::Classic;
    bool requireComplete = false;
    // Sent only by buildModernRequest; classic requests ignore it.
    HeaderList headers = modernHeaders();
    struct SiteCookie {
        QByteArray domain, name, value;
    };
    // Added to the Cookie header only under the modern rules, and only where the jar has no cookie
    // of the same name.
    std::vector<SiteCookie> siteCookies;

    std::function<void()> hook;
    std::function<void(const QString&)> observer;
    // Used only for host names. Numeric IPv4 addresses go to getaddrinfo directly in lookUp.
    HttpClient::Resolver resolver = [](const char* host, const char* service, const addrinfo* hints,
                                       addrinfo** result) {
        return ::getaddrinfo(host, service, hints, result);
    };
    milliseconds connectTimeout = kConnectTimeLimit;
    milliseconds idleTimeout = kIdleTimeLimit;
    milliseconds fetchTimeout = kFetchTimeLimit;
    Clock::time_point lastHook;
    // Stays at max between fetches, so checkFetchDeadline never fires outside fetch, which sets
    // it.
    Clock::time_point fetchDeadline = Clock::time_point::max();
    // Cleared at the start of each fetch, so a request made between fetches lapses. Checked only
    // in callHook.
    bool abortRequested = false;

    QNetworkCookieJar jar;
    std::vector<char> buffer = std::vector<char>(kBufferSize);
    bool busy = false;
    // The last response was read to its end, so the connection is in a known state.
    bool settled = false;

    // Where body bytes go: the scratch file of a successful response, or nowhere.
    ScratchFile* target = nullptr;
    qint64 bodyLimit = kPageBodyLimit;
    // Bytes of a failing or redirecting body read off the connection; compared with
    // kMaxDiscardedBody.
    std::uint64_t discarded = 0;
    // Undoes the response's Content-Encoding (modern rules only).
    std::unique_ptr<BodyDecoder> decoder;
    bool keepErrorBody = false;
    QByteArray errorBody;

    bool modern() const { return rules == FetchRules::Modern; }
    bool completeBodyRequired() const { return modern() || requireComplete; }

    // A context costs milliseconds to set up and keeps what it has read of the trust store: the
    // clients of a process share one unless one of them trusts more.
    TlsContext& context() {
        // The function-static shared_ptr is created once per process, and that initialisation is
        // thread-safe. A client that already called trustAlso keeps its own context here.
        if (!tlsContext) {
            static const std::shared_ptr<TlsContext> shared = std::make_shared<TlsContext>();
            tlsContext = shared;
        }
        return *tlsContext;
    }
    // Clients that trust the same files share a context too.
    bool trustAlso(const QString& pemPath, QString* error) {
        // The key is the client's whole list of extra files, so calls add up. Trusting a.pem and
        // then b.pem uses the key [a.pem, b.pem], and any other client with the same list shares
        // it. The weak_ptr lets a context go when its last client drops it.
        static std::mutex mutex;
        static std::map<QStringList, std::weak_ptr<TlsContext>> contexts;
        QStringList files = extraAuthorities;
        files << pemPath;
        std::lock_guard lock(mutex);
        std::shared_ptr<TlsContext> context = contexts[files].lock();
        if (!context) {
            context = std::make_shared<TlsContext>();
            for (const QString& file : files) {
                // On failure the client keeps its previous context and file list, since both are
                // assigned only below.
                if (!context->addTrustedCertificates(file, error))
                    return false;
            }
            contexts[files] = context;
        }
        tlsContext = std::move(context);
        extraAuthorities = std::move(files);
        return true;
    }

    [[noreturn]] void overLimit() {
        // Drops what was already written, so an oversized body never stays in the file.
        if (target)
            target->discard();
        fetchFailure(QStringLiteral("Body larger than %1 bytes").arg(bodyLimit));
    }

    // With a decoder the limit applies to decoded bytes, since deliver receives the decoder's
    // output.
    void onBody(const char* data, std::size_t size) override {
        if (decoder)
            decoder->feed(data, size, [this](const char* d, std::size_t n) { deliver(d, n); });
        else
            deliver(data, size);
    }

    void deliver(const char* data, std::size_t size) {
        if (target) {
            // With a limit of 1000, 900 bytes written and 200 arriving, 1100 > 1000 fails the
            // fetch before any of the 200 is written.
            if (target->size() + qint64(size) > bodyLimit)
                overLimit();
            target->write(data, qsizetype(size));
        } else {
            if (keepErrorBody) {
                // room goes to zero or below once min(bodyLimit, 1 MiB) bytes are kept; the clamp
                // then appends nothing while discarded keeps counting.
                const qint64 room = std::min(bodyLimit, kMaxKeptErrorBody) - errorBody.size();
                errorBody.append(data, qsizetype(std::clamp<qint64>(qint64(size), 0, room)));
            }
            discarded += size;
        }
    }

    void closeConnection() {
        // The session works on fd, so it is destroyed before the descriptor is closed.
        tls.reset();
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    void callHook() {
        lastHook = Clock::now();
        if (hook)
            hook();
        // Checked after the hook so that a request made inside the hook, as FetchThread's hook
        // does, takes effect at once.
        if (abortRequested)
            throw FetchAborted(QStringLiteral("Fetch aborted"));
    }

    void maybeCallHook() {
        // Rate-limits the hook to one call per 16 ms while data keeps arriving.
        if (hook && Clock::now() - lastHook >= kHookInterval)
            callHook();
    }

    void checkFetchDeadline() const {
        if (Clock::now() >= fetchDeadline)
            fetchFailure(QStringLiteral("Timed out: the fetch took longer than %1 ms")
                             .arg(fetchTimeout.count()));
    }

    // Waits until the descriptor is ready for events, letting the window have its turns.
    void waitFor(int socket, short events, Clock::time_point deadline, const char* what) {
        // Each pass checks the whole-fetch deadline, then this wait's own deadline, which is
        // clipped to the fetch deadline. A poll that times out always gets a hook call, so the
        // window gets turns however short the slice.
        while (true) {
            checkFetchDeadline();
            const auto now = Clock::now();
            if (now >= deadline)
                fetchFailure(QStringLiteral("Timed out %1").arg(QLatin1String(what)));
            deadline = std::min(deadline, fetchDeadline);
            // Rounded up, so 5.2 ms left polls for 6 ms, not 5; a remainder under a millisecond
            // still polls for 1 ms instead of spinning at 0.
            const auto left = std::chrono::ceil<milliseconds>(deadline - now);
            pollfd p{socket, events, 0};
            const int ready = ::poll(&p, 1, int(std::min(left, kPollSlice).count()));
            if (ready > 0)
                return;
            if (ready < 0 && errno != EINTR)
                fetchFailure(
                    QStringLiteral("Waiting on the socket failed: %1").arg(systemReason(errno)));
            // ready here is 0 or an EINTR; after an interruption the hook runs only if its
            // interval has passed.
            if (ready == 0)
                callHook();
            else
                maybeCallHook();
        }
    }

    // The IPv4 addresses of host, looked up within the connect limit.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> lookUp(const HttpAddress& address) {
        // IPv4 only: both the hints and the sockets made in connectTo use AF_INET.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        const QByteArray service = QByteArray::number(address.port);
        addrinfo* found = nullptr;
        int status = 0;
        in_addr numeric{};
        // A literal address needs no name service, so it is resolved inline and the resolver is
        // not called.
        if (::inet_pton(AF_INET, address.host.constData(), &numeric) == 1) {
            // Nothing to wait for.
            hints.ai_flags = AI_NUMERICHOST;
            status = ::getaddrinfo(address.host.constData(), service.constData(), &hints, &found);
        } else {
            // Shared with the lookup thread. If the wait below throws on a timeout or abort, the
            // thread keeps its reference, and ~Lookup frees the result when the thread ends.
            auto lookup = std::make_shared<Lookup>();
            if (lookup->event < 0)
                fetchFailure(QStringLiteral("Cannot look up host %1: %2")
                                 .arg(QString::fromLatin1(address.host), systemReason(errno)));
            try {
                // Captures copies of the resolver, host, service and hints, so the thread refers
                // to nothing in this Impl once the fetch has given up.
                std::thread([lookup, resolve = resolver, host = address.host, service, hints] {
                    lookup->status =
                        resolve(host.constData(), service.constData(), &hints, &lookup->result);
                    lookup->done.store(true, std::memory_order_release);
                    const std::uint64_t one = 1;
                    // Makes the eventfd readable, which ends the waitFor below.
                    [[maybe_unused]] const ssize_t n = ::write(lookup->event, &one, sizeof one);
                }).detach();
            } catch (const std::system_error& e) {
                fetchFailure(
                    QStringLiteral("Cannot look up host %1: %2")
                        .arg(QString::fromLatin1(address.host), QString::fromLocal8Bit(e.what())));
            }
            // The lookup has its own connectTimeout. connectTo starts a fresh one after it, so
            // lookup and connect together may take up to twice the limit.
            waitFor(lookup->event, POLLIN, Clock::now() + connectTimeout,
                    "looking up the host name");
            if (!lookup->done.load(std::memory_order_acquire))
                fetchFailure(QStringLiteral("Cannot look up host %1")
                                 .arg(QString::fromLatin1(address.host)));
            status = lookup->status;
            // Taken out of Lookup so that its destructor does not free the list this function
            // returns.
            found = std::exchange(lookup->result, nullptr);
        }
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
        if (status != 0 || !found)
            fetchFailure(QStringLiteral("Cannot resolve host %1: %2")
                             .arg(QString::fromLatin1(address.host),
                                  QString::fromLocal8Bit(::gai_strerror(status))));
        return list;
    }

    // Tries each address in order, all within one deadline. If every attempt fails, the error of
    // the last one is reported.
    void connectTo(const HttpAddress& address) {
        const auto list = lookUp(address);
        const addrinfo* found = list.get();
        const auto deadline = Clock::now() + connectTimeout;
        int lastError = ECONNREFUSED;
        for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (s < 0) {
                lastError = errno;
                continue;
            }
            FdGuard guard(s);
            // A non-blocking connect usually reports EINPROGRESS. Once the socket becomes
            // writable, SO_ERROR holds the outcome, 0 meaning connected.
            if (::connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
                if (errno != EINPROGRESS) {
                    lastError = errno;
                    continue;
                }
                waitFor(s, POLLOUT, deadline, "connecting");
                int error = 0;
                socklen_t length = sizeof error;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
                if (error != 0) {
                    lastError = error;
                    continue;
                }
            }
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The connection is recorded before the handshake. If the handshake throws, exchange
            // closes it, since settled is still false.
            fd = guard.release();
            connHost = address.host;
            connPort = address.port;
            connTls = address.tls;
            ++opened;
            if (address.tls)
                shakeHands(address);
            return;
        }
        fetchFailure(
            QStringLiteral("Cannot connect to %1: %2")
                .arg(QString::fromLatin1(hostHeaderValue(address)), systemReason(lastError)));
    }

    // Repeats handshake() until the session wants nothing more, waiting in the direction it asks
    // for. The whole handshake shares one connectTimeout deadline.
    void shakeHands(const HttpAddress& address) {
        tls = std::make_unique<TlsSession>(context(), fd, address.host);
        const auto deadline = Clock::now() + connectTimeout;
        while (true) {
            const TlsSession::Want want = tls->handshake();
            if (want == TlsSession::Want::Nothing)
                return;
            waitFor(fd, want == TlsSession::Want::Read ? POLLIN : POLLOUT, deadline,
                    "during the TLS handshake");
        }
    }

    // A kept connection that the server has closed, or on which it sent something unasked,
    // cannot carry the next request.
    bool idleConnectionUsable() const {
        // TLS may hold buffered records or a close notice, so the session decides.
        if (tls)
            return tls->idleUsable();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        // Nothing readable on an idle connection is the normal case.
        if (ready == 0)
            return true;
        if (ready < 0)
            return false;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // A peek of 0 bytes means the server closed, and a byte means it sent something unasked;
        // both make the connection unusable. Only a readiness without data counts as usable.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // False (with errno) when the connection broke.
    bool sendAll(const QByteArray& request) {
        // Advances over partial writes. Each wait for room gets a fresh idleTimeout, while
        // fetchDeadline still bounds the whole send.
        const char* p = request.constData();
        qsizetype left = request.size();
        while (left > 0) {
            if (tls) {
                TlsSession::Want want;
                const ssize_t n = tls->write(p, std::size_t(left), &want, &ioError);
                if (n > 0) {
                    p += n;
                    left -= n;
                } else if (want == TlsSession::Want::Nothing) {
                    // The session could make no progress and wants nothing; it has set ioError.
                    return false;
                } else {
                    waitFor(fd, want == TlsSession::Want::Read ? POLLIN : POLLOUT,
                            Clock::now() + idleTimeout, "sending the request");
                }
                continue;
            }
            // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE.
            const ssize_t n = ::send(fd, p, std::size_t(left), MSG_NOSIGNAL);
            if (n >= 0) {
                p += n;
                left -= n;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ioError = systemReason(errno);
                return false;
            }
            waitFor(fd, POLLOUT, Clock::now() + idleTimeout, "sending the request");
        }
        return true;
    }

    // Bytes read, 0 at the end of the stream, -1 (with errno) when the connection broke.
    ssize_t receive() {
        // A server that keeps sending can only be bounded here, since the wait below is then
        // never reached.
        checkFetchDeadline();
        // One idle deadline for the whole call, across repeated waits, so a server that trickles
        // handshake traffic without data still times out.
        const auto deadline = Clock::now() + idleTimeout;
        while (tls) {
            TlsSession::Want want;
            const ssize_t n = tls->read(buffer.data(), buffer.size(), &want, &ioError);
            if (n >= 0) {
                maybeCallHook();
                return n;
            }
            if (want == TlsSession::Want::Nothing)
                return -1;
            waitFor(fd, want == TlsSession::Want::Read ? POLLIN : POLLOUT, deadline,
                    "waiting for the server");
        }
        while (true) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n >= 0) {
                maybeCallHook();
                return n;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ioError = systemReason(errno);
                return -1;
            }
            waitFor(fd, POLLIN, deadline, "waiting for the server");
        }
    }

    // The jar matches cookies by scheme, host, port and path. The query is dropped and the path
    // percent-decoded, so a target of /a%20b?x=1 is matched as /a b.
    QUrl cookieUrl(const HttpAddress& address) const {
        QUrl url;
        url.setScheme(address.tls ? QStringLiteral("https") : QStringLiteral("http"));
        url.setHost(QString::fromLatin1(address.host));
        url.setPort(address.port);
        QByteArray path = address.target;
        const qsizetype query = path.indexOf('?');
        if (query >= 0)
            path.truncate(query);
        url.setPath(QUrl::fromPercentEncoding(path));
        return url;
    }

    QByteArray cookieHeader(const QUrl& url) const {
        QByteArray value;
        // Jar cookies come first in the header. Site cookies follow, and only those whose domain
        // matches the host and whose name no jar cookie for this URL already uses.
        const QList<QNetworkCookie> cookies = jar.cookiesForUrl(url);
        for (const QNetworkCookie& cookie : cookies) {
            // A stored cookie never gets to break the request apart.
            if (!safeForHeader(cookie.name()) || !safeForHeader(cookie.value()))
                continue;
            if (!value.isEmpty())
                value += "; ";
            value += cookie.name();
            value += '=';
            value += cookie.value();
        }
        if (modern()) {
            for (const SiteCookie& site : siteCookies) {
                if (!cookieDomainMatches(site.domain, url.host().toLatin1()))
                    continue;
                const bool overridden =
                    std::any_of(cookies.begin(), cookies.end(),
                                [&](const QNetworkCookie& c) { return c.name() == site.name; });
                if (overridden)
                    continue;
                if (!value.isEmpty())
                    value += "; ";
                value += site.name + '=' + site.value;
            }
        }
        return value;
    }

    void storeCookies(const ResponseParser& parser, const QUrl& url) {
        // Called on every head, including 100 Continue and redirects, before the status is judged,
        // so cookies set by a redirect reach the next hop.
        for (const ResponseParser::Header& h : parser.headers()) {
            const bool v1 = ResponseParser::equalsIgnoreCase(h.first, "Set-Cookie");
            const bool v2 = ResponseParser::equalsIgnoreCase(h.first, "Set-Cookie2");
            if (!v1 && !v2)
                continue;
            const QByteArray value = QByteArray::fromStdString(h.second);
            const QList<QByteArray> parts = v2 ? splitCookie2(value) : QList<QByteArray>{value};
            for (const QByteArray& part : parts) {
                if (!part.isEmpty())
                    jar.setCookiesFromUrl(QNetworkCookie::parseCookies(part), url);
            }
        }
    }

    // A copy that grows by doubling would hold up to twice the body for a moment; room for
    // the announced length, or for the limit when none is announced, is taken once instead
    // (never more than a page's limit up front, whatever limit the caller chose).
    void reserveCopy(const ResponseParser& parser, ScratchFile& file) const {
        // For a Content-Length of 5000 with room above that, 5000 bytes are reserved; a chunked
        // body reserves the full room.
        const std::uint64_t room = std::uint64_t(std::min(bodyLimit, kPageBodyLimit));
        switch (parser.framing()) {
            case ResponseParser::Framing::ContentLength:
                file.reserveCopy(qint64(std::min(parser.contentLength(), room)));
                break;
            case ResponseParser::Framing::Chunked:
            case ResponseParser::Framing::UntilClose:
                file.reserveCopy(qint64(room));
                break;
            case ResponseParser::Framing::None:
                break;
        }
    }

    // Retry and Redirect return to exchange. location and redirectStatus stay set for fetch and
    // redirectTarget to read.
    enum class Outcome { Complete, Retry, Redirect };
    // Where the last redirect points, as written in its Location header.
    QByteArray location;
    int redirectStatus = 0;

    // Under the modern rules a failing reply reaches the caller with its status, header lines
    // and the start of its body.
    [[noreturn]] void failReply(const QString& failure, const ResponseParser& parser) {
        // Classic rules and interim statuses give a plain FetchError; otherwise the error carries
        // status, headers, Retry-After and up to 1 MiB of decoded body.
        if (!modern() || parser.status() < 200)
            fetchFailure(failure);
        HttpStatusError::Headers headers;
        for (const ResponseParser::Header& h : parser.headers())
            headers.append(
                {QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        std::optional<std::chrono::seconds> retryAfter;
        if (const std::string* value = parser.header("Retry-After"))
            retryAfter =
                parseRetryAfter(QByteArray::fromStdString(*value), QDateTime::currentDateTimeUtc());
        throw HttpStatusError(failure, parser.status(), std::move(headers), errorBody, retryAfter);
    }

    static QByteArray contentEncoding(const ResponseParser& parser) {
        const std::string* value = parser.header("Content-Encoding");
        return value ? QByteArray::fromStdString(*value) : QByteArray();
    }

    // Reads one response. Throws FetchError for a failing one. Retry: the server closed a
    // reused connection before answering, so the request may simply go out again. Redirect
    // (modern rules only): location says where to; the response has been read off.
    Outcome readResponse(ScratchFile& file, const QUrl& url, bool mayRetry) {
        // These Impl fields carry over from the previous response and must be reset before the
        // first byte is fed.
        ResponseParser parser;
        settled = false;
        std::size_t pos = 0;
        std::size_t length = 0;
        bool eof = false;
        QString failure;  // set once the response is known to fail the fetch
        bool redirect = false;
        target = nullptr;
        discarded = 0;
        decoder.reset();
        keepErrorBody = false;
        errorBody.clear();
        while (true) {
            if (parser.state() == ResponseParser::State::HeadComplete) {
                storeCookies(parser, url);
                const int status = parser.status();
                // The 100 Continue head is dropped and parsing restarts for the real head; its
                // cookies are already stored.
                if (status == 100) {
                    parser.restartAfterInterim();
                } else {
                    const bool hasLocation = parser.header("Location") != nullptr;
                    if (status < 0) {
                        failure = QStringLiteral("No status in \"%1\"")
                                      .arg(QString::fromStdString(parser.statusLine()));
                    } else if (modern() && isRedirect(status) && hasLocation) {
                        redirect = true;
                        redirectStatus = status;
                        location = QByteArray::fromStdString(*parser.header("Location"));
                    } else if (!modern() && ((status >= 300 && status <= 399 && status != 304) ||
                                             (status != 201 && hasLocation))) {
                        failure = QStringLiteral("Redirect (%1) not followed").arg(status);
                    } else if (status < 200 || status > 299) {
                        failure = QStringLiteral("HTTP status %1").arg(status);
                    }
                    if (redirect) {
                        parser.startBody(true);
                        // A body that lasts until the close cannot be skipped cheaply, so the
                        // connection is dropped and the redirect followed at once.
                        if (parser.framing() == ResponseParser::Framing::UntilClose) {
                            closeConnection();
                            return Outcome::Redirect;
                        }
                    } else if (failure.isEmpty()) {
                        target = &file;
                        // 204 has no body, so the parser expects none.
                        parser.startBody(status != 204);
                        if (modern()) {
                            QString error;
                            decoder = BodyDecoder::create(contentEncoding(parser), &error);
                            if (!decoder) {
                                // The body cannot be decoded and is left unread, so the connection
                                // is dropped.
                                closeConnection();
                                fetchFailure(error);
                            }
                        }
                        reserveCopy(parser, file);
                    } else {
                        // 1xx and 304 replies carry no body.
                        parser.startBody(status >= 200 && status != 304);
                        if (modern()) {
                            keepErrorBody = true;
                            // Without the error output, an unknown encoding just leaves the
                            // decoder null, and the error body is kept as it arrived.
                            decoder = BodyDecoder::create(contentEncoding(parser), nullptr);
                        }
                        // After an interim status or a body without a length, nothing on this
                        // connection can be told apart from the next response (the modern
                        // rules read such a body to the close, for the caller to see).
                        if (status < 200 ||
                            (!modern() &&
                             parser.framing() == ResponseParser::Framing::UntilClose)) {
                            closeConnection();
                            failReply(failure, parser);
                        }
                    }
                }
            }
            if (parser.failed()) {
                // Only a reused connection that reached its end before any byte may retry; the
                // request most likely met a server-side close.
                if (mayRetry && eof && parser.nothingReceived())
                    return Outcome::Retry;
                closeConnection();
                if (failure.isEmpty())
                    fetchFailure(QStringLiteral("Bad response: %1")
                                     .arg(QString::fromStdString(parser.error())));
                failReply(failure, parser);
            }
            // A failing body over 4 MiB is no longer worth reading off, so the connection goes and
            // the failure is raised now.
            if (!failure.isEmpty() && discarded > kMaxDiscardedBody) {
                closeConnection();
                failReply(failure, parser);
            }
            if (redirect && discarded > kMaxDiscardedBody) {
                closeConnection();
                return Outcome::Redirect;
            }
            if (parser.done())
                break;
            // pos and length track the unread part of buffer, since feed may consume only part of
            // what one receive returned.
            if (pos == length) {
                const ssize_t n = receive();
                if (n < 0) {
                    // Broken before a single byte on a reused connection: the same retry as above.
                    if (mayRetry && parser.nothingReceived())
                        return Outcome::Retry;
                    closeConnection();
                    fetchFailure(QStringLiteral("Connection broken: %1").arg(ioError));
                }
                if (n == 0) {
                    eof = true;
                    // Lets the parser end an until-close body or mark a length-framed one as
                    // truncated.
                    parser.finish();
                    continue;
                }
                pos = 0;
                length = std::size_t(n);
            }
            pos += parser.feed(buffer.data() + pos, length - pos, this);
        }
        if (failure.isEmpty() && !redirect) {
            // Under classic rules without setRequireCompleteBody, a short body is kept as it
            // arrived.
            if (parser.truncated() && completeBodyRequired()) {
                closeConnection();
                fetchFailure(QStringLiteral("Body cut off: %1 of %2 bytes")
                                 .arg(parser.bodyBytes())
                                 .arg(parser.contentLength()));
            }
            if (decoder)
                decoder->finish();
        }
        target = nullptr;
        // Left-over bytes would be read as the start of the next response.
        const bool keep = !eof && pos == length && !parser.headerHasToken("Connection", "close") &&
                          !parser.headerHasToken("Proxy-Connection", "close");
        if (!keep)
            closeConnection();
        // From here the connection is in a known state. A failReply below leaves it open, because
        // exchange closes only while settled is false.
        settled = true;
        if (!failure.isEmpty())
            failReply(failure, parser);
        return redirect ? Outcome::Redirect : Outcome::Complete;
    }

    // Sends one request on a kept or new connection and reads its response.
    Outcome exchange(const HttpAddress& address, const QByteArray& request, ScratchFile& file,
                     const QUrl& url) {
        // A kept connection to another host, port or scheme cannot carry this request.
        if (fd >= 0 &&
            (connHost != address.host || connPort != address.port || connTls != address.tls))
            closeConnection();
        if (fd >= 0 && !idleConnectionUsable())
            closeConnection();
        settled = false;
        try {
            // Only the first attempt on a reused connection may retry. The retry closes that
            // connection, so the next attempt connects anew with mayRetry false, which caps a
            // fetch at two sends.
            for (int attempt = 0;; ++attempt) {
                const bool reused = fd >= 0;
                if (!reused)
                    connectTo(address);
                const bool mayRetry = reused && attempt == 0;
                if (!sendAll(request)) {
                    closeConnection();
                    if (mayRetry)
                        continue;
                    fetchFailure(QStringLiteral("Cannot send the request: %1").arg(ioError));
                }
                const Outcome outcome = readResponse(file, url, mayRetry);
                if (outcome != Outcome::Retry)
                    return outcome;
                // Retry means the reused connection is dead; closing it makes the next attempt
                // connect.
                closeConnection();
            }
        } catch (const FetchAborted&) {
            // An abort can break off a read at any point, so the connection is always dropped.
            target = nullptr;
            closeConnection();
            throw;
        } catch (...) {
            // A fetch broken off midway leaves the connection in an unknown state.
            target = nullptr;
            if (!settled)
                closeConnection();
            throw;
        }
    }

    // The address a redirect leads to, if the modern rules let it be followed.
    QString redirectTarget(const QString& from, int redirects) const {
        // A relative Location such as /next resolves against the current address. The checks run
        // in order: redirect count, https only, then same site.
        const QUrl base(from);
        const QUrl next = base.resolved(QUrl(QString::fromUtf8(location)));
        const QString shown = next.toString();
        if (redirects >= kMaxRedirects)
            fetchFailure(QStringLiteral("Too many redirects (more than %1), the last to %2")
                             .arg(kMaxRedirects)
                             .arg(shown));
        if (next.scheme() != QLatin1String("https"))
            fetchFailure(QStringLiteral("Redirect (%1) to %2 refused: not https")
                             .arg(redirectStatus)
                             .arg(shown));
        if (!sameSite(base.host().toLatin1(), next.host().toLatin1()))
            fetchFailure(QStringLiteral("Redirect (%1) to %2 refused: another site")
                             .arg(redirectStatus)
                             .arg(shown));
        // Returned fully encoded, so the next round's address parser gets an escaped URL.
        return next.toString(QUrl::FullyEncoded);
    }

    void fetch(QByteArray method, const QString& urlText, QByteArray body,
               const QByteArray& contentType, ScratchFile& file) {
        // Both are per call: one deadline covers the whole fetch with all its redirects.
        abortRequested = false;
        fetchDeadline = Clock::now() + fetchTimeout;
        if (!file.isOpen())
            fetchFailure(QStringLiteral("Scratch file \"%1\" is not open").arg(file.path()));
        lastHook = Clock::now();
        QString current = urlText;
        try {
            for (int redirects = 0;; ++redirects) {
                QString error;
                const std::optional<HttpAddress> address =
                    modern() ? parseWebAddress(current, &error) : parseHttpAddress(current, &error);
                if (!address)
                    fetchFailure(error);
                const QUrl url = cookieUrl(*address);
                // The request is rebuilt on every hop, so its cookies and Host header match the
                // new address.
                const QByteArray request =
                    modern() ? buildModernRequest(method, *address, headers, cookieHeader(url),
                                                  body, contentType)
                             : buildGetRequest(*address, cookieHeader(url));
                if (exchange(*address, request, file, url) == Outcome::Complete)
                    return;
                current = redirectTarget(current, redirects);
                // As browsers do: only 307 and 308 repeat a POST.
                if (redirectStatus == 303 ||
                    (method == "POST" && (redirectStatus == 301 || redirectStatus == 302))) {
                    method = "GET";
                    body.clear();
                }
            }
        } catch (...) {
            // Without a complete-body requirement, the file keeps what was written before the
            // failure.
            if (completeBodyRequired())
                file.discard();
            throw;
        }
    }
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() {
    // The kept connection is the only resource left open between fetches.
    d->closeConnection();
}

void HttpClient::Get(const QString& url, ScratchFile& file, qint64 bodyLimit) {
    // Refuses a fetch started from inside the idle hook or observer of a running one.
    if (d->busy)
        throw FetchError(QStringLiteral("A fetch is already running"));
    const QScopedValueRollback<bool> busy(d->busy, true);
    // A negative limit becomes 0, so any body byte then fails the fetch.
    d->bodyLimit = std::max<qint64>(bodyLimit, 0);
    // Called once per call with the address as given, not for each redirect.
    if (d->observer)
        d->observer(url);
    d->fetch("GET", url, {}, {}, file);
}

void HttpClient::Post(const QString& url, const QByteArray& body, ScratchFile& file,
                      qint64 bodyLimit, const QByteArray& contentType) {
    if (d->busy)
        throw FetchError(QStringLiteral("A fetch is already running"));
    // Classic requests are built by buildGetRequest, which has no method or body.
    if (!d->modern())
        throw FetchError(QStringLiteral("POST needs the modern fetch rules: %1").arg(url));
    const QScopedValueRollback<bool> busy(d->busy, true);
    d->bodyLimit = std::max<qint64>(bodyLimit, 0);
    if (d->observer)
        d->observer(url);
    d->fetch("POST", url, body, contentType, file);
}

void HttpClient::setRules(FetchRules rules) {
    // A change of rules drops the kept connection; setting the same rules keeps it.
    if (rules != d->rules)
        d->closeConnection();
    d->rules = rules;
}

FetchRules HttpClient::rules() const {
    return d->rules;
}

void HttpClient::setRequireCompleteBody(bool require) {
    d->requireComplete = require;
}

bool HttpClient::setExtraTrustedCertificates(const QString& pemPath, QString* error) {
    // Connections made before trusted less; they do not carry on.
    d->closeConnection();
    return d->trustAlso(pemPath, error);
}

void HttpClient::setHeader(const QByteArray& name, const QByteArray& value) {
    // A header line never gets to break the request apart.
    if (name.isEmpty() || !safeForHeader(name) || name.contains(':') || !safeForHeader(value))
        return;
    auto& headers = d->headers;
    const auto same = [&](const QPair<QByteArray, QByteArray>& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    };
    const auto found = std::find_if(headers.begin(), headers.end(), same);
    // An empty value removes every header of that name, matched without regard to letter case.
    // Otherwise the first match is replaced, or the header is appended.
    if (value.isEmpty()) {
        headers.removeIf(same);
    } else if (found != headers.end()) {
        found->second = value;
    } else {
        headers.append({name, value});
    }
}

void HttpClient::setSiteCookie(const QByteArray& domain, const QByteArray& name,
                               const QByteArray& value) {
    // A semicolon would split the Cookie header into extra cookies. The name must match exactly,
    // while the domain is compared without regard to letter case.
    if (!safeForHeader(name) || !safeForHeader(value) || name.contains(';') || value.contains(';'))
        return;
    auto& cookies = d->siteCookies;
    for (auto& c : cookies) {
        if (c.name == name && c.domain.compare(domain, Qt::CaseInsensitive) == 0) {
            c.value = value;
            return;
        }
    }
    cookies.push_back({domain, name, value});
}

void HttpClient::requestAbort() {
    // Seen only at the next callHook. FetchThread sets it from its hook on the fetching thread.
    d->abortRequested = true;
}

void HttpClient::setResolver(Resolver resolver) {
    d->resolver = std::move(resolver);
}

void HttpClient::setIdleHook(std::function<void()> hook) {
    d->hook = std::move(hook);
}

void HttpClient::setRequestObserver(std::function<void(const QString& url)> observer) {
    d->observer = std::move(observer);
}

void HttpClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle,
                             std::chrono::milliseconds fetch) {
    d->connectTimeout = connect;
    d->idleTimeout = idle;
    d->fetchTimeout = fetch;
}

void HttpClient::disconnect() {
    d->closeConnection();
}

int HttpClient::connectionsOpened() const {
    return d->opened;
}
