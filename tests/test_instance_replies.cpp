/*
 * Tests the readers that turn instance replies into related videos: readInvidiousVideo and
 * readPipedStreams fill a PageReading with videos, title and problem, and readInvidiousVideoList
 * returns ids. Replies are built by joining strings, so each test sets exactly the JSON fields it
 * needs. The checks cover field mapping, length and view text, view counts parsed from text, the
 * choice of thumbnail and its address resolution, and the wording of problems for error, web-page,
 * wrong-shape and damaged replies.
 */
#include "discovery/instance_replies.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

const QString kWebPage =
    QStringLiteral("the instance answered with a web page instead of data (it may be overloaded)");

// Collects the video ids in the order the reader returned them.
QStringList ids(const PageReading& r) {
    QStringList out;
    for (const RelatedVideo& v : r.videos)
        out += v.id;
    return out;
}

// An Invidious recommendedVideos entry; viewCount left out when negative.
QByteArray invidiousItem(const QByteArray& id, qint64 lengthSeconds, const QByteArray& viewText,
                         qint64 viewCount, const QByteArray& thumbs) {
    // Values go in unescaped, so ids must not contain quotes. The title, author and authorId are
    // derived from the id as "Title <id>", "Author <id>" and "UC<id>".
    QByteArray item = "{\"videoId\":\"" + id + "\",\"title\":\"Title " + id +
                      "\",\"author\":\"Author " + id + "\",\"authorId\":\"UC" + id +
                      "\",\"lengthSeconds\":" + QByteArray::number(lengthSeconds) +
                      ",\"viewCountText\":\"" + viewText + "\",\"videoThumbnails\":" + thumbs;
    if (viewCount >= 0)
        item += ",\"viewCount\":" + QByteArray::number(viewCount);
    return item + '}';
}

// Builds four entries, from maxres at 1280x720 down to default at 120x90, with URLs of the form
// prefix/vi/<id>/<quality>.jpg; an empty prefix leaves the URLs relative.
QByteArray thumbs(const QByteArray& id, const QByteArray& prefix) {
    QByteArrayList entries;
    const char* qualities[][3] = {{"maxres", "1280", "720"},
                                  {"high", "480", "360"},
                                  {"medium", "320", "180"},
                                  {"default", "120", "90"}};
    for (const auto& q : qualities) {
        entries += QByteArray("{\"quality\":\"") + q[0] + "\",\"url\":\"" + prefix + "/vi/" + id +
                   "/" + q[0] + ".jpg\",\"width\":" + q[1] + ",\"height\":" + q[2] + "}";
    }
    return '[' + entries.join(',') + ']';
}

TEST(InvidiousVideo, ReadsRecommendedVideos) {
    // Four entries: the last has no videoId and must be dropped, and live0000001 has a length of 0
    // and no thumbnails.
    const QByteArray reply =
        "{\"title\":\"Start\",\"recommendedVideos\":[" +
        invidiousItem("old00000001", 3725, "1.2M", 1234567, thumbs("old00000001", "")) + ',' +
        invidiousItem("new00000001", 59, "911K", -1, thumbs("new00000001", "https://i.ytimg.com")) +
        ',' + invidiousItem("live0000001", 0, "", -1, "[]") + ',' +
        "{\"title\":\"no id\",\"lengthSeconds\":5}" + "]}";
    const PageReading r = readInvidiousVideo(reply, "https://yewtu.example:8443/");
    ASSERT_TRUE(r.problem.isEmpty()) << r.problem.toStdString();
    ASSERT_EQ(ids(r), QStringList({"old00000001", "new00000001", "live0000001"}));
    EXPECT_EQ(r.title, "Start");  // the video asked for

    const RelatedVideo& old = r.videos[0];
    EXPECT_EQ(old.title, "Title old00000001");
    EXPECT_EQ(old.channel, "Author old00000001");
    // 3725 s is 1 h 2 min 5 s, which gives "1:02:05".
    EXPECT_EQ(old.length, "1:02:05");
    EXPECT_EQ(old.views, "1.2M");
    EXPECT_EQ(old.viewCount, 1234567);
    EXPECT_TRUE(old.viewsExact);
    // A relative address resolves against the instance; the medium picture suits the list.
    EXPECT_EQ(old.thumb, "https://yewtu.example:8443/vi/old00000001/medium.jpg");

    const RelatedVideo& newer = r.videos[1];
    EXPECT_EQ(newer.length, "0:59");
    EXPECT_EQ(newer.views, "911K");
    // With no viewCount field the count comes from the text: "911K" gives 911000, and viewsExact
    // is false.
    EXPECT_EQ(newer.viewCount, 911000);
    EXPECT_FALSE(newer.viewsExact);
    EXPECT_EQ(newer.thumb, "https://i.ytimg.com/vi/new00000001/medium.jpg");

    const RelatedVideo& live = r.videos[2];
    // A length of 0 gives empty text, not "0:00".
    EXPECT_EQ(live.length, "");
    EXPECT_EQ(live.thumb, "");
    // An empty viewCountText and no viewCount field give no count at all.
    EXPECT_FALSE(live.viewCount.has_value());
}

