#pragma once

// Small hand-made documents in the shapes of the video site's page data and its front-ends'
// replies, for tests and benchmarks. String arguments go into the JSON as they are: a caller
// who wants a quote or a backslash in a value writes it escaped.

#include <QByteArray>
#include <QByteArrayList>

namespace yt_json {

// {"simpleText": text}
QByteArray simpleText(const QByteArray& text);
// {"runs": [{"text": part}, ...]}
QByteArray runs(const QByteArrayList& parts);

// A compactVideoRenderer item. Empty arguments leave their field out; title, length, views and
// channel are JSON text objects (see simpleText, runs). thumbs are urls, smallest first.
struct Compact {
    QByteArray id;
    QByteArray title;
    QByteArray length;
    QByteArray views;
    QByteArray shortViews;
    QByteArray channel;
    QByteArrayList thumbs;
};
QByteArray compact(const Compact& c);

// A lockupViewModel item; empty strings leave the field out. length goes into a bottom badge
// (it may be "LIVE"); thumbs are urls, smallest first.
struct Lockup {
    QByteArray id;
    QByteArray title;
    QByteArray channel;
    QByteArray views;
    QByteArray length;
    QByteArrayList thumbs;
    QByteArray contentType = "LOCKUP_CONTENT_TYPE_VIDEO";
};
QByteArray lockup(const Lockup& l);

QByteArray continuationItem(const QByteArray& token);
QByteArray itemSection(const QByteArrayList& items);

// {"contents": {...twoColumnWatchNextResults...results: [items]}}, with extra key-value text
// (ballast) put before "contents" when given.
QByteArray pageData(const QByteArrayList& items, const QByteArray& extraMembers = {});

// A watch page: a ytcfg.set script with the client version, a player-response script, then
// "var ytInitialData = data;</script>" and some closing markup.
QByteArray watchHtml(const QByteArray& data, const QByteArray& clientVersion = "2.20250312.01.00",
                     const QByteArray& playerResponse = "{}");

// The reply to a continuation request.
QByteArray nextReply(const QByteArrayList& items);

}  // namespace yt_json
