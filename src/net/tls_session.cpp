#include "net/tls_session.h"

#include "base/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <signal.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

QString openSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown TLS failure");
    const char* reason = ERR_reason_error_string(code);
    return reason ? QString::fromLatin1(reason) : QString::number(code);
}

bool isIpAddress(const QByteArray& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.constData(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), buffer) == 1;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE on a connection the peer
// has closed; the signal is held back for the call and a pending one swallowed, so that the
// write fails with EPIPE instead of ending the program.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeGuard() {
        if (!alreadyPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec zero{0, 0};
            const int saved = errno;
            while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
            }
            errno = saved;
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

  private:
    sigset_t old_;
    bool alreadyPending_ = false;
};

// Whether a folder holds certificates under their subject hashes, as OpenSSL looks them up.
bool holdsHashedNames(const QByteArray& folder) {
    return QDirIterator(QFile::decodeName(folder), {QStringLiteral("????????.0")},
                        QDir::Files | QDir::System)
        .hasNext();
}

// The system's authorities, as OpenSSL's default paths name them (SSL_CERT_FILE and SSL_CERT_DIR
// included). Reading the whole bundle costs some 25 ms at every start, most of a short dig's
// overhead; the hashed folder that update-ca-certificates keeps beside it holds the same
// authorities and is read a certificate at a time, as a chain needs one. So the system's bundle
// is read only when no folder is hashed; any other file named is read as well.
void trustSystemAuthorities(SSL_CTX* ctx) {
    const char* dirs = std::getenv(X509_get_default_cert_dir_env());
    bool hashed = false;
    for (const QByteArray& dir : QByteArray(dirs ? dirs : X509_get_default_cert_dir()).split(':')) {
        if (dir.isEmpty() || !holdsHashedNames(dir))
            continue;
        SSL_CTX_load_verify_dir(ctx, dir.constData());
        hashed = true;
    }
    const char* named = std::getenv(X509_get_default_cert_file_env());
    const QByteArray file(named && *named ? named : X509_get_default_cert_file());
    const auto canonical = [](const QByteArray& path) {
        return QFileInfo(QFile::decodeName(path)).canonicalFilePath();
    };
    if (!hashed || canonical(file) != canonical(X509_get_default_cert_file()))
        SSL_CTX_load_verify_file(ctx, file.constData());
    // A missing file or folder only means fewer authorities, which fails verification safely.
    ERR_clear_error();
}

}  // namespace

TlsContext::TlsContext() {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_)
        throw FetchError(QStringLiteral("Cannot set up TLS: %1").arg(openSslReason()));
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    trustSystemAuthorities(ctx_);
    // Servers that close without close_notify are common; a body cut off that way is still
    // caught by its framing.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsContext::~TlsContext() {
    SSL_CTX_free(ctx_);
}

bool TlsContext::addTrustedCertificates(const QString& pemPath, QString* error) {
    ERR_clear_error();
    if (SSL_CTX_load_verify_locations(ctx_, QFile::encodeName(pemPath).constData(), nullptr) == 1)
        return true;
    if (error)
        *error = QStringLiteral("Cannot load certificates from \"%1\": %2")
                     .arg(pemPath, openSslReason());
    return false;
}

TlsSession::TlsSession(const TlsContext& context, int fd, const QByteArray& host) : host_(host) {
    ERR_clear_error();
    ssl_ = SSL_new(context.get());
    if (!ssl_ || SSL_set_fd(ssl_, fd) != 1)
        throw FetchError(QStringLiteral("%1: cannot set up TLS: %2")
                             .arg(QString::fromLatin1(host), openSslReason()));
    bool named = false;
    if (isIpAddress(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.constData()) == 1;
    } else {
        named = SSL_set_tlsext_host_name(ssl_, host.constData()) == 1 &&
                SSL_set1_host(ssl_, host.constData()) == 1;
    }
    if (!named) {
        SSL_free(ssl_);
        ssl_ = nullptr;
        throw FetchError(QStringLiteral("%1: cannot set up TLS: %2")
                             .arg(QString::fromLatin1(host), openSslReason()));
    }
    SSL_set_connect_state(ssl_);
}

TlsSession::~TlsSession() {
    SSL_free(ssl_);
}

TlsSession::Want TlsSession::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1)
        return Want::Nothing;
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ)
        return Want::Read;
    if (error == SSL_ERROR_WANT_WRITE)
        return Want::Write;
    const QString name = QString::fromLatin1(host_);
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        throw FetchError(
            QStringLiteral("%1: certificate verify failed: %2")
                .arg(name, QString::fromLatin1(X509_verify_cert_error_string(verified))));
    }
    QString reason;
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        reason = errno ? QString::fromLocal8Bit(std::strerror(errno))
                       : QStringLiteral("connection closed by the server");
    else
        reason = openSslReason();
    throw FetchError(QStringLiteral("%1: TLS handshake failed: %2").arg(name, reason));
}

QString TlsSession::failure(int result, Want* want) {
    const int error = SSL_get_error(ssl_, result);
    *want = Want::Nothing;
    if (error == SSL_ERROR_WANT_READ) {
        *want = Want::Read;
        return {};
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        *want = Want::Write;
        return {};
    }
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        return errno ? QString::fromLocal8Bit(std::strerror(errno))
                     : QStringLiteral("connection closed by the server");
    return QStringLiteral("TLS: %1").arg(openSslReason());
}

ssize_t TlsSession::read(char* data, std::size_t size, Want* want, QString* error) {
    ERR_clear_error();
    std::size_t n = 0;
    const int result = SSL_read_ex(ssl_, data, size, &n);
    if (result == 1) {
        *want = Want::Nothing;
        return ssize_t(n);
    }
    if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) {
        *want = Want::Nothing;
        return 0;
    }
    // With unexpected ends of stream ignored, a plain close also reads as the end.
    if (SSL_get_error(ssl_, result) == SSL_ERROR_SSL &&
        ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        *want = Want::Nothing;
        return 0;
    }
    *error = failure(result, want);
    return -1;
}

ssize_t TlsSession::write(const char* data, std::size_t size, Want* want, QString* error) {
    ERR_clear_error();
    std::size_t n = 0;
    int result = 0;
    {
        const SigpipeGuard guard;
        result = SSL_write_ex(ssl_, data, size, &n);
    }
    if (result == 1) {
        *want = Want::Nothing;
        return ssize_t(n);
    }
    *error = failure(result, want);
    return -1;
}

bool TlsSession::idleUsable() {
    ERR_clear_error();
    char byte;
    std::size_t n = 0;
    const int result = SSL_peek_ex(ssl_, &byte, 1, &n);
    if (result == 1)
        return false;
    const bool usable = SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    return usable;
}