TEST(InvidiousVideo, ThumbnailChoice) {
    struct Row {
        const char* thumbnails;
        const char* expected;
    };
    // Each row pairs a thumbnail list with the address expected from it. Row one prefers mqdefault
    // over high and medium. In row three, the "//" address gets https. In row four, an entry
    // without a url is passed over. A list that is an object or holds no objects yields nothing.
    const Row rows[] = {
        {"[{\"quality\":\"high\",\"url\":\"/h.jpg\"},{\"quality\":\"mqdefault\",\"url\":"
         "\"/mq.jpg\"},{\"quality\":\"medium\",\"url\":\"/m.jpg\"}]",
         "https://inv.example/mq.jpg"},
        // No known quality: the smallest picture.
        {"[{\"url\":\"/a.jpg\",\"width\":640},{\"url\":\"/b.jpg\",\"width\":160},"
         "{\"url\":\"/c.jpg\"}]",
         "https://inv.example/b.jpg"},
        {"[{\"url\":\"//cdn.example/x.jpg?a=1&b=2\"}]", "https://cdn.example/x.jpg?a=1&b=2"},
        {"[{\"quality\":\"medium\"},{\"url\":\"http://other.example/d.jpg\"}]",
         "http://other.example/d.jpg"},
        {"{}", ""},
        {"[1,\"x\",null]", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.thumbnails);
        // Wraps each thumbnail list in a one-entry recommendedVideos reply; this base has no
        // trailing slash.
        const PageReading r =
            readInvidiousVideo(QByteArray("{\"recommendedVideos\":[{\"videoId\":\"v\","
                                          "\"videoThumbnails\":") +
                                   row.thumbnails + "}]}",
                               "https://inv.example");
        ASSERT_EQ(r.videos.size(), 1u);
        EXPECT_EQ(r.videos[0].thumb, QLatin1String(row.expected));
    }
}

