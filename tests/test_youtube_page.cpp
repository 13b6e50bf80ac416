/*
 * Tests readYouTubeWatchPage and readYouTubeNextReply, which turn a watch page's HTML or a JSON
 * next-page reply into a YouTubeReading: a Kind, a problem text, the related videos in page order,
 * a continuation token and a client version. Inputs are built with the yt_json helpers, so a test
 * can change one field of a Compact or Lockup item and see its effect. Each test feeds one input
 * and checks kind, problem, videos and continuation together, because callers rely on their
 * combination. The request-body builders and parseViewCount are checked at the end.
 */
#include "discovery/youtube_page.h"
#include "support/qt_printers.h"
#include "support/youtube_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Kind = YouTubeReading::Kind;
using namespace yt_json;

// The exact problem text expected for an unknown layout, from both readers; changing the reader's
// message means changing it here too.
const QString kLayoutChanged =
    QStringLiteral("the site's page layout has changed; this version cannot read it");

// Builds a compact item with every optional field set, in the positional order Compact takes. The
// title and channel embed the id, so each read field can be traced back to its item. The second
// thumbnail, with its query string, is the one the reader must pick.
Compact fullCompact(const QByteArray& id) {
    return Compact{id,
                   simpleText("Title of " + id),
                   simpleText("16:59"),
                   simpleText("230,617,484 views"),
                   simpleText("230M views"),
                   runs({"Channel " + id}),
                   {"https://i.ytimg.com/vi/" + id + "/default.jpg",
                    "https://i.ytimg.com/vi/" + id + "/hqdefault.jpg?sqp=-oaymwE&rs=AOn4"}};
}

// Builds a lockup item with every field set. It leaves contentType at its default, which the
// reader accepts as a video, since only the playlist and podcast overrides are skipped below.
Lockup fullLockup(const QByteArray& id) {
    return Lockup{id,
                  "Lockup " + id,
                  "Channel " + id,
                  "13M views",
                  "4:05",
                  {"https://i.ytimg.com/vi/" + id + "/mqdefault.jpg",
                   "https://i.ytimg.com/vi/" + id + "/hqdefault.jpg?sqp=x"}};
}

// Collects the video ids in reading order, so one assertion checks both which items were kept and
// their order.
QStringList ids(const YouTubeReading& r) {
    QStringList out;
    for (const RelatedVideo& v : r.videos)
        out += v.id;
    return out;
}

TEST(YouTubeWatchPage, ReadsCompactItemsWithEveryField) {
    Compact second = fullCompact("bbbbbbbbbbb");
    second.thumbs = {"//i.ytimg.com/vi/bbbbbbbbbbb/default.jpg"};
    const YouTubeReading r = readYouTubeWatchPage(watchHtml(pageData(
        {compact(fullCompact("aaaaaaaaaaa")), compact(second), continuationItem("TOKEN-1==")})));
    ASSERT_EQ(r.kind, Kind::Videos);
    EXPECT_TRUE(r.problem.isEmpty());
    EXPECT_EQ(r.continuation, "TOKEN-1==");
    // The version comes from the page config that watchHtml writes, not from the item data.
    EXPECT_EQ(r.clientVersion, "2.20250312.01.00");
    ASSERT_EQ(r.videos.size(), 2u);
    const RelatedVideo& v = r.videos[0];
    EXPECT_EQ(v.id, "aaaaaaaaaaa");
    EXPECT_EQ(v.title, "Title of aaaaaaaaaaa");
    EXPECT_EQ(v.length, "16:59");
    EXPECT_EQ(v.views, "230,617,484 views");
    // The count comes from the full text "230,617,484 views" rather than the short "230M views",
    // so it is exact.
    EXPECT_EQ(v.viewCount, 230617484);
    EXPECT_TRUE(v.viewsExact);
    EXPECT_EQ(v.channel, "Channel aaaaaaaaaaa");
    // The largest picture, with its query string as given.
    EXPECT_EQ(v.thumb, "https://i.ytimg.com/vi/aaaaaaaaaaa/hqdefault.jpg?sqp=-oaymwE&rs=AOn4");
    EXPECT_EQ(r.videos[1].thumb, "https://i.ytimg.com/vi/bbbbbbbbbbb/default.jpg");
}

