/*
 * Runs a loopback HTTPS server that answers with ScriptedServer's Reply scripts, using
 * certificates made in process. Pki builds, once per process, an authority, an unrelated
 * self-signed authority and four leaf certificates sharing one key; the Certificate given at
 * construction picks the leaf. The accept thread sets TCP_NODELAY, records each socket in openFds_
 * and starts a worker running serve. serve handshakes, reads requests with any Content-Length
 * body, and answers from the script queue or the handler. The destructor sets stopping_, wakes
 * stopped_ waiters and shuts down every open socket so blocked accepts, reads and writes return
 * before the threads are joined.
 */
#include "support/tls_server.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Turns a failed OpenSSL step into an exception naming the step and the first queued OpenSSL
// error.
void check(bool ok, const char* what) {
    if (!ok) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        throw std::runtime_error(std::string("tls server: ") + what + ": " + reason);
    }
}

EVP_PKEY* newKey() {
    // An elliptic-curve key on the P-256 curve.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    return key;
}

// Builds the extension from its text form, with ctx supplying issuer and subject; X509_add_ext at
// -1 appends a copy, so the local one is freed.
void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuer (itself when issuer is null), valid from
// fromDays to toDays around now.
X509* newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const char* altNames, long fromDays, long toDays) {
    // Counts up across every certificate made in the process, so no two share a serial.
    static long serial = 1;
    X509* cert = X509_new();
    // Value 2 means an X.509 v3 certificate, which the extensions below need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Offsets from now in seconds: fromDays -1 and toDays 30 give a day ago to thirty days ahead;
    // -10 and -1 give a certificate already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the issuer name is its own subject, making it self-signed.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names the issuer certificate, or this one, which the "keyid" authority key
    // identifier below reads from.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    addExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    // altNames marks a leaf: not an authority, signing only, for server authentication, valid for
    // those names. Without it the certificate is an authority that may sign certificates and
    // revocation lists.
    if (altNames) {
        addExtension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, &ctx, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, &ctx, NID_ext_key_usage, "serverAuth");
        addExtension(cert, &ctx, NID_subject_alt_name, altNames);
        addExtension(cert, &ctx, NID_authority_key_identifier, "keyid");
    } else {
        addExtension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signed with the issuer's key, or its own when self-signed.
    check(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

// Members initialise in declaration order, so both authorities and their keys exist before the
// constructor body signs the leaves.
struct Pki {
    EVP_PKEY* caKey = newKey();
    X509* ca = newCertificate(caKey, "Clipvane Test Authority", nullptr, nullptr, nullptr, -1, 30);
    EVP_PKEY* strangerKey = newKey();
    X509* stranger =
        newCertificate(strangerKey, "Nobody's Authority", nullptr, nullptr, nullptr, -1, 30);
    EVP_PKEY* leafKey = newKey();
    // Filled below: 0 for the local names, 1 for another name only, 2 expired, 3 issued by the
    // stranger authority.
    X509* leaves[4];

    Pki() {
        const char* local =
            "DNS:localhost,IP:127.0.0.1,DNS:site.test,DNS:www.site.test,DNS:m.site.test";
        leaves[0] = newCertificate(leafKey, "localhost", ca, caKey, local, -1, 30);
        leaves[1] =
            newCertificate(leafKey, "other.example", ca, caKey, "DNS:other.example", -1, 30);
        // Valid from ten days ago until yesterday, so already expired.
        leaves[2] = newCertificate(leafKey, "localhost", ca, caKey, local, -10, -1);
        leaves[3] = newCertificate(leafKey, "localhost", stranger, strangerKey, local, -1, 30);
    }

    static const Pki& get() {
        // A function-local static is built once, on first use and thread-safely; every server in
        // the process shares it.
        static const Pki pki;
        return pki;
    }
};

// Writes everything; false once the client is gone.
bool writeAll(SSL* ssl, const std::string& bytes) {
    // Adds the count each call reports until every byte is out; any failure, including a closed
    // peer, returns false.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        std::size_t n = 0;
        if (SSL_write_ex(ssl, bytes.data() + sent, bytes.size() - sent, &n) != 1)
            return false;
        sent += n;
    }
    return true;
}

}  // namespace