TEST(InstanceReplies, FailuresAreToldInWords) {
    struct Row {
        const char* name;
        QByteArray reply;
        const char* inProblem;  // for both readers unless the reply is one reader's own
    };
    // The web-page rows include leading whitespace and a byte order mark in front of the HTML, and
    // both must still be recognised as web pages.
    const Row rows[] = {
        {"invidious error", "{\"error\":\"This video is unavailable\"}",
         "the instance answered with an error: This video is unavailable"},
        {"piped error",
         "{\"error\":\"com.example.ContentNotAvailableException\",\"message\":\"Video "
         "unavailable\"}",
         "the instance answered with an error: Video unavailable"},
        {"web page", " \r\n<!DOCTYPE html><html><body>502 Bad Gateway</body></html>",
         "web page instead of data"},
        {"web page with a mark", "\xEF\xBB\xBF<html></html>", "web page instead of data"},
        {"other json", "{\"title\":\"x\"}", "no list of related videos"},
        {"array", "[1,2]", "no list of related videos"},
        {"damaged", "{\"recommendedVideos\":[{", "damaged"},
        {"empty", "", "damaged"},
        {"plain text", "Service Unavailable", "damaged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same reply goes to both readers, and both must report the same kind of problem with
        // no videos.
        for (const PageReading& r :
             {readInvidiousVideo(row.reply, "https://i.example"), readPipedStreams(row.reply)}) {
            EXPECT_TRUE(r.videos.empty());
            EXPECT_TRUE(r.problem.contains(QLatin1String(row.inProblem)))
                << r.problem.toStdString();
        }
    }
    EXPECT_EQ(readPipedStreams("<html></html>").problem, kWebPage);
    // A list that is there but not a list of related videos is no error: it lists nothing.
    EXPECT_TRUE(
        readInvidiousVideo("{\"recommendedVideos\":[]}", "https://i.example").problem.isEmpty());
}

TEST(PipedStreams, ReadsStreamsAndSkipsOtherTypes) {
    // Six entries: a stream, a playlist, a channel, an untyped watch link, a stream whose URL has
    // no v, and one with no URL. Only the stream and the untyped watch link are kept.
    const QByteArray reply =
        "{\"title\":\"Start\",\"relatedStreams\":["
        "{\"url\":\"/watch?v=pipe0000001\",\"type\":\"stream\",\"title\":\"First \\u0026 best\","
        "\"thumbnail\":\"https://pipedproxy.example/vi/pipe0000001/mqdefault.jpg?host=i.ytimg."
        "com\",\"uploaderName\":\"Uploader\",\"duration\":1019,\"views\":230617484},"
        "{\"url\":\"/playlist?list=PLxyz\",\"type\":\"playlist\",\"name\":\"A list\"},"
        "{\"url\":\"/channel/UCabc\",\"type\":\"channel\",\"name\":\"A channel\"},"
        "{\"url\":\"/watch?feature=x&v=pipe0000002&t=10\",\"title\":\"No type\","
        "\"duration\":-1,\"views\":1},"
        "{\"url\":\"/watch?list=PL\",\"type\":\"stream\"},"
        "{\"type\":\"stream\",\"title\":\"no url\"}]}";
    const PageReading r = readPipedStreams(reply);
    ASSERT_TRUE(r.problem.isEmpty()) << r.problem.toStdString();
    // The second id is read from v even when it is not the first query parameter.
    ASSERT_EQ(ids(r), QStringList({"pipe0000001", "pipe0000002"}));
    EXPECT_EQ(r.title, "Start");
    const RelatedVideo& v = r.videos[0];
    EXPECT_EQ(v.title, "First & best");
    EXPECT_EQ(v.channel, "Uploader");
    // 1019 s is 16 min 59 s.
    EXPECT_EQ(v.length, "16:59");
    EXPECT_EQ(v.views, "230,617,484 views");
    EXPECT_EQ(v.viewCount, 230617484);
    EXPECT_TRUE(v.viewsExact);
    EXPECT_EQ(v.thumb, "https://pipedproxy.example/vi/pipe0000001/mqdefault.jpg?host=i.ytimg.com");
    // A live stream has no length.
    EXPECT_EQ(r.videos[1].length, "");
    EXPECT_EQ(r.videos[1].views, "1 view");
}

TEST(PipedStreams, RelativeThumbnailsResolveAgainstTheApiOrAreLeftOut) {
    struct Row {
        const char* thumbnail;
        const char* base;
        const char* expected;
    };
    // A relative address joins the API base; with no base it is left out. A "//" address gets
    // https, and an absolute one ignores the base.
    const Row rows[] = {
        {"/vi/x/mq.jpg?host=i.ytimg.com", "https://api.piped.example/",
         "https://api.piped.example/vi/x/mq.jpg?host=i.ytimg.com"},
        {"/vi/x/mq.jpg", "", ""},
        {"//proxy.example/vi/x/mq.jpg", "", "https://proxy.example/vi/x/mq.jpg"},
        {"https://proxy.example/vi/x/mq.jpg", "https://api.piped.example",
         "https://proxy.example/vi/x/mq.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.thumbnail);
        const PageReading r = readPipedStreams(
            QByteArray("{\"relatedStreams\":[{\"url\":\"/watch?v=x\",\"thumbnail\":\"") +
                row.thumbnail + "\"}]}",
            QString::fromLatin1(row.base));
        ASSERT_EQ(r.videos.size(), 1u);
        EXPECT_EQ(r.videos[0].thumb, QLatin1String(row.expected));
    }
}

TEST(InvidiousVideoList, IdsInOrderWithoutRepeats) {
    // Starts the problem as non-empty to show that a successful read clears it.
    QString problem = "stale";
    // The second pop00000001 is dropped as a repeat. The shortVideo entry without an id, the bare
    // 7 and the empty id are all skipped.
    const QStringList list = readInvidiousVideoList(
        "[{\"type\":\"video\",\"videoId\":\"pop00000001\"},{\"videoId\":\"pop00000002\"},"
        "{\"videoId\":\"pop00000001\"},{\"type\":\"shortVideo\"},7,{\"videoId\":\"\"}]",
        &problem);
    EXPECT_EQ(list, QStringList({"pop00000001", "pop00000002"}));
    EXPECT_TRUE(problem.isEmpty());

    struct Row {
        QByteArray reply;
        const char* inProblem;
    };
    const Row rows[] = {
        {"{\"error\":\"Administrator has disabled this endpoint.\"}",
         "error: Administrator has disabled this endpoint."},
        {"{\"videos\":[]}", "no list of videos"},
        {"\"text\"", "no list of videos"},
        {"<html></html>", "web page instead of data"},
        {"[{", "damaged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        EXPECT_TRUE(readInvidiousVideoList(row.reply, &problem).isEmpty());
        EXPECT_TRUE(problem.contains(QLatin1String(row.inProblem))) << problem.toStdString();
    }
    // A null problem pointer is accepted, and an empty array yields an empty list.
    EXPECT_EQ(readInvidiousVideoList("[]", nullptr), QStringList());
}

}  // namespace