// Lockup items carry only abbreviated views, so "13M views" gives 13 × 1,000,000 = 13000000 with
// viewsExact false.
TEST(YouTubeWatchPage, ReadsLockupItems) {
    Lockup live = fullLockup("livelivelive");
    // "LIVE" in the length slot is no duration and must come out as an empty length.
    live.length = "LIVE";
    live.views = "1.2K watching";
    const YouTubeReading r = readYouTubeWatchPage(watchHtml(
        pageData({lockup(fullLockup("ccccccccccc")), lockup(live), continuationItem("T2")})));
    ASSERT_EQ(r.kind, Kind::Videos);
    ASSERT_EQ(r.videos.size(), 2u);
    const RelatedVideo& v = r.videos[0];
    EXPECT_EQ(v.id, "ccccccccccc");
    EXPECT_EQ(v.title, "Lockup ccccccccccc");
    EXPECT_EQ(v.channel, "Channel ccccccccccc");
    EXPECT_EQ(v.length, "4:05");
    EXPECT_EQ(v.views, "13M views");
    EXPECT_EQ(v.viewCount, 13000000);
    EXPECT_FALSE(v.viewsExact);
    EXPECT_EQ(v.thumb, "https://i.ytimg.com/vi/ccccccccccc/hqdefault.jpg?sqp=x");
    // A live stream: no length, and "watching" is no view count.
    EXPECT_EQ(r.videos[1].length, "");
    EXPECT_EQ(r.videos[1].views, "1.2K watching");
    EXPECT_FALSE(r.videos[1].viewCount.has_value());
    EXPECT_EQ(r.continuation, "T2");
}

// Only plain video items are listed. The chip cloud beside the section is ignored and the
// section's items are unwrapped. The ad, the reel shelf (even though it holds a compact video),
// the playlist and podcast lockups, and the radio item are all dropped. The continuation inside
// the section is still found.
TEST(YouTubeWatchPage, SkipsShelvesMixesPlaylistsAndAdsAndUnwrapsSections) {
    Lockup mix = fullLockup("RDmixmixmix");
    mix.contentType = "LOCKUP_CONTENT_TYPE_PLAYLIST";
    Lockup podcast = fullLockup("PLpodcast");
    podcast.contentType = "LOCKUP_CONTENT_TYPE_PODCAST";
    const QByteArray reels =
        "{\"reelShelfRenderer\":{\"items\":[" + compact(fullCompact("shortshort1")) + "]}}";
    const QByteArray ad = "{\"adSlotRenderer\":{\"fulfillmentContent\":{}}}";
    const QByteArray radio = "{\"compactRadioRenderer\":{\"playlistId\":\"RDxyz\"}}";
    const QByteArray page =
        watchHtml(pageData({"{\"relatedChipCloudRenderer\":{}}",
                            itemSection({ad, compact(fullCompact("first000001")), reels,
                                         lockup(mix), lockup(fullLockup("second00002")), radio,
                                         lockup(podcast), continuationItem("SECTION-TOKEN")})}));
    const YouTubeReading r = readYouTubeWatchPage(page);
    ASSERT_EQ(r.kind, Kind::Videos);
    EXPECT_EQ(ids(r), QStringList({"first000001", "second00002"}));
    EXPECT_EQ(r.continuation, "SECTION-TOKEN");
}

// A page holding only a continuation is readable and has no problem, so a caller can still fetch
// the next batch.
TEST(YouTubeWatchPage, PageWithOnlyAContinuation) {
    const YouTubeReading r =
        readYouTubeWatchPage(watchHtml(pageData({itemSection({continuationItem("ONLY-TOKEN")})})));
    EXPECT_EQ(r.kind, Kind::ContinuationOnly);
    EXPECT_TRUE(r.readable());
    EXPECT_TRUE(r.problem.isEmpty());
    EXPECT_TRUE(r.videos.empty());
    EXPECT_EQ(r.continuation, "ONLY-TOKEN");
}

