/*
 * Builds JSON text by plain concatenation, with no parser and no escaping anywhere. The private
 * helpers quote strings, bracket lists and size thumbnail sources; the public builders wrap values
 * in the renderer shapes a watch page uses. Callers compose from the bottom up: text objects
 * (simpleText, runs) go into compact or lockup items, items go into itemSection, pageData or
 * nextReply, and page data goes into watchHtml to make a whole HTML page.
 */
#include "support/youtube_json.h"

namespace yt_json {

namespace {

// No escaping happens here, so s must already be valid JSON string content.
QByteArray quoted(const QByteArray& s) {
    return '"' + s + '"';
}

// Items are joined with commas and no spaces; an empty list gives "[]".
QByteArray list(const QByteArrayList& items) {
    return '[' + items.join(',') + ']';
}

// Sizes grow with the position in the list: the first url is 120x90, the second 240x180, the third
// 360x270. This is why callers list urls smallest first.
QByteArray sizedSources(const QByteArrayList& urls) {
    QByteArrayList entries;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QByteArray w = QByteArray::number(120 * (i + 1));
        const QByteArray h = QByteArray::number(90 * (i + 1));
        entries += "{\"url\":" + quoted(urls[i]) + ",\"width\":" + w + ",\"height\":" + h + '}';
    }
    return list(entries);
}

// The {"content": ...} object that every lockup text (title, channel, views, age) is written as.
QByteArray textContent(const QByteArray& text) {
    return "{\"content\":" + quoted(text) + '}';
}

}  // namespace

QByteArray simpleText(const QByteArray& text) {
    return "{\"simpleText\":" + quoted(text) + '}';
}

QByteArray runs(const QByteArrayList& parts) {
    QByteArrayList entries;
    for (const QByteArray& p : parts)
        entries += "{\"text\":" + quoted(p) + '}';
    return "{\"runs\":" + list(entries) + '}';
}

// Only non-empty fields are written, always in this order. Title, channel, length and the two view
// texts are inserted raw because they are already JSON objects, while id is quoted. With every
// field empty the result is {"compactVideoRenderer":{}}.
QByteArray compact(const Compact& c) {
    QByteArrayList f;
    if (!c.id.isEmpty())
        f += "\"videoId\":" + quoted(c.id);
    if (!c.thumbs.isEmpty())
        f += "\"thumbnail\":{\"thumbnails\":" + sizedSources(c.thumbs) + '}';
    if (!c.title.isEmpty())
        f += "\"title\":" + c.title;
    if (!c.channel.isEmpty())
        f += "\"longBylineText\":" + c.channel;
    if (!c.length.isEmpty())
        f += "\"lengthText\":" + c.length;
    if (!c.views.isEmpty())
        f += "\"viewCountText\":" + c.views;
    if (!c.shortViews.isEmpty())
        f += "\"shortViewCountText\":" + c.shortViews;
    return "{\"compactVideoRenderer\":{" + f.join(',') + "}}";
}

// Unlike compact, the lockup's text fields are plain strings here, wrapped by textContent.
QByteArray lockup(const Lockup& l) {
    QByteArrayList image;
    if (!l.thumbs.isEmpty())
        image += "\"image\":{\"sources\":" + sizedSources(l.thumbs) + '}';
    // The length badge comes after an empty first overlay, so it is always the second overlay
    // entry.
    if (!l.length.isEmpty()) {
        image +=
            "\"overlays\":[{\"thumbnailOverlayBadgeViewModel\":{}},"
            "{\"thumbnailBottomOverlayViewModel\":{\"badges\":[{\"thumbnailBadgeViewModel\":"
            "{\"text\":" +
            quoted(l.length) + ",\"badgeStyle\":\"THUMBNAIL_OVERLAY_BADGE_STYLE_DEFAULT\"}}]}}]";
    }
    QByteArrayList rows;
    // The first row holds the channel, the second the views plus a fixed age. With views but no
    // channel, the first row is still written with an empty channel text. With a channel and no
    // views, only one row is written.
    if (!l.channel.isEmpty() || !l.views.isEmpty()) {
        rows += "{\"metadataParts\":[{\"text\":" + textContent(l.channel) + "}]}";
        if (!l.views.isEmpty())
            rows += "{\"metadataParts\":[{\"text\":" + textContent(l.views) +
                    "},{\"text\":" + textContent("3 years ago") + "}]}";
    }
    QByteArrayList meta;
    if (!l.title.isEmpty())
        meta += "\"title\":" + textContent(l.title);
    // metadata is always written, with an empty metadataRows list when neither channel nor views
    // is given.
    meta += "\"metadata\":{\"contentMetadataViewModel\":{\"metadataRows\":" + list(rows) + "}}";
    QByteArrayList f;
    // contentImage is always present; with no thumbs and no length its thumbnailViewModel is an
    // empty object.
    f += "\"contentImage\":{\"thumbnailViewModel\":{" + image.join(',') + "}}";
    f += "\"metadata\":{\"lockupMetadataViewModel\":{" + meta.join(',') + "}}";
    if (!l.id.isEmpty())
        f += "\"contentId\":" + quoted(l.id);
    // contentType is always written. Lockup defaults it to the video type, so only a caller that
    // wants another kind sets it.
    f += "\"contentType\":" + quoted(l.contentType);
    return "{\"lockupViewModel\":{" + f.join(',') + "}}";
}