TlsServer::TlsServer(Certificate certificate) {
    const Pki& pki = Pki::get();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "context");
    // Kept untyped and cast back to SSL_CTX at each use.
    ctx_ = ctx;
    // Every leaf shares leafKey, so the one private key fits whichever certificate is chosen.
    check(SSL_CTX_use_certificate(ctx, pki.leaves[int(certificate)]) == 1, "certificate");
    check(SSL_CTX_use_PrivateKey(ctx, pki.leafKey) == 1, "private key");

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0 from the zero initialisation, so the system picks the port read back below.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0)
        throw std::runtime_error(std::string("tls server: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TlsServer::~TlsServer() {
    {
        // Setting the flag and sweeping the sockets under the lock keeps acceptLoop, which
        // rechecks stopping_ under it, from adding a socket after the sweep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes every blocked accept, read and write.
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
        // Wakes every waitStop, whether waiting out a gap or a Hang.
        stopped_.notify_all();
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    // Workers are joined only after the accept thread, once workers_ can no longer grow.
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listenFd_);
    // The context is freed last, after finish has freed every SSL made from it.
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TlsServer::writeAuthority(const QString& path) {
    // Writes the authority certificate as PEM into a memory buffer, then copies those bytes into
    // the file.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Pki::get().ca);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data, size) != size)
        throw std::runtime_error("tls server: cannot write " + path.toStdString());
    BIO_free(bio);
}

QString TlsServer::url(const std::string& path, const std::string& host) const {
    return QString::fromStdString("https://" + host + ":" + std::to_string(port_) + path);
}

void TlsServer::push(ScriptedServer::Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void TlsServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<TlsServer::Request> TlsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int TlsServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int TlsServer::handshakesCompleted() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

// A negative timeout waits until stopping; otherwise at most timeout. Returns stopping_, so a gap
// that elapses returns false and the reply goes on.
bool TlsServer::waitStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (timeout.count() < 0)
        stopped_.wait(lock, [this] { return stopping_.load(); });
    else
        stopped_.wait_for(lock, timeout, [this] { return stopping_.load(); });
    return stopping_;
}

void TlsServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // EINTR and ECONNABORTED retry; any other error, including the one the destructor's
            // shutdown causes, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::lock_guard lock(mutex_);
        // Rechecked under the lock: a socket accepted after the destructor's sweep is closed here,
        // never served.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // A reply larger than one TLS record goes out in several writes; without this the
        // last one waits for the client's delayed acknowledgement.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        openFds_.push_back(fd);
        const int connection = ++connections_;
        workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void TlsServer::serve(int fd, int connection) {
    // A client that goes away mid-write must not end the test with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    SSL* ssl = nullptr;
    // Closes this one connection: frees the SSL if made, then removes fd from openFds_ under the
    // lock before closing it, so the destructor never shuts down a closed or reused descriptor.
    const auto finish = [&] {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        std::lock_guard lock(mutex_);
        openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
        ::close(fd);
    };
    // Silent: the TCP connection is accepted but no handshake starts; it stays open until the
    // server stops.
    if (silent_) {
        waitStop(std::chrono::milliseconds(-1));
        finish();
        return;
    }
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // A failed handshake leaves errors queued for this thread; they are cleared so none linger.
    if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        finish();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Counts only handshakes that succeeded, unlike connectionsAccepted.
        ++handshakes_;
    }
    std::string pending;
    char chunk[16384];
    // False when the client closes, an error occurs or the destructor shuts the socket down.
    const auto readMore = [&] {
        std::size_t n = 0;
        if (SSL_read_ex(ssl, chunk, sizeof chunk, &n) != 1)
            return false;
        pending.append(chunk, n);
        return true;
    };
    while (!stopping_) {
        const std::size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (!readMore())
                break;
            continue;
        }
        Request request;
        request.connection = connection;
        request.raw = pending.substr(0, end + 4);
        std::size_t bodyLength = 0;
        // Unlike ScriptedServer, a Content-Length body is read too: with length 5 and two body
        // bytes pending, reading goes on until pending holds end + 4 + 5 bytes.
        if (request.hasHeader("Content-Length"))
            bodyLength = std::stoul(request.header("Content-Length"));
        bool complete = true;
        // The body is empty: the condition reads, and complete stays true when enough bytes are
        // already pending.
        while (pending.size() < end + 4 + bodyLength && (complete = readMore())) {
        }
        if (!complete)
            break;
        request.body = pending.substr(end + 4, bodyLength);
        // Bytes past this body stay for the next request.
        pending.erase(0, end + 4 + bodyLength);

        ScriptedServer::Reply reply;
        bool scripted = false;
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // The handler is copied under the lock and run after release, so it may call back into
            // the server.
            requests_.push_back(request);
            if (!script_.empty()) {
                reply = std::move(script_.front());
                script_.pop_front();
                scripted = true;
            } else {
                handler = handler_;
            }
        }
        if (!scripted) {
            // No script and no handler: the connection ends with a TLS shutdown and no reply.
            if (!handler)
                break;
            reply = handler(request);
        }
        // Parts go out through SSL writes; gaps wait on stopped_, so the destructor cuts them
        // short.
        const bool sent = reply.send([&](const std::string& part) { return writeAll(ssl, part); },
                                     [&](auto gap) { return waitStop(gap); }, stopping_);
        if (!sent || reply.after == ScriptedServer::After::Close)
            break;
        if (reply.after == ScriptedServer::After::Hang) {
            // Hang holds the connection without reading until the server stops.
            waitStop(std::chrono::milliseconds(-1));
            break;
        }
    }
    // Leaves this thread's OpenSSL error queue empty before the connection is torn down.
    ERR_clear_error();
    finish();
}