// Known but skipped items make a readable page with an empty list. A page of unrecognised items
// instead gives UnknownLayout (see the rows below).
TEST(YouTubeWatchPage, OnlySkippedItemsIsAReadablePageListingNothing) {
    Lockup mix = fullLockup("RDmix");
    mix.contentType = "LOCKUP_CONTENT_TYPE_PLAYLIST";
    const YouTubeReading r = readYouTubeWatchPage(watchHtml(pageData({lockup(mix)})));
    EXPECT_EQ(r.kind, Kind::Videos);
    EXPECT_TRUE(r.problem.isEmpty());
    EXPECT_TRUE(r.videos.empty());
}

TEST(YouTubeWatchPage, PagesThatAreNotVideoPages) {
    // A name close to a known renderer is still unknown. A page made only of such items is
    // reported as a changed layout.
    const QByteArray unknownItem = "{\"compactVideoRendererV2\":{\"videoId\":\"abc\"}}";
    struct Row {
        const char* name;
        QByteArray page;
        Kind kind;
    };
    // Consent is told by the consent form's action, whatever language the page's text is in. A bot
    // check is found in plain HTML and also in the data's playabilityStatus. NoPageData covers
    // empty input, the name without an assignment, and data that is not an object. Malformed
    // covers syntax errors, unclosed data and invalid UTF-8 inside an item.
    const Row rows[] = {
        {"consent",
         "<html><body><h1>Before you continue to YouTube</h1><form method=\"POST\" "
         "action=\"https://consent.youtube.com/save\"></form></body></html>",
         Kind::Consent},
        {"consent, other language",
         "<html><form action=\"https://consent.youtube.com/s\"><button>Alle akzeptieren</button>"
         "</form></html>",
         Kind::Consent},
        {"bot check", "<html><body>Sign in to confirm you\xE2\x80\x99re not a bot</body></html>",
         Kind::BotCheck},
        // The block as the page data tells it, with no related videos.
        {"bot check in data",
         watchHtml("{\"contents\":{\"twoColumnWatchNextResults\":{}}}", "2.2025",
                   "{\"playabilityStatus\":{\"status\":\"LOGIN_REQUIRED\",\"reason\":\"Sign in to "
                   "confirm you\\u2019re not a bot\"}}"),
         Kind::BotCheck},
        {"captcha",
         "<html><body><div id=\"g-recaptcha\"></div>Our systems have detected unusual "
         "traffic from your computer network.</body></html>",
         Kind::TooManyRequests},
        {"429", "<html><title>429 Too Many Requests</title></html>", Kind::TooManyRequests},
        {"no data", "<html><body>Hello</body></html>", Kind::NoPageData},
        {"empty", "", Kind::NoPageData},
        {"name without data", "<script>if (window.ytInitialData) run();</script>",
         Kind::NoPageData},
        {"unknown item type", watchHtml(pageData({unknownItem, unknownItem})), Kind::UnknownLayout},
        {"no results list", watchHtml("{\"contents\":{\"singleColumnWatchNextResults\":{}}}"),
         Kind::UnknownLayout},
        {"empty results", watchHtml(pageData({})), Kind::UnknownLayout},
        {"data not an object", "<script>var ytInitialData = [1,2];</script>", Kind::NoPageData},
        {"broken data", "<script>var ytInitialData = {\"contents\":{\"a\":[}};</script>",
         Kind::Malformed},
        {"unclosed data", "<script>var ytInitialData = {\"contents\":{\"a\":\"b", Kind::Malformed},
        {"invalid utf-8", watchHtml(pageData({compact({"id\xFF", {}, {}, {}, {}, {}, {}})})),
         Kind::Malformed},
    };
    // Every non-video page must be unreadable, carry a problem text, and yield neither videos nor
    // a continuation.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const YouTubeReading r = readYouTubeWatchPage(row.page);
        EXPECT_EQ(r.kind, row.kind);
        EXPECT_FALSE(r.readable());
        EXPECT_FALSE(r.problem.isEmpty());
        EXPECT_TRUE(r.videos.empty());
        EXPECT_TRUE(r.continuation.isEmpty());
    }
    // A single unknown item gives the same exact message as several.
    EXPECT_EQ(readYouTubeWatchPage(watchHtml(pageData({unknownItem}))).problem, kLayoutChanged);
}

