/*
 * Turns the JSON replies of Invidious and Piped instances into PageReading values or plain id
 * lists. Every reply goes through readReply. It turns an oversized or HTML reply into fixed words
 * before any parsing, hands the parsed root to a reader lambda, and reports damaged data.
 * readVideoReply holds the walk shared by both video readers, which differ only in the list key
 * and the per-item function. It clears title and videos whenever a problem is set. Thumbnail
 * addresses go through resolved against the base the caller gives.
 */
#include "discovery/instance_replies.h"

#include "discovery/json_reading.h"
#include "discovery/youtube_page.h"

#include <QSet>

#include <array>
#include <limits>

using namespace json_reading;
using youtube_detail::formatLength;
using youtube_detail::formatViews;

namespace {

const QString kWebPage =
    QStringLiteral("the instance answered with a web page instead of data (it may be overloaded)");
const QString kDamaged =
    QStringLiteral("the instance's answer is damaged data that cannot be read");
const QString kTooLarge =
    QStringLiteral("the instance's answer is too large to read (over 32 MiB)");
const QString kNoRelated = QStringLiteral("the instance's answer holds no list of related videos");

// The words of an error object, {"error": "..."} (Invidious) or {"error": "...", "message":
// "..."} (Piped, whose "error" is often a bare exception name); empty when root is no such
// object.
QString errorWords(Element root) {
    // An error object is one whose "error" is an object or text, or whose "message" is text.
    // {"error": {"message": "x"}} gets past the first two lookups, which give empty, and is
    // answered by the third.
    if (!isObject(root["error"]) && !hasText(root["error"]) && !hasText(root["message"]))
        return {};
    // "message" is tried first so that Piped's readable words win over the bare exception name in
    // its "error".
    QString words = text(root["message"]);
    if (words.isEmpty())
        words = text(root["error"]);
    if (words.isEmpty())
        words = text(root["error"]["message"]);
    if (words.isEmpty())
        words = QStringLiteral("no reason given");
    return QStringLiteral("the instance answered with an error: ") + words;
}

// Runs read() on the parsed reply, turning oversized, web-page and damaged replies into words.
template <typename Read>
QString readReply(const QByteArray& json, Read&& read) {
    // The size and web-page checks come before parsing, so such replies never reach simdjson.
    if (json.size() > kMaxReadableReplyBytes)
        return kTooLarge;
    if (looksLikeHtml(json))
        return kWebPage;
    QString problem;
    // The bytes are passed as not padded, since the caller makes no promise of readable bytes past
    // the end.
    const auto error = withParsed(json.constData(), std::size_t(json.size()), false,
                                  [&](Element root) { problem = read(root); });
    // On a parse error read() never ran, so the damaged-data words are the only problem.
    return error ? kDamaged : problem;
}

// A relative address without a base to resolve it is of no use to anyone: it is left out.
QString resolved(const QString& url, const QString& base) {
    if (url.startsWith(QLatin1String("//")))
        return QLatin1String("https:") + url;
    if (url.startsWith(QLatin1Char('/'))) {
        if (base.isEmpty())
            return {};
        QString b = base;
        while (b.endsWith(QLatin1Char('/')))
            b.chop(1);
        return b + url;
    }
    return url;
}

// The list shows small pictures: the 320-wide one where there is one, else the smallest.
QString invidiousThumb(Result thumbnails, const QString& base) {
    simdjson::dom::array list;
    if (thumbnails.get(list))
        return {};
    // Each quality name is tried over the whole list before the next one. An "mqdefault" late in
    // the list therefore beats a "medium" early in it. Entries without a url never count.
    static const std::array<std::string_view, 3> preferred = {"mqdefault", "medium", "default"};
    for (std::string_view quality : preferred) {
        for (Element t : list) {
            std::string_view q;
            const QString url = text(t["url"]);
            if (!t["quality"].get(q) && q == quality && !url.isEmpty())
                return resolved(url, base);
        }
    }
    QString smallest;
    qint64 smallestWidth = 0;
    for (Element t : list) {
        const QString url = text(t["url"]);
        const qint64 width = integer(t["width"]).value_or(0);
        // The first entry with a url is always taken. A later one replaces it only when its width
        // is known and smaller. A missing width counts as the largest, so widths 0, 480, 120 take
        // each entry in turn and end on the 120.
        if (!url.isEmpty() && (smallest.isEmpty() || (width > 0 && width < smallestWidth))) {
            smallest = url;
            smallestWidth = width > 0 ? width : std::numeric_limits<qint64>::max();
        }
    }
    return resolved(smallest, base);
}

RelatedVideo invidiousVideo(Element item, const QString& base) {
    RelatedVideo v;
    v.id = text(item["videoId"]);
    v.title = text(item["title"]);
    v.channel = text(item["author"]);
    v.length = formatLength(integer(item["lengthSeconds"]).value_or(0));
    v.thumb = invidiousThumb(item["videoThumbnails"], base);
    v.views = text(item["viewCountText"]);
    // A non-negative viewCount, as a number or a digit string, is exact. The instance's text is
    // kept when given, and otherwise formatted from the count.
    if (const auto count = integer(item["viewCount"]); count && *count >= 0) {
        v.viewCount = count;
        v.viewsExact = true;
        if (v.views.isEmpty())
            v.views = formatViews(*count);
    } else {
        // With no usable count, the figure is parsed back out of the text.
        const ViewCount parsed = parseViewCount(v.views);
        v.viewCount = parsed.count;
        // Newer instances give only the rounded text, even for small figures.
        v.viewsExact = false;
    }
    return v;
}

// "/watch?v=abc&t=5" gives "abc", and the first pair starting with "v=" wins. A url without '?' or
// without v= gives empty, which readVideoReply then drops.
QString idFromWatchUrl(const QString& url) {
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0)
        return {};
    const QStringView query = QStringView(url).mid(q + 1);
    for (QStringView pair : query.split(QLatin1Char('&'))) {
        if (pair.startsWith(QLatin1String("v=")))
            return pair.mid(2).toString();
    }
    return {};
}

