/*
 * Answers every request to a TLS test server from a fixed graph of related-video pages built with
 * yt_json, unless a test has stored its own reply for that page. The constructor writes the test
 * authority into a temporary folder and installs answer as the server's handler; hosts() then
 * points the video source at base() and at that authority file. A request is mapped to a key (a
 * video id or "next"), stored replies are checked under mutex_, then thumbnails, then the built-in
 * pages. setReply and answer both lock mutex_, so replies can be swapped while the server is
 * serving.
 */
#include "support/youtube_stand_in.h"

#include "support/compressed.h"

#include "support/youtube_json.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include <QUrlQuery>

#include <zlib.h>

namespace {

// A 120x90 picture of a single colour encoded as PNG, returned as the raw bytes of a thumbnail
// reply; 120x90 is also the size sizedSources gives the first thumbnail.
std::string png(QRgb colour) {
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

YouTubeStandIn::YouTubeStandIn(TlsServer::Certificate certificate) : server_(certificate) {
    // The authority file must exist before hosts() hands its path to a client as an extra trusted
    // certificate.
    TlsServer::writeAuthority(dir_.path() + QStringLiteral("/ca.pem"));
    server_.setHandler([this](const TlsServer::Request& request) { return answer(request); });
}

QString YouTubeStandIn::base() const {
    return server_.url("");
}

SourceHosts YouTubeStandIn::hosts() const {
    SourceHosts hosts;
    hosts.youTube = base();
    hosts.extraTrustedCertificates = dir_.path() + QStringLiteral("/ca.pem");
    return hosts;
}

void YouTubeStandIn::setReply(const std::string& id, ScriptedServer::Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[id] = std::move(reply);
}

std::vector<std::string> YouTubeStandIn::nextBodies() const {
    std::vector<std::string> bodies;
    // rfind from position 0 matches only at the start, so this is a prefix test on the target,
    // query included.
    for (const TlsServer::Request& request : server_.requests())
        if (request.target().rfind("/youtubei/v1/next", 0) == 0)
            bodies.push_back(request.body);
    return bodies;
}

ScriptedServer::Reply YouTubeStandIn::answer(const TlsServer::Request& request) {
    using namespace yt_json;
    const QUrl url(QStringLiteral("https://x") + QString::fromStdString(request.target()));
    const std::string path = url.path().toStdString();
    // The lookup key: the v parameter for /watch, "next" for any path under the continuation
    // endpoint, and otherwise empty. For example "/watch?v=redirectvid&moved=1" gives
    // "redirectvid", and "/watch" with no v gives an empty key.
    const std::string id = path == "/watch"
                               ? QUrlQuery(url).queryItemValue(QStringLiteral("v")).toStdString()
                           : path.rfind("/youtubei/v1/next", 0) == 0 ? "next"
                                                                     : "";
    {
        std::lock_guard lock(mutex_);
        // A stored reply comes before everything below, including the redirect and compression
        // cases.
        if (const auto it = replies_.find(id); it != replies_.end())
            return it->second;
    }
    // The red part depends on the path length, so thumbnails of ids with different lengths differ.
    // For example "/vi/a/default.jpg" has 17 characters: 17*7 = 119, 119 % 200 = 119, plus 40
    // gives 159.
    if (path.rfind("/vi/", 0) == 0)
        return ScriptedServer::ok(png(qRgb(40 + int(path.size()) * 7 % 200, 90, 160)),
                                  "Content-Type: image/png\r\n");
    // Thumbnail urls point back at this server under /vi/, so the branch above answers them.
    const QByteArray thumbBase = base().toUtf8() + "/vi/";
    const auto compactItem = [&](const QByteArray& v, const QByteArray& title,
                                 const QByteArray& views) {
        // The positional initializer follows Compact's member order: id, title, length, views,
        // shortViews, channel, thumbs.
        return compact({v,
                        simpleText(title),
                        simpleText("4:05"),
                        simpleText(views),
                        simpleText("1.2M views"),
                        runs({"Channel " + v}),
                        {thumbBase + v + "/default.jpg"}});
    };
    const auto lockupItem = [&](const QByteArray& v, const QByteArray& title) {
        Lockup l;
        l.id = v;
        l.title = title;
        l.channel = "Lockup Channel";
        l.views = "13M views";
        l.length = "16:59";
        l.thumbs = {thumbBase + v + "/default.jpg"};
        return lockup(l);
    };
    const auto page = [](const QByteArrayList& items) {
        return ScriptedServer::ok(watchHtml(pageData(items)).toStdString(),
                                  "Content-Type: text/html; charset=utf-8\r\n");
    };
    // The start page mixes both item kinds with items that are not videos (a playlist lockup and a
    // reel shelf). Three further videos sit inside an itemSection instead of at the top level.
    if (id == "startvideo1") {
        Lockup mix;
        mix.id = "RDmixmixmix";
        mix.title = "A mix";
        mix.contentType = "LOCKUP_CONTENT_TYPE_PLAYLIST";
        return page({compactItem("compactvid1", "Compact one", "230,617,484 views"),
                     lockupItem("lockupvideo", "Lockup one"), lockup(mix),
                     R"({"reelShelfRenderer": {"items": []}})",
                     itemSection({compactItem("contonlypge", "Continued", "1,000 views"),
                                  compactItem("redirectvid", "Moved", "2,000 views"),
                                  compactItem("gzipvideo01", "Packed", "3,000 views")}),
                     continuationItem("notfollowed")});
    }
    if (id == "compactvid1")
        return page({compactItem("level2video", "Second level", "12 views"),
                     compactItem("startvideo1", "Start", "99 views")});
    if (id == "lockupvideo")
        return page({lockupItem("level2video", "Second level")});
    if (id == "contonlypge")
        return page({continuationItem("token-of-contonlypge")});
    if (id == "next")
        return ScriptedServer::ok(
            nextReply({compactItem("fromcontin1", "From the continuation", "7 views")})
                .toStdString(),
            "Content-Type: application/json\r\n");
    // The first request carries no moved parameter and is sent back to the same target with
    // "&moved=1" appended; the follow-up request has it and gets the page below. Appending with
    // "&" works because the target already holds "?v=".
    if (id == "redirectvid" && QUrlQuery(url).queryItemValue(QStringLiteral("moved")).isEmpty())
        return ScriptedServer::status(302, "Location: " + request.target() + "&moved=1\r\n");
    if (id == "redirectvid")
        return page({compactItem("afterredir1", "After the redirect", "8 views")});
    // The Content-Encoding header announces the compressed body, so a client has to unpack it
    // before it finds the related items.
    if (id == "gzipvideo01")
        return ScriptedServer::ok(
            compressed(watchHtml(pageData({compactItem("fromgzip001", "Unpacked", "9 views")}))
                           .toStdString(),
                       31),
            "Content-Type: text/html\r\nContent-Encoding: gzip\r\n");
    // Any other watch id gets a valid page with no items, so a dig stops there.
    if (!id.empty())
        return page({});
    // Only requests with an empty key end here: paths that are neither a watch page nor the
    // continuation endpoint nor a thumbnail, and /watch with no v.
    return ScriptedServer::status(404, "Content-Type: text/plain\r\n", "not here");
}