// Block-page phrases inside readable data, here a title, must not turn the page into Consent,
// BotCheck or TooManyRequests.
TEST(YouTubeWatchPage, BlockWordsInAReadablePageDoNotHideItsVideos) {
    Compact c = fullCompact("notabot0001");
    c.title = simpleText("I am not a bot: unusual traffic, Before you continue");
    const YouTubeReading r = readYouTubeWatchPage(watchHtml(pageData({compact(c)})));
    EXPECT_EQ(r.kind, Kind::Videos);
    EXPECT_EQ(ids(r), QStringList({"notabot0001"}));
}

// An item lacking optional fields is still listed with those fields empty. The compact item with
// no id is dropped, since it is absent from the expected ids. Fields of the wrong JSON type (a
// number title, an array length, a string thumbnail list, numeric runs) count as missing rather
// than making the page Malformed.
TEST(YouTubeWatchPage, MissingOptionalFieldsLeaveThemEmpty) {
    const YouTubeReading r = readYouTubeWatchPage(watchHtml(pageData(
        {compact({"bare0000001", {}, {}, {}, {}, {}, {}}),
         compact({"shortonly01", simpleText("t"), {}, {}, simpleText("911K views"), {}, {}}),
         compact({{}, simpleText("no id"), {}, {}, {}, {}, {}}),
         lockup({"barelockup1", {}, {}, {}, {}, {}}),
         "{\"lockupViewModel\":{\"contentId\":\"nothing0001\","
         "\"contentType\":\"LOCKUP_CONTENT_TYPE_VIDEO\"}}",
         "{\"compactVideoRenderer\":{\"videoId\":\"wrongtypes1\",\"title\":7,\"lengthText\":[],"
         "\"thumbnail\":{\"thumbnails\":\"x\"},\"viewCountText\":{\"runs\":5}}}"})));
    ASSERT_EQ(r.kind, Kind::Videos);
    EXPECT_EQ(ids(r), QStringList({"bare0000001", "shortonly01", "barelockup1", "nothing0001",
                                   "wrongtypes1"}));
    for (const RelatedVideo& v : r.videos) {
        SCOPED_TRACE(v.id.toStdString());
        EXPECT_TRUE(v.length.isEmpty());
        EXPECT_TRUE(v.channel.isEmpty());
        EXPECT_TRUE(v.thumb.isEmpty());
        // Skipped because "shortonly01" is the one item with view text; it is checked below.
        if (v.id != "shortonly01") {
            EXPECT_TRUE(v.views.isEmpty());
            EXPECT_FALSE(v.viewCount.has_value());
        }
    }
    // With no full view text, the short text is used, so "911K views" gives 911 × 1000 = 911000
    // and is not exact.
    EXPECT_EQ(r.videos[1].views, "911K views");
    EXPECT_EQ(r.videos[1].viewCount, 911000);
    EXPECT_FALSE(r.videos[1].viewsExact);
}

