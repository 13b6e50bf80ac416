#pragma once

#include "discovery/page_reader.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// Pages and replies larger than this are refused unread: a watch page is about 1 MB.
inline constexpr qsizetype kMaxReadableReplyBytes = 32 * 1024 * 1024;

// A number of views as a page writes it ("230,617,484 views", "13M views", "1.2K", "No views").
// Figures with a K/M/B suffix are rounded by the site: exact is false for them.
struct ViewCount {
    std::optional<qint64> count;  // empty where the text says no number this reader knows
    bool exact = true;
};
ViewCount parseViewCount(QStringView text);

// What a watch page or a reply of the site's next-items endpoint holds.
struct YouTubeReading {
    enum class Kind {
        Videos,            // related videos were read (the list may still be empty)
        ContinuationOnly,  // no video item, but a continuation token to ask for more
        Consent,           // a consent page came instead of the video page
        BotCheck,          // "Sign in to confirm you're not a bot"
        TooManyRequests,   // a "too many requests" or captcha page
        NoPageData,        // HTML without the page data
        UnknownLayout,     // page data without any item or continuation this version knows
        NotJson,           // a reply that should be JSON and is not
        Malformed,         // damaged JSON, or nested deeper than the parser's limit (1024)
        TooLarge,          // more than kMaxReadableReplyBytes
        SiteError,         // the endpoint answered with an error object
    };

    Kind kind = Kind::Malformed;
    std::vector<RelatedVideo> videos;  // in page order; every id is non-empty
    QString continuation;              // token for the next request; empty at the list's end
    QString clientVersion;             // the page's INNERTUBE_CLIENT_VERSION (watch pages only)
    QString problem;                   // the user's words; empty for Videos and ContinuationOnly

    bool readable() const { return kind == Kind::Videos || kind == Kind::ContinuationOnly; }
    // The words and the videos in the shape every source's reader gives.
    PageReading toPageReading() const { return PageReading{videos, problem}; }
};

// The HTML of https://www.youtube.com/watch?v=ID.
YouTubeReading readYouTubeWatchPage(const QByteArray& html);

// A reply of POST /youtubei/v1/next: the items after a continuation token, or the whole page
// data when the request named a video.
YouTubeReading readYouTubeNextReply(const QByteArray& json);

// Request bodies for POST /youtubei/v1/next as the site's own web client sends them.
QByteArray youTubeNextRequestBody(const QString& clientVersion, const QString& hl,
                                  const QString& gl, const QString& continuation);
QByteArray youTubeVideoRequestBody(const QString& clientVersion, const QString& hl,
                                   const QString& gl, const QString& videoId);

// Internal pieces shared with the instance readers.
namespace youtube_detail {
// The string as a JSON string literal, quotes included; the text stays UTF-8.
QByteArray jsonQuoted(const QString& text);
// Seconds as "m:ss" or "h:mm:ss"; empty for zero or less (live streams).
QString formatLength(qint64 seconds);
// "1,234,567 views" / "1 view".
QString formatViews(qint64 count);
}  // namespace youtube_detail
