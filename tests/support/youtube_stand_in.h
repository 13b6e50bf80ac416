#pragma once

#include "discovery/site_sources.h"
#include "support/tls_server.h"

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <mutex>
#include <string>

// A local HTTPS stand-in for today's YouTube with a small related-videos graph:
//
//   startvideo1 (older items) lists compactvid1, lockupvideo (newer items), a mix (skipped), a
//   shelf of short videos (skipped), contonlypge, redirectvid and gzipvideo01 (wrapped);
//   compactvid1 and lockupvideo list level2video; contonlypge holds only a continuation whose
//   reply lists fromcontin1; redirectvid moves to another address of the site, which lists
//   afterredir1; gzipvideo01 comes compressed and lists fromgzip001.
//
// A depth-2 dig finds 10 rows (compactvid1 lists the start video too). Any page may be replaced by
// a reply of the test's (setReply). Thumbnails are small PNGs at /vi/ID/default.jpg.
class YouTubeStandIn {
  public:
    explicit YouTubeStandIn(TlsServer::Certificate certificate = TlsServer::Certificate::Local);

    TlsServer& server() { return server_; }
    // The hosts that point YouTube here and trust the test's authority.
    SourceHosts hosts() const;
    QString base() const;
    // From now on the page of id (or the continuation endpoint, id "next") answers reply.
    void setReply(const std::string& id, ScriptedServer::Reply reply);
    // The bodies of the continuation requests.
    std::vector<std::string> nextBodies() const;

  private:
    ScriptedServer::Reply answer(const TlsServer::Request& request);

    QTemporaryDir dir_;
    TlsServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedServer::Reply> replies_;
};
