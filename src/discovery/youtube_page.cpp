/*
 * Reads YouTube watch pages and next-items replies into a YouTubeReading. The reading holds the
 * related videos, a continuation token for the next-items request and the page's client version.
 * When nothing could be read, it holds a kind and a sentence saying why. The ytInitialData object
 * is found in the HTML and cut out at its closing script tag, or else by scanning braces. It is
 * parsed with simdjson, and ItemCollector walks its secondary results, handling both compact
 * renderers and lockup view models. Only a page that gives nothing readable is checked for bot,
 * captcha or consent markers.
 */
#include "discovery/youtube_page.h"

#include "discovery/json_reading.h"
#include "discovery/page_text.h"

#include <QLocale>

#include <array>
#include <string_view>

using namespace json_reading;

namespace {

using Kind = YouTubeReading::Kind;

const QString kLayoutChanged =
    QStringLiteral("the site's page layout has changed; this version cannot read it");

// Videos and ContinuationOnly are readable and carry no problem; every other kind has its own
// sentence.
QString problemFor(Kind kind) {
    switch (kind) {
        case Kind::Videos:
        case Kind::ContinuationOnly:
            return {};
        case Kind::Consent:
            return QStringLiteral(
                "the site answered with a consent page instead of the video page");
        case Kind::BotCheck:
            return QStringLiteral(
                "the site asks to confirm you're not a bot (it has blocked requests from this "
                "address for now)");
        case Kind::TooManyRequests:
            return QStringLiteral(
                "the site refuses: too many requests from this address (it asks to solve a "
                "captcha); try again later");
        case Kind::NoPageData:
            return QStringLiteral("the site's answer holds no page data: it is not a video page");
        case Kind::UnknownLayout:
            return kLayoutChanged;
        case Kind::NotJson:
            return QStringLiteral("the site answered with something other than data");
        case Kind::Malformed:
            return QStringLiteral("the site's page data is damaged and cannot be read");
        case Kind::TooLarge:
            return QStringLiteral("the site's answer is too large to read (over 32 MiB)");
        case Kind::SiteError:
            return QStringLiteral("the site answered with an error");
    }
    return {};
}

YouTubeReading failed(Kind kind) {
    YouTubeReading r;
    r.kind = kind;
    r.problem = problemFor(kind);
    return r;
}

// Pages that stand in for the watch page. Only asked when no item was found, so a video page
// that merely mentions these words is still read.
std::optional<Kind> blockingPageKind(const QByteArray& page) {
    // The bot check is tested before the captcha markers, so a page holding both is BotCheck; the
    // consent markers are tried last.
    if (page.contains("not a bot"))
        return Kind::BotCheck;
    static const std::array<const char*, 5> tooMany = {
        "unusual traffic", "/sorry/index", "g-recaptcha", "Too Many Requests", "captcha-form"};
    for (const char* marker : tooMany) {
        if (page.contains(marker))
            return Kind::TooManyRequests;
    }
    if (page.contains("Before you continue") || page.contains("action=\"https://consent."))
        return Kind::Consent;
    return std::nullopt;
}

// ---- items ----

// The text of a site text object: {"simpleText": ...}, {"runs": [{"text": ...}, ...]} or the
// view models' {"content": ...}.
QString textOf(Result r) {
    // get returns an error code, so a negated get means the field was found with that type.
    // simpleText is tried first, then content, then runs. The runs are joined without separators:
    // [{"text":"a"},{"text":"b"}] gives "ab". A missing field gives empty.
    Element e;
    if (r.get(e))
        return {};
    std::string_view s;
    if (!e["simpleText"].get(s) || !e["content"].get(s))
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    simdjson::dom::array runs;
    if (e["runs"].get(runs))
        return {};
    QString joined;
    for (Element run : runs)
        joined += text(run["text"]);
    return joined;
}

// Only the first non-empty run is kept. With no runs array, or with only empty runs, this falls
// back to the whole text.
QString firstRunText(Result r) {
    simdjson::dom::array runs;
    if (!r["runs"].get(runs)) {
        for (Element run : runs) {
            const QString t = text(run["text"]);
            if (!t.isEmpty())
                return t;
        }
    }
    return textOf(r);
}

// An error passes through unchanged, and at() gives an error for an index past the end. A chain
// such as nth(nth(rows, 0)["metadataParts"], 0) therefore ends in an error result, not a crash,
// when any step is missing.
Result nth(Result r, std::size_t index) {
    simdjson::dom::array a;
    if (const auto error = r.get(a))
        return error;
    return a.at(index);
}

QString absoluteThumb(QString url) {
    if (url.startsWith(QLatin1String("//")))
        url.prepend(QLatin1String("https:"));
    return url;
}

// The largest picture of a list whose entries carry url, width and height; the last one when
// none tells its size (the site lists them smallest first).
QString largestThumb(Result list) {
    // An entry missing width or height counts as area 0. Starting at -1 lets the first entry with
    // a url in, and >= lets a later entry win a tie. Entries of 120x90 then 0x0 keep the first,
    // since 0 < 10800. All entries of size 0 keep the last. The result is empty when no entry has
    // a url.
    simdjson::dom::array entries;
    if (list.get(entries))
        return {};
    QString best;
    qint64 bestArea = -1;
    for (Element entry : entries) {
        const QString url = text(entry["url"]);
        if (url.isEmpty())
            continue;
        const qint64 area =
            integer(entry["width"]).value_or(0) * integer(entry["height"]).value_or(0);
        if (area >= bestArea) {
            bestArea = area;
            best = url;
        }
    }
    return absoluteThumb(best);
}

void setViews(RelatedVideo& v, const QString& views) {
    v.views = views;
    // The shown text is kept as it is; parseViewCount gives the number, or none, and whether it is
    // exact.
    const ViewCount count = parseViewCount(views);
    v.viewCount = count.count;
    v.viewsExact = count.exact;
}

// Digits and colons with at least one colon: "12:34" and "1:02:03" pass, while "LIVE" and "12"
// fail.
bool looksLikeDuration(const QString& s) {
    if (s.isEmpty() || !s.contains(QLatin1Char(':')))
        return false;
    for (QChar c : s) {
        if (!c.isDigit() && c != QLatin1Char(':'))
            return false;
    }
    return true;
}

// Every field may be missing and then stays empty. viewCountText is preferred over
// shortViewCountText, and longBylineText over shortBylineText. addVideo drops the video only when
// it has no id.
RelatedVideo compactVideo(Element r) {
    RelatedVideo v;
    v.id = text(r["videoId"]);
    v.title = textOf(r["title"]);
    v.length = textOf(r["lengthText"]);
    QString views = textOf(r["viewCountText"]);
    if (views.isEmpty())
        views = textOf(r["shortViewCountText"]);
    setViews(v, views);
    v.thumb = largestThumb(r["thumbnail"]["thumbnails"]);
    v.channel = firstRunText(r["longBylineText"]);
    if (v.channel.isEmpty())
        v.channel = firstRunText(r["shortBylineText"]);
    return v;
}

// The length badge over a lockup's picture. Live videos carry a "LIVE" badge instead.
QString lockupLength(Result overlays) {
    simdjson::dom::array list;
    if (overlays.get(list))
        return {};
    for (Element overlay : list) {
        simdjson::dom::array badges;
        if (overlay["thumbnailBottomOverlayViewModel"]["badges"].get(badges))
            continue;
        for (Element badge : badges) {
            // The first badge that reads as a duration wins, so a live video's "LIVE" badge leaves
            // the length empty.
            const QString t = text(badge["thumbnailBadgeViewModel"]["text"]);
            if (looksLikeDuration(t))
                return t;
        }
    }
    return {};
}

RelatedVideo lockupVideo(Element r) {
    RelatedVideo v;
    v.id = text(r["contentId"]);
    // The first metadata row's first part is taken as the channel and the second row's first part
    // as the views. A lockup with fewer rows leaves those fields empty through nth's errors.
    const Result meta = r["metadata"]["lockupMetadataViewModel"];
    v.title = textOf(meta["title"]);
    const Result rows = meta["metadata"]["contentMetadataViewModel"]["metadataRows"];
    v.channel = textOf(nth(nth(rows, 0)["metadataParts"], 0)["text"]);
    setViews(v, textOf(nth(nth(rows, 1)["metadataParts"], 0)["text"]));
    const Result image = r["contentImage"]["thumbnailViewModel"];
    v.thumb = largestThumb(image["image"]["sources"]);
    v.length = lockupLength(image["overlays"]);
    return v;
}

// Item types the reader knows and passes over: shelves of short videos, playlists and mixes,
// ads, the chips above the list.
bool isKnownSkippedItem(std::string_view type) {
    // These items count as known without adding a row, so a list made only of them is still
    // readable.
    static constexpr std::array<std::string_view, 10> kSkipped = {
        "reelShelfRenderer",           "compactPlaylistRenderer",  "compactRadioRenderer",
        "compactMixRenderer",          "adSlotRenderer",           "compactPromotedVideoRenderer",
        "promotedSparklesWebRenderer", "relatedChipCloudRenderer", "compactChannelRenderer",
        "compactMovieRenderer"};
    for (std::string_view s : kSkipped) {
        if (s == type)
            return true;
    }
    return false;
}

// knownItems counts every recognized item, skipped types included; fromCollector uses it to tell a
// list with no videos from an unknown layout. seenItems counts every entry, recognized or not, and
// a next reply uses it to spot an empty append. When several continuations appear, the last
// non-empty token is kept.
struct ItemCollector {
    std::vector<RelatedVideo> videos;
    QString continuation;
    int knownItems = 0;
    int seenItems = 0;

