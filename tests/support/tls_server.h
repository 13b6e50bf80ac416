#pragma once

#include "support/scripted_server.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTPS server for tests, the TLS twin of ScriptedServer: scripted replies (the same
// Reply type, taken in order, then the handler), recorded requests, POST bodies read by their
// Content-Length.
//
// Its certificates come from an authority made in memory when first needed. Only tests that
// trust it (writeAuthority() and HttpClient::setExtraTrustedCertificates) get through.
//
//   TlsServer server;                                   // certificate for localhost, 127.0.0.1
//   TlsServer::writeAuthority(dir.path() + "/ca.pem");
//   client.setExtraTrustedCertificates(dir.path() + "/ca.pem");
//   server.push(ScriptedServer::ok("hello"));
//   client.Get(server.url("/watch?v=1"), file);
class TlsServer {
  public:
    enum class Certificate {
        Local,             // localhost, 127.0.0.1, site.test, www.site.test, m.site.test
        OtherHost,         // other.example only
        Expired,           // the names of Local, but its time is over
        UnknownAuthority,  // the names of Local, from an authority nobody trusts
    };

    struct Request : ScriptedServer::Request {
        std::string body;
    };
    using Handler = std::function<ScriptedServer::Reply(const Request&)>;

    explicit TlsServer(Certificate certificate = Certificate::Local);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Writes the PEM of the authority that signs every certificate but UnknownAuthority.
    static void writeAuthority(const QString& path);

    std::uint16_t port() const { return port_; }
    // "https://" + host + ":" + port + path.
    QString url(const std::string& path, const std::string& host = "127.0.0.1") const;

    void push(ScriptedServer::Reply reply);
    void setHandler(Handler handler);
    // Accepts connections but never says a word: a handshake that never ends.
    void setSilent(bool silent) { silent_ = silent; }

    std::vector<Request> requests() const;
    int connectionsAccepted() const;
    int handshakesCompleted() const;

  private:
    void acceptLoop();
    void serve(int fd, int connection);
    // Sleeps for timeout (forever when negative) or until the server stops; true once stopping.
    bool waitStop(std::chrono::milliseconds timeout);

    void* ctx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> silent_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::deque<ScriptedServer::Reply> script_;
    Handler handler_;
    std::vector<Request> requests_;
    std::vector<int> openFds_;
    int connections_ = 0;
    int handshakes_ = 0;
    std::vector<std::thread> workers_;
};
