#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// The client side of TLS on a socket the caller owns and waits on. Certificates are always
// verified against the system's trust store (plus any authority added on purpose) and the
// server's name is always checked; there is no switch to turn either off.
class TlsContext {
  public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // Trusts the authorities of a PEM file in addition to the system's. False (with error)
    // when the file cannot be read.
    bool addTrustedCertificates(const QString& pemPath, QString* error);
    SSL_CTX* get() const { return ctx_; }

  private:
    SSL_CTX* ctx_ = nullptr;
};

// One TLS connection over a connected non-blocking socket. None of its calls block: each
// tells which readiness of the socket it waits for when it cannot go on.
class TlsSession {
  public:
    enum class Want { Nothing, Read, Write };

    // Throws FetchError when the session cannot be set up.
    TlsSession(const TlsContext& context, int fd, const QByteArray& host);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // One step of the handshake: Nothing once it is complete. Throws FetchError naming the
    // host and the reason (a certificate that fails verification, a protocol failure).
    Want handshake();

    // Bytes read (> 0) or 0 at the end of the stream; -1 when it would block (want says on
    // what) or when the connection broke (want is Nothing, error says why).
    ssize_t read(char* data, std::size_t size, Want* want, QString* error);
    // Bytes written (> 0); -1 as for read.
    ssize_t write(const char* data, std::size_t size, Want* want, QString* error);

    // Whether a kept connection can carry another request: records the server sent meanwhile
    // (session tickets) are taken in, but application data or a close makes it unusable.
    bool idleUsable();

  private:
    QString failure(int result, Want* want);

    SSL* ssl_ = nullptr;
    QByteArray host_;
};