    // A missing field or one that is not an array is passed over and leaves the counts unchanged.
    void readList(Result items) {
        simdjson::dom::array list;
        if (items.get(list))
            return;
        for (Element item : list) {
            ++seenItems;
            readItem(item);
        }
    }

    // Every key of the item object is looked at, so an object with two renderer keys counts for
    // both. A section's nested entries count as seen, but the section itself is not a known item.
    void readItem(Element item) {
        simdjson::dom::object fields;
        if (item.get(fields))
            return;
        for (auto field : fields) {
            const std::string_view type = field.key;
            const Element body = field.value;
            if (type == "compactVideoRenderer") {
                ++knownItems;
                addVideo(compactVideo(body));
            } else if (type == "lockupViewModel") {
                // A lockup counts as known even when it is not a video, such as a playlist lockup,
                // but only video lockups add a row.
                ++knownItems;
                std::string_view contentType;
                if (!body["contentType"].get(contentType) &&
                    contentType == "LOCKUP_CONTENT_TYPE_VIDEO")
                    addVideo(lockupVideo(body));
            } else if (type == "continuationItemRenderer") {
                ++knownItems;
                readContinuation(body);
            } else if (type == "itemSectionRenderer") {
                readList(body["contents"]);
            } else if (isKnownSkippedItem(type)) {
                ++knownItems;
            }
        }
    }