TEST(YouTubeWatchPage, TitlesWithRunsEscapesAndUnicode) {
    struct Row {
        QByteArray titleJson;
        QString expected;
    };
    const Row rows[] = {
        {runs({"Part one", " & ", "part two"}), "Part one & part two"},
        {simpleText("Tom \\u0026 Jerry \\\"live\\\" \\\\ backslash"),
         "Tom & Jerry \"live\" \\ backslash"},
        {simpleText("Caf\xC3\xA9 \xF0\x9F\x8E\xB5 \\u00e9\\ud83c\\udfb5"),
         QString::fromUtf8("Caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xC3\xA9\xF0\x9F\x8E\xB5")},
        // The characters that end the script, inside a string: the object goes on after them.
        {simpleText("a;</script> b};</script> c\\u003c/script\\u003e"),
         "a;</script> b};</script> c</script>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        Compact c = fullCompact("titled00001");
        c.title = row.titleJson;
        const YouTubeReading r = readYouTubeWatchPage(
            watchHtml(pageData({compact(c), compact(fullCompact("after000001"))})));
        ASSERT_EQ(r.kind, Kind::Videos);
        // The second id proves the reader went on past the awkward title instead of stopping
        // inside it.
        ASSERT_EQ(ids(r), QStringList({"titled00001", "after000001"}));
        EXPECT_EQ(r.videos[0].title, row.expected);
    }
}

TEST(YouTubeWatchPage, FindsTheDataInEveryWayItIsWritten) {
    const QByteArray data = pageData({compact(fullCompact("found000001"))});
    // Padding placed after the closing script in two rows, so those pages do not end right where
    // the data ends.
    const QByteArray longTail(200, ' ');
    struct Row {
        const char* name;
        QByteArray page;
    };
    // The data is found whether it is assigned through window["..."] or with var, with or without
    // blanks. This holds whatever follows the object, even with nothing after it at all. It also
    // holds when false script ends sit inside strings, or when the name appeared earlier only as a
    // string.
    const Row rows[] = {
        {"window member", "<script>window[\"ytInitialData\"] = " + data + ";</script>" + longTail},
        {"no blanks", "<script>var ytInitialData=" + data + ";</script>"},
        // Not followed by the end of the script: the object's end is found by its braces.
        {"newline before the end", "<script>var ytInitialData = " + data + ";\n</script>"},
        {"more script after", "<script>var ytInitialData = " + data + "; var x = {};</script>"},
        {"at the very end", "<script>var ytInitialData = " + data},
        // Many script ends inside strings before the real one.
        {"many false ends",
         "<script>var ytInitialData = " +
             pageData({compact(fullCompact("found000001")),
                       "{\"unknownRenderer\":\"};</script>};</script>};</script>};</script>};"
                       "</script>};</script>\"}"}) +
             ";</script>" + longTail},
        {"mentioned before",
         "<script>var name = 'ytInitialData';</script><script>var ytInitialData = " + data +
             ";</script>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const YouTubeReading r = readYouTubeWatchPage(row.page);
        EXPECT_EQ(r.kind, Kind::Videos);
        EXPECT_EQ(ids(r), QStringList({"found000001"}));
    }
}

// The client version is read from the ytcfg.set config, allowing blanks around the colon and
// characters such as "_" and "-". Values that hold an escaped quote, are not strings, are unclosed
// or are absent give an empty version. In every case the videos are still read.
TEST(YouTubeWatchPage, ClientVersion) {
    const QByteArray data = pageData({compact(fullCompact("version0001"))});
    struct Row {
        QByteArray config;
        const char* expected;
    };
    const Row rows[] = {
        {"{\"INNERTUBE_CLIENT_VERSION\":\"2.20250101.00.00\"}", "2.20250101.00.00"},
        {"{\"INNERTUBE_CLIENT_VERSION\" : \"2.2025_rc-1\"}", "2.2025_rc-1"},
        {"{\"INNERTUBE_CLIENT_VERSION\":\"2.2025\\\"x\"}", ""},
        {"{\"INNERTUBE_CLIENT_VERSION\":2}", ""},
        {"{\"INNERTUBE_CLIENT_VERSION\":\"" + QByteArray(100, '1'), ""},
        {"{}", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config.toStdString());
        const YouTubeReading r =
            readYouTubeWatchPage("<script>ytcfg.set(" + row.config +
                                 ");</script><script>var ytInitialData = " + data + ";</script>");
        EXPECT_EQ(r.kind, Kind::Videos);
        EXPECT_EQ(r.clientVersion, QLatin1String(row.expected));
    }
}

TEST(YouTubeWatchPage, BoundedInSizeAndNesting) {
    QByteArray huge = watchHtml(pageData({compact(fullCompact("big00000001"))}));
    // Pads the page to exactly kMaxReadableReplyBytes + 1 bytes. For example, a 2,000-byte page
    // gets kMaxReadableReplyBytes − 1,999 blanks. That is one byte over the limit for both
    // readers.
    huge += QByteArray(kMaxReadableReplyBytes - huge.size() + 1, ' ');
    EXPECT_EQ(readYouTubeWatchPage(huge).kind, Kind::TooLarge);
    EXPECT_EQ(readYouTubeNextReply(huge).kind, Kind::TooLarge);

    // An array nested 5000 deep inside the data is refused as Malformed with a problem text,
    // rather than being read.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    const YouTubeReading r = readYouTubeWatchPage(
        watchHtml(pageData({compact(fullCompact("deep0000001"))}, "\"deep\":" + deep)));
    EXPECT_EQ(r.kind, Kind::Malformed);
    EXPECT_FALSE(r.problem.isEmpty());
}

// A next reply may wrap its items in nextReply's form or be a whole page-data object. Replies
// carry no config, so clientVersion stays empty.
TEST(YouTubeNextReply, ReadsContinuationAndVideoReplies) {
    const YouTubeReading more = readYouTubeNextReply(
        nextReply({lockup(fullLockup("next0000001")), compact(fullCompact("next0000002")),
                   continuationItem("NEXT-TOKEN")}));
    ASSERT_EQ(more.kind, Kind::Videos);
    EXPECT_EQ(ids(more), QStringList({"next0000001", "next0000002"}));
    EXPECT_EQ(more.continuation, "NEXT-TOKEN");
    EXPECT_TRUE(more.clientVersion.isEmpty());

    const YouTubeReading page = readYouTubeNextReply(
        pageData({itemSection({compact(fullCompact("byid0000001")), continuationItem("C")})}));
    ASSERT_EQ(page.kind, Kind::Videos);
    EXPECT_EQ(ids(page), QStringList({"byid0000001"}));
    EXPECT_EQ(page.continuation, "C");

    const YouTubeReading onlyMore = readYouTubeNextReply(nextReply({continuationItem("C2")}));
    EXPECT_EQ(onlyMore.kind, Kind::ContinuationOnly);
    EXPECT_EQ(onlyMore.continuation, "C2");

    // The list's end: nothing more, and nothing wrong.
    const YouTubeReading end = readYouTubeNextReply(nextReply({}));
    EXPECT_EQ(end.kind, Kind::Videos);
    EXPECT_TRUE(end.problem.isEmpty());
    EXPECT_TRUE(end.continuation.isEmpty());
}

// An error object with code 429 means TooManyRequests. Other codes give SiteError, with the code
// and message in the problem text. HTML replies are still sorted into captcha, consent or NotJson,
// even after a leading newline. Unlike the watch page's NoPageData, an empty reply is Malformed
// here.
TEST(YouTubeNextReply, RepliesThatHoldNoItems) {
    struct Row {
        const char* name;
        QByteArray reply;
        Kind kind;
        const char* inProblem;
    };
    const Row rows[] = {
        {"rate limited",
         "{\"error\":{\"code\":429,\"message\":\"Resource exhausted\",\"status\":"
         "\"RESOURCE_EXHAUSTED\"}}",
         Kind::TooManyRequests, ""},
        {"bad request",
         "{\"error\":{\"code\":400,\"message\":\"Request contains an invalid argument.\"}}",
         Kind::SiteError, "(400): Request contains an invalid argument."},
        {"captcha page", "\n<html><body>unusual traffic</body></html>", Kind::TooManyRequests, ""},
        {"consent page", "<html><h1>Before you continue</h1></html>", Kind::Consent, ""},
        {"other page", "<!DOCTYPE html><html></html>", Kind::NotJson, ""},
        {"broken", "{\"onResponseReceivedEndpoints\":[", Kind::Malformed, ""},
        {"empty", "", Kind::Malformed, ""},
        {"unknown items", nextReply({"{\"newItemRenderer\":{}}"}), Kind::UnknownLayout, ""},
        {"unknown reply", "{\"responseContext\":{}}", Kind::UnknownLayout, ""},
        {"endpoints without items", "{\"onResponseReceivedEndpoints\":[{\"other\":{}}]}",
         Kind::UnknownLayout, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const YouTubeReading r = readYouTubeNextReply(row.reply);
        EXPECT_EQ(r.kind, row.kind);
        EXPECT_FALSE(r.problem.isEmpty());
        // contains("") is always true, so rows with an empty inProblem check only that a problem
        // exists.
        EXPECT_TRUE(r.problem.contains(QLatin1String(row.inProblem)));
        EXPECT_TRUE(r.videos.empty());
    }
    EXPECT_EQ(readYouTubeNextReply("{\"responseContext\":{}}").problem, kLayoutChanged);
}

TEST(YouTubeNextReply, RequestBodiesAreEscapedJson) {
    // The quote, backslash, newline, control byte and non-ASCII letter must each survive JSON
    // escaping in the body.
    const QString awkward = QString::fromUtf8("tok\"en\\with\nnewline\x01 and \xC3\xA9");
    struct Row {
        QByteArray body;
        const char* key;
    };
    const Row rows[] = {
        {youTubeNextRequestBody("2.2025\"x", "en", "US", awkward), "continuation"},
        {youTubeVideoRequestBody("2.2025\"x", "en", "US", awkward), "videoId"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        QJsonParseError error;
        // Parsing the body back shows the values were escaped, not pasted in raw; the client
        // version with a quote is checked the same way.
        const QJsonObject o = QJsonDocument::fromJson(row.body, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << row.body.toStdString();
        EXPECT_EQ(o.value(row.key).toString(), awkward);
        const QJsonObject client = o["context"].toObject()["client"].toObject();
        EXPECT_EQ(client["clientName"].toString(), "WEB");
        EXPECT_EQ(client["clientVersion"].toString(), "2.2025\"x");
        EXPECT_EQ(client["hl"].toString(), "en");
        EXPECT_EQ(client["gl"].toString(), "US");
    }
    // Pins the exact bytes and key order of a plain next-page body.
    EXPECT_EQ(youTubeNextRequestBody("2.1", "en", "US", "T"),
              "{\"context\":{\"client\":{\"clientName\":\"WEB\",\"clientVersion\":\"2.1\","
              "\"hl\":\"en\",\"gl\":\"US\"}},\"continuation\":\"T\"}");
}

// Commas count only in groups of three. A decimal point needs a K, M or B suffix, which makes the
// count inexact: "1.5B" gives 1.5 × 10^9 = 1500000000. "No views" in either case gives an exact 0.
// "watching", minus signs, lower-case or spaced suffixes, trailing dots and non-ASCII digits give
// no count.
TEST(ViewCount, Table) {
    struct Row {
        const char* text;
        std::optional<qint64> count;
        bool exact;
    };
    const Row rows[] = {
        {"230,617,484 views", 230617484, true},
        {"1 view", 1, true},
        {"12 views", 12, true},
        {"1234", 1234, true},
        {"No views", 0, true},
        {"no views", 0, true},
        {"13M views", 13000000, false},
        {"1.2K views", 1200, false},
        {"911K", 911000, false},
        {"1.5B views", 1500000000, false},
        {"2.25M", 2250000, false},
        {" 7.0K views ", 7000, false},
        {"", std::nullopt, true},
        {"views", std::nullopt, true},
        {"1,2 k vues", std::nullopt, true},
        {"1.234 views", std::nullopt, true},  // a decimal point without a suffix
        {"12,34 views", std::nullopt, true},
        {",123 views", std::nullopt, true},
        {"1,,234", std::nullopt, true},
        {"1.2.3K", std::nullopt, true},
        {"5K.", std::nullopt, true},
        {"K views", std::nullopt, true},
        {"1.K", std::nullopt, true},
        {"1,234 watching", std::nullopt, true},
        {"-5 views", std::nullopt, true},
        {"99999999999999999999999 views", std::nullopt, true},
        {"1,000,000,000,000,000 views", 1000000000000000, true},
        {"1,000,000,000,000,001 views", std::nullopt, true},
        {"1000000B", 1000000000000000, false},
        {"9999999999999B", std::nullopt, true},
        {"7777777777777M", std::nullopt, true},
        {"\xD9\xA3 views", std::nullopt, true},  // an Arabic-Indic digit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const ViewCount c = parseViewCount(QString::fromUtf8(row.text));
        EXPECT_EQ(c.count, row.count);
        // Exactness is checked only when a count was read, so the exact flag of rows without a
        // count is never asserted.
        if (row.count) {
            EXPECT_EQ(c.exact, row.exact);
        }
    }
}

}  // namespace
