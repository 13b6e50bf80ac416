// Reads arbitrary bytes as a watch page, as a next-items reply, and as the page data of a watch
// page, and a view-count text. Beyond not crashing: a reading is readable exactly when it has no
// problem words, only readable readings list videos or a continuation, and every listed video
// has an id.
#include "discovery/youtube_page.h"

#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void checkReading(const YouTubeReading& r) {
    using Kind = YouTubeReading::Kind;
    check(r.readable() == r.problem.isEmpty());
    if (!r.readable()) {
        check(r.videos.empty());
        check(r.continuation.isEmpty());
    }
    if (r.kind == Kind::ContinuationOnly)
        check(r.videos.empty() && !r.continuation.isEmpty());
    if (r.kind == Kind::UnknownLayout)
        check(r.problem ==
              QLatin1String("the site's page layout has changed; this version cannot read it"));
    for (const RelatedVideo& v : r.videos) {
        check(!v.id.isEmpty());
        check(!v.thumb.startsWith(QLatin1String("//")));
        if (v.viewCount)
            check(*v.viewCount >= 0);
    }
    const PageReading page = r.toPageReading();
    check(page.videos.size() == r.videos.size() && page.problem == r.problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    checkReading(readYouTubeWatchPage(input));
    checkReading(readYouTubeNextReply(input));
    // The same bytes as the page data, so that the fuzzer reaches the items from either side.
    const YouTubeReading wrapped =
        readYouTubeWatchPage("<script>var ytInitialData = " + input + ";</script>");
    checkReading(wrapped);

    // A view count read from any text writes back as the same exact figure.
    const ViewCount count = parseViewCount(QString::fromUtf8(input));
    if (count.count) {
        check(*count.count >= 0);
        const ViewCount again = parseViewCount(youtube_detail::formatViews(*count.count));
        check(again.count == count.count && again.exact);
    }
    return 0;
}