    void addVideo(RelatedVideo v) {
        if (!v.id.isEmpty())
            videos.push_back(std::move(v));
    }

    void readContinuation(Element body) {
        QString token = text(body["continuationEndpoint"]["continuationCommand"]["token"]);
        if (token.isEmpty())  // the older "show more" button
            token =
                text(body["button"]["buttonRenderer"]["command"]["continuationCommand"]["token"]);
        // An empty token leaves any earlier one in place.
        if (!token.isEmpty())
            continuation = token;
    }
};

Result watchNextResults(Element root) {
    return root["contents"]["twoColumnWatchNextResults"]["secondaryResults"]["secondaryResults"]
               ["results"];
}

// Videos win over a continuation, though the token is still carried. A continuation alone asks for
// a follow-up. Known items with no videos are readable and list nothing. When nothing is
// recognized, the layout is taken to have changed.
YouTubeReading fromCollector(ItemCollector&& c) {
    YouTubeReading r;
    if (!c.videos.empty()) {
        r.kind = Kind::Videos;
    } else if (!c.continuation.isEmpty()) {
        r.kind = Kind::ContinuationOnly;
    } else if (c.knownItems > 0) {
        r.kind = Kind::Videos;  // only shelves, mixes and the like: readable, lists nothing
    } else {
        return failed(Kind::UnknownLayout);
    }
    r.videos = std::move(c.videos);
    r.continuation = std::move(c.continuation);
    return r;
}

// ---- finding the page data in the HTML ----

// std::string_view's search runs on memchr and is several times faster than QByteArray::indexOf
// over a megabyte of page.
qsizetype find(const QByteArray& hay, std::string_view needle, qsizetype from = 0) {
    // A from past the end makes find give npos, and so -1.
    const std::string_view view(hay.constData(), std::size_t(hay.size()));
    const std::size_t at = view.find(needle, std::size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the object assigned to ytInitialData starts ("var ytInitialData = {" or
// "window["ytInitialData"] = {"), or -1.
qsizetype initialDataStart(const QByteArray& html) {
    constexpr std::string_view name = "ytInitialData";
    // An occurrence not followed by an assignment of an object is passed over, and the search goes
    // on one byte later.
    for (qsizetype at = find(html, name); at >= 0; at = find(html, name, at + 1)) {
        qsizetype i = at + qsizetype(name.size());
        // Steps over the closing quote and bracket of window["ytInitialData"] or
        // window['ytInitialData'].
        if (i + 1 < html.size() && (html[i] == '"' || html[i] == '\'') && html[i + 1] == ']')
            i += 2;
        while (i < html.size() && isBlank(html[i]))
            ++i;
        if (i >= html.size() || html[i] != '=')
            continue;
        ++i;
        while (i < html.size() && isBlank(html[i]))
            ++i;
        if (i < html.size() && html[i] == '{')
            return i;
    }
    return -1;
}

// One past the brace that closes the object opening at start, minding strings; -1 when the
// object does not close.
qsizetype scanObjectEnd(const QByteArray& html, qsizetype start) {
    // Only double-quoted strings are skipped, as in JSON, and a backslash skips the byte after it
    // so an escaped quote does not end the string. Braces and brackets share one depth:
    // {"a":[1,{}]} closes at its last brace, where the depth is back to 0.
    const char* p = html.constData();
    const qsizetype size = html.size();
    qsizetype depth = 0;
    for (qsizetype i = start; i < size; ++i) {
        switch (p[i]) {
            case '"':
                for (++i; i < size && p[i] != '"'; ++i) {
                    if (p[i] == '\\')
                        ++i;
                }
                break;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                if (--depth == 0)
                    return i + 1;
                break;
            default:
                break;
        }
    }
    return -1;
}

// Only the first occurrence of the key is read. The value must be a quoted string of at most 63
// letters, digits, '.', '_' or '-'. Anything else, a longer value or an unclosed one, gives empty.
QString clientVersionOf(const QByteArray& html) {
    constexpr std::string_view key = "\"INNERTUBE_CLIENT_VERSION\"";
    const qsizetype at = find(html, key);
    if (at < 0)
        return {};
    qsizetype i = at + qsizetype(key.size());
    while (i < html.size() && isBlank(html[i]))
        ++i;
    if (i >= html.size() || html[i] != ':')
        return {};
    ++i;
    while (i < html.size() && isBlank(html[i]))
        ++i;
    if (i >= html.size() || html[i] != '"')
        return {};
    const qsizetype begin = ++i;
    while (i < html.size() && i - begin < 64) {
        const char c = html[i];
        if (c == '"')
            return QString::fromLatin1(html.constData() + begin, i - begin);
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
        if (!allowed)
            return {};
        ++i;
    }
    return {};
}

// Reads the page data at [start, end) of the page. False when it is not one whole JSON object.
bool readPageData(const QByteArray& html, qsizetype start, qsizetype end, YouTubeReading& out) {
    // Inside the page the bytes after the object are readable, and simdjson needs only that.
    const bool padded = html.size() - end >= qsizetype(simdjson::SIMDJSON_PADDING);
    // out is written only from inside the callback, so a parse that fails leaves the caller's
    // reading, Malformed, in place.
    const auto error =
        withParsed(html.constData() + start, std::size_t(end - start), padded, [&](Element root) {
            ItemCollector c;
            c.readList(watchNextResults(root));
            out = fromCollector(std::move(c));
        });
    return !error;
}

}  // namespace

// "1,234,567 views" gives 1234567, exact. "1.2M views" gives 1200000, not exact. "No views" gives
// 0, exact. Text that cannot be read gives no count.
ViewCount parseViewCount(QStringView text) {
    // Far above any real figure, and far enough below the integer limit for the arithmetic.
    constexpr qint64 kMaxViews = 1000000000000000;
    QStringView s = text.trimmed();
    // Either word is dropped once, in any case, along with the blanks before it.
    for (const char* word : {"views", "view"}) {
        if (s.endsWith(QLatin1String(word), Qt::CaseInsensitive)) {
            s = s.chopped(qsizetype(qstrlen(word))).trimmed();
            break;
        }
    }
    if (s.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0)
        return {0, true};
    if (s.isEmpty())
        return {std::nullopt, true};

    qint64 multiplier = 1;
    const QChar last = s.back().toUpper();
    // A K, M or B suffix, in either case, scales the figure and marks it rounded.
    if (last == QLatin1Char('K') || last == QLatin1Char('M') || last == QLatin1Char('B')) {
        multiplier = last == QLatin1Char('K')   ? 1000
                     : last == QLatin1Char('M') ? 1000000
                                                : 1000000000;
        s.chop(1);
        s = s.trimmed();
    }

    // Digits with thousands commas for exact figures; one decimal point for rounded ones.
    qint64 whole = 0;
    qint64 fraction = 0;
    qint64 fractionScale = 1;
    bool seenDigit = false;
    bool inFraction = false;
    // -1 until the first comma, then counts the digits of the current group. Any comma needs
    // exactly three digits before it, except the first group: "1234,567" passes. "12,34" ends with
    // 2 digits after its comma and fails.
    int digitsSinceComma = -1;
    for (QChar c : s) {
        if (c.isDigit() && c.unicode() < 128) {
            const int d = c.unicode() - '0';
            seenDigit = true;
            if (inFraction) {
                // At most nine fraction digits are taken, which keeps fraction times multiplier
                // within range.
                if (fractionScale >= 1000000000)
                    return {std::nullopt, true};
                fraction = fraction * 10 + d;
                fractionScale *= 10;
            } else {
                // Checked before each new digit, so whole never grows past about ten times
                // kMaxViews and cannot overflow.
                if (whole > kMaxViews)
                    return {std::nullopt, true};
                whole = whole * 10 + d;
                if (digitsSinceComma >= 0)
                    ++digitsSinceComma;
            }
        } else if (c == QLatin1Char(',') && !inFraction && seenDigit &&
                   (digitsSinceComma < 0 || digitsSinceComma == 3)) {
            digitsSinceComma = 0;
        } else if (c == QLatin1Char('.') && !inFraction && seenDigit && multiplier > 1 &&
                   digitsSinceComma < 0) {
            inFraction = true;
        } else {
            return {std::nullopt, true};
        }
    }
    // "1.K" fails for having no fraction digits, and a rounded figure must stay within kMaxViews
    // once it is scaled.
    if (!seenDigit || (digitsSinceComma >= 0 && digitsSinceComma != 3) ||
        (inFraction && fractionScale == 1) || whole > kMaxViews / multiplier)
        return {std::nullopt, true};
    // The fraction part truncates: "1.25K" gives 1000 + 25 * 1000 / 100 = 1250. Only a figure with
    // no suffix is exact.
    const qint64 count = whole * multiplier + fraction * multiplier / fractionScale;
    return {count, multiplier == 1};
}

YouTubeReading readYouTubeWatchPage(const QByteArray& html) {
    if (html.size() > kMaxReadableReplyBytes)
        return failed(Kind::TooLarge);

    // NoPageData until the assignment is found, then Malformed until a parse succeeds.
    YouTubeReading reading = failed(Kind::NoPageData);
    const qsizetype start = initialDataStart(html);
    if (start >= 0) {
        reading = failed(Kind::Malformed);
        // The object ends right before ";</script>". A string inside it may hold the same
        // characters, but then the part before them is not a whole object and fails to parse.
        constexpr std::string_view scriptEnd = ";</script>";
        bool read = false;
        qsizetype at = find(html, scriptEnd, start);
        // At most four candidate ends are tried before the brace scan is used.
        for (int tries = 0; !read && at >= 0 && tries < 4; ++tries) {
            qsizetype end = at;
            while (end > start && isBlank(html[end - 1]))
                --end;
            // Only a candidate whose last non-blank byte is '}' is parsed; any other candidate
            // moves on to the next ";</script>".
            if (html[end - 1] == '}')
                read = readPageData(html, start, end, reading);
            if (!read)
                at = find(html, scriptEnd, at + 1);
        }
        // The brace scan covers pages where no candidate parses, for example when no ";</script>"
        // follows the object.
        if (!read) {
            const qsizetype end = scanObjectEnd(html, start);
            if (end > start)
                readPageData(html, start, end, reading);
        }
    }
    // The markers are looked for only here, after reading failed, so a readable page that mentions
    // them is kept.
    if (!reading.readable()) {
        if (const auto blocked = blockingPageKind(html))
            reading = failed(*blocked);
    }
    // Set on every result, failed ones included. YouTubeReader builds a continuation's follow-up
    // request from it.
    reading.clientVersion = clientVersionOf(html);
    return reading;
}

YouTubeReading readYouTubeNextReply(const QByteArray& json) {
    if (json.size() > kMaxReadableReplyBytes)
        return failed(Kind::TooLarge);
    // An HTML answer to a JSON request is checked for block markers first; any other HTML is
    // NotJson.
    if (looksLikeHtml(json)) {
        if (const auto blocked = blockingPageKind(json))
            return failed(*blocked);
        return failed(Kind::NotJson);
    }

    YouTubeReading reading;
    const auto error =
        withParsed(json.constData(), std::size_t(json.size()), false, [&](Element root) {
            Element endpoints;
            // Three reply shapes are tried in turn: endpoints with append actions, a full contents
            // tree read like a watch page, and an error object. Anything else is UnknownLayout.
            // Endpoints with no append action also end as UnknownLayout, through fromCollector.
            if (!root["onResponseReceivedEndpoints"].get(endpoints)) {
                ItemCollector c;
                bool sawAction = false;
                simdjson::dom::array list;
                if (!endpoints.get(list)) {
                    for (Element endpoint : list) {
                        const Result items =
                            endpoint["appendContinuationItemsAction"]["continuationItems"];
                        if (!items.error()) {
                            sawAction = true;
                            c.readList(items);
                        }
                    }
                }
                // An empty append at the list's end is a readable reply that lists nothing.
                const bool emptyEnd = sawAction && c.seenItems == 0;
                reading = emptyEnd ? YouTubeReading{Kind::Videos, {}, {}, {}, {}}
                                   : fromCollector(std::move(c));
                return;
            }
            if (isObject(root["contents"])) {
                ItemCollector c;
                c.readList(watchNextResults(root));
                reading = fromCollector(std::move(c));
                return;
            }
            Element err;
            if (!root["error"].get(err)) {
                const auto code = integer(err["code"]);
                // A 429 code gives TooManyRequests whatever its message says.
                if (code == 429) {
                    reading = failed(Kind::TooManyRequests);
                    return;
                }
                // Falls back to reading err itself as text when it has no message field.
                QString message = text(err["message"]);
                if (message.isEmpty())
                    message = text(err);
                reading = failed(Kind::SiteError);
                // Code 400 with message M gives "the site answered with an error (400): M".
                if (code)
                    reading.problem += QStringLiteral(" (%1)").arg(*code);
                if (!message.isEmpty())
                    reading.problem += QStringLiteral(": ") + message;
                return;
            }
            reading = failed(Kind::UnknownLayout);
        });
    // A reply that fails to parse is Malformed.
    if (error)
        return failed(Kind::Malformed);
    return reading;
}

namespace youtube_detail {

QByteArray jsonQuoted(const QString& text) {
    QByteArray out;
    appendJsonString(out, text);
    return out;
}

// 3725 gives "1:02:05" and 65 gives "1:05". Minutes are padded only after hours. Zero or a
// negative number gives empty.
QString formatLength(qint64 seconds) {
    if (seconds <= 0)
        return {};
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// 1234567 gives "1,234,567 views". A comma goes every three digits counted from the right. 1 gives
// "1 view", and a negative count prints as "0 views".
QString formatViews(qint64 count) {
    QString digits = QString::number(count < 0 ? 0 : count);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits + (count == 1 ? QLatin1String(" view") : QLatin1String(" views"));
}

}  // namespace youtube_detail

namespace {

// The WEB client context with optional hl and gl is followed by one top-level key. For key
// "videoId" the result is
// {"context":{"client":{"clientName":"WEB","clientVersion":V,"hl":H,"gl":G}},"videoId":ID}. Every
// value passes through jsonQuoted; key is pasted in as it is and is one of the two literals below.
QByteArray requestBody(const QString& clientVersion, const QString& hl, const QString& gl,
                       const char* key, const QString& value) {
    using youtube_detail::jsonQuoted;
    QByteArray body = "{\"context\":{\"client\":{\"clientName\":\"WEB\",\"clientVersion\":";
    body += jsonQuoted(clientVersion);
    if (!hl.isEmpty())
        body += ",\"hl\":" + jsonQuoted(hl);
    if (!gl.isEmpty())
        body += ",\"gl\":" + jsonQuoted(gl);
    body += "}},\"";
    body += key;
    body += "\":";
    body += jsonQuoted(value);
    body += '}';
    return body;
}

}  // namespace

// The body of a next-items request that continues a page's list from its token.
QByteArray youTubeNextRequestBody(const QString& clientVersion, const QString& hl,
                                  const QString& gl, const QString& continuation) {
    return requestBody(clientVersion, hl, gl, "continuation", continuation);
}

// The same context, asking for one video by its identifier.
QByteArray youTubeVideoRequestBody(const QString& clientVersion, const QString& hl,
                                   const QString& gl, const QString& videoId) {
    return requestBody(clientVersion, hl, gl, "videoId", videoId);
}
