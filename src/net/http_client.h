#pragma once

#include "net/fetch_limits.h"
#include "net/fetch_rules.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

struct addrinfo;
class ScratchFile;

// The program's one HTTP/1.1 client: one persistent connection, an in-memory cookie store, and
// one of two sets of rules (FetchRules). Under the classic rules (the default): plain GET with a
// fixed set of request headers, no redirects, no TLS, no compression. Under the modern rules:
// HTTPS, GET and POST, compressed bodies, redirects within the site, error replies reported
// as HttpStatusError. A fetch blocks its caller; while it waits (name lookup, connect, request,
// response, a body streaming in) it calls the idle hook at least every 16 ms, where its owner
// looks whether the fetch is to be broken off.
class HttpClient {
  public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Downloads url and writes the body of a successful response into file. A body longer than
    // bodyLimit fails the fetch and leaves the file empty. Throws FetchAborted when
    // requestAbort() broke the fetch off, FetchError for every other outcome.
    void Get(const QString& url, ScratchFile& file, qint64 bodyLimit = kPageBodyLimit);
    // Sends body with a POST and takes the reply as Get does; modern rules only.
    void Post(const QString& url, const QByteArray& body, ScratchFile& file,
              qint64 bodyLimit = kPageBodyLimit,
              const QByteArray& contentType = QByteArrayLiteral("application/json"));

    // The rules of every later fetch; switching drops the open connection.
    void setRules(FetchRules rules);
    FetchRules rules() const;
    // A body shorter than its Content-Length, or a chunked body cut off, fails the fetch and
    // leaves the file empty. Always so under the modern rules; under the classic ones only when
    // switched on.
    void setRequireCompleteBody(bool require);
    // Trusts the authorities in a PEM file on top of the system's trust store (for a test's own
    // authority). False (with error) when the file cannot be read.
    bool setExtraTrustedCertificates(const QString& pemPath, QString* error = nullptr);
    // Modern rules: sets (or with an empty value removes) a request header line. By default
    // they carry a current desktop browser's User-Agent, Accept, Accept-Language and
    // Accept-Encoding.
    void setHeader(const QByteArray& name, const QByteArray& value);
    // Modern rules: a cookie sent to every host of domain (".youtube.com"), unless the server
    // has set one of the same name.
    void setSiteCookie(const QByteArray& domain, const QByteArray& name, const QByteArray& value);

    // Breaks off the fetch in progress (callable from inside the idle hook): it throws
    // FetchAborted at its next check and drops the connection. The request lapses when the
    // next fetch starts.
    void requestAbort();

    // Called repeatedly while a fetch waits on the network (not between every byte).
    void setIdleHook(std::function<void()> hook);
    // Told the address of every fetch as it starts; for benchmarks and diagnostics.
    void setRequestObserver(std::function<void(const QString& url)> observer);
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle,
                     std::chrono::milliseconds fetch = kFetchTimeLimit);

    // The name lookup, getaddrinfo unless replaced (tests make it slow). It runs on a thread of
    // its own, so it must not touch anything but its arguments.
    using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                       addrinfo** result)>;
    void setResolver(Resolver resolver);

    // Closes the open connection, if any.
    void disconnect();

    // For tests and benchmarks: how many TCP connections (TLS or not) the client has opened.
    int connectionsOpened() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