// Only the token varies; the trigger, tracking value and request type are fixed text.
QByteArray continuationItem(const QByteArray& token) {
    return "{\"continuationItemRenderer\":{\"trigger\":\"CONTINUATION_TRIGGER_ON_ITEM_SHOWN\","
           "\"continuationEndpoint\":{\"clickTrackingParams\":\"CBQQ\",\"continuationCommand\":{"
           "\"token\":" +
           quoted(token) + ",\"request\":\"CONTINUATION_REQUEST_TYPE_WATCH_NEXT\"}}}}";
}

// Wraps items so they sit one level deeper than the other items of a result list.
QByteArray itemSection(const QByteArrayList& items) {
    return "{\"itemSectionRenderer\":{\"contents\":" + list(items) +
           ",\"sectionIdentifier\":\"sid-wn-chips\"}}";
}

// Items go into secondaryResults.secondaryResults.results, and the primary results list stays
// empty. extraMembers is inserted raw right after responseContext, followed by a comma, so it must
// be whole key-value text with no trailing comma of its own.
QByteArray pageData(const QByteArrayList& items, const QByteArray& extraMembers) {
    QByteArray data = "{\"responseContext\":{\"visitorData\":\"Cgt2\"},";
    if (!extraMembers.isEmpty())
        data += extraMembers + ',';
    data +=
        "\"contents\":{\"twoColumnWatchNextResults\":{\"results\":{\"results\":{\"contents\":[]}},"
        "\"secondaryResults\":{\"secondaryResults\":{\"results\":" +
        list(items) + "}}}}}";
    return data;
}

// clientVersion is spliced inside a JSON string of the ytcfg.set call; playerResponse and data are
// spliced as raw script values, each closed by ";".
QByteArray watchHtml(const QByteArray& data, const QByteArray& clientVersion,
                     const QByteArray& playerResponse) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>A video - YouTube</title>"
           "<script nonce=\"n1\">ytcfg.set({\"CLIENT_CANARY_STATE\":\"none\","
           "\"INNERTUBE_CLIENT_NAME\":\"WEB\",\"INNERTUBE_CLIENT_VERSION\":\"" +
           clientVersion +
           "\",\"INNERTUBE_CONTEXT_GL\":\"US\"});</script></head><body>"
           "<script nonce=\"n1\">var ytInitialPlayerResponse = " +
           playerResponse +
           ";var meta = document.createElement('meta');</script>"
           "<script nonce=\"n1\">var ytInitialData = " +
           data +
           ";</script><script nonce=\"n1\">if (window.ytcsi) {window.ytcsi.tick('pdr', null, '');}"
           "</script><div id=\"player\"></div></body></html>";
}

// The items go into appendContinuationItemsAction.continuationItems, the same list a continuation
// request gets back.
QByteArray nextReply(const QByteArrayList& items) {
    return "{\"responseContext\":{\"visitorData\":\"Cgt2\"},\"trackingParams\":\"CAAQ\","
           "\"onResponseReceivedEndpoints\":[{\"clickTrackingParams\":\"CAAQ\","
           "\"appendContinuationItemsAction\":{\"continuationItems\":" +
           list(items) + ",\"targetId\":\"watch-next-feed\"}}]}";
}

}  // namespace yt_json
