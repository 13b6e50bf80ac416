#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One related video as a page lists it.
struct RelatedVideo {
    QString id;
    QString thumb;   // the thumbnail address as the page gives it (scheme-less on the build's site)
    QString length;  // as listed, e.g. "4:05"; empty for live videos
    QString title;   // as listed (on the build's site with its character references)
    QString views;   // as listed, e.g. "1,234,567 views" or "13M views"
    // Sources that say more fill these; the build's site leaves them as they are.
    QString channel;
    std::optional<qint64> viewCount;  // the number of views, where the source gives or implies it
    bool viewsExact = true;           // false where the page gives only a rounded figure ("13M")
};

// What one page lists: the related videos in page order, or why it is not a page the reader can
// read (a consent or bot-check page, a layout this version does not know, an error reply).
struct PageReading {
    PageReading() = default;
    PageReading(std::vector<RelatedVideo> listed, QString why = {})
        : videos(std::move(listed)), problem(std::move(why)) {}

    std::vector<RelatedVideo> videos;
    QString problem;  // empty: the page was read (it may list nothing)
    QString title;    // the title of the page's own video, where the page gives it
    // Set where the page itself lists nothing but names one more request that brings its
    // videos (a POST of body to url); the dig makes it and hands the reply to readFollowUp.
    struct FollowUp {
        QString url;
        QByteArray body;
    };
    std::optional<FollowUp> followUp;
};

// A source of related videos: where a video's page is, where a listed video's thumbnail is, and
// what a page lists. The dig knows nothing else about the site it digs.
class PageReader {
  public:
    virtual ~PageReader() = default;
    // Short name for the exports' source column: "default", "youtube", "invidious", "piped".
    virtual QString sourceName() const = 0;
    virtual QString pageAddress(const QString& id) const = 0;
    virtual QString thumbnailAddress(const RelatedVideo& video) const = 0;
    // May throw AppError for a fault of the reader itself (a pattern that does not compile).
    virtual PageReading read(const QByteArray& page) = 0;
    // The reply to the follow-up request a reading asked for. Never asks for another.
    virtual PageReading readFollowUp(const QByteArray& reply) {
        Q_UNUSED(reply);
        return {{}, QStringLiteral("this source makes no further requests")};
    }
    // Whether titles carry HTML character references that data users want decoded.
    virtual bool titlesHoldCharacterReferences() const { return false; }
    // Where a person watches the video; empty: the caller's own rule.
    virtual QString watchAddress(const QString& id) const {
        Q_UNUSED(id);
        return {};
    }
};