RelatedVideo pipedVideo(Element item, const QString& base) {
    RelatedVideo v;
    v.id = idFromWatchUrl(text(item["url"]));
    v.title = text(item["title"]);
    v.channel = text(item["uploaderName"]);
    v.length = formatLength(integer(item["duration"]).value_or(0));
    v.thumb = resolved(text(item["thumbnail"]), base);
    // Piped's count always decides the shown text. Without a non-negative count, views stays empty
    // and viewCount unset, while viewsExact keeps its default.
    if (const auto count = integer(item["views"]); count && *count >= 0) {
        v.viewCount = count;
        v.views = formatViews(*count);
    }
    return v;
}

}  // namespace

namespace {

// A video's reply from an instance: its title, and its related videos in the list named listKey,
// each read by video (an empty identifier: not a video).
template <typename ReadItem>
PageReading readVideoReply(const QByteArray& json, const char* listKey, ReadItem video) {
    PageReading reading;
    reading.problem = readReply(json, [&](Element root) -> QString {
        simdjson::dom::array list;
        // A missing or non-array list is reported with the instance's own error words where the
        // root is an error object, else with kNoRelated.
        if (root[listKey].get(list)) {
            const QString error = errorWords(root);
            return error.isEmpty() ? kNoRelated : error;
        }
        reading.title = text(root["title"]);
        for (Element item : list) {
            RelatedVideo v = video(item);
            // Items with an empty identifier are skipped, which includes the default RelatedVideo
            // returned for non-stream Piped items.
            if (!v.id.isEmpty())
                reading.videos.push_back(std::move(v));
        }
        return {};
    });
    if (!reading.problem.isEmpty()) {
        reading.videos.clear();
        reading.title.clear();
    }
    return reading;
}

}  // namespace

PageReading readInvidiousVideo(const QByteArray& json, const QString& instanceBase) {
    return readVideoReply(json, "recommendedVideos",
                          [&](Element item) { return invidiousVideo(item, instanceBase); });
}

PageReading readPipedStreams(const QByteArray& json, const QString& apiBase) {
    return readVideoReply(json, "relatedStreams", [&](Element item) {
        std::string_view type;
        // An item with no "type" string is still read; only a present type other than "stream" is
        // skipped.
        if (!item["type"].get(type) && type != "stream")
            return RelatedVideo();
        return pipedVideo(item, apiBase);
    });
}

QStringList readInvidiousVideoList(const QByteArray& json, QString* problem) {
    QStringList ids;
    const QString words = readReply(json, [&](Element root) -> QString {
        simdjson::dom::array list;
        // These lists come as a bare array at the root. errorWords is only consulted when the root
        // is an object.
        if (root.get(list)) {
            const QString error = isObject(root) ? errorWords(root) : QString();
            return error.isEmpty() ? QStringLiteral(
                                         "the instance's answer holds no list of videos (it may "
                                         "have turned this list off)")
                                   : error;
        }
        // The set keeps the first occurrence of each id, so order follows the reply.
        QSet<QString> seen;
        for (Element item : list) {
            const QString id = text(item["videoId"]);
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                ids += id;
            }
        }
        return {};
    });
    // Any problem yields an empty list, and problem may be null when the caller does not want the
    // words.
    if (!words.isEmpty())
        ids.clear();
    if (problem)
        *problem = words;
    return ids;
}
