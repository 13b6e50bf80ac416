// Reads arbitrary bytes as the replies of Invidious and Piped instances. Beyond not crashing: a
// reply with problem words lists nothing, every video has an id, thumbnails never stay relative
// to the instance, lengths read "m:ss" or "h:mm:ss", and popular-list ids are unique.
#include "discovery/instance_replies.h"

#include <QRegularExpression>
#include <QSet>

#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void checkReading(const PageReading& r) {
    static const QRegularExpression length(
        QStringLiteral("^([0-9]+:[0-5][0-9]|[1-9][0-9]*:[0-5][0-9]:[0-5][0-9])$"));
    if (!r.problem.isEmpty())
        check(r.videos.empty());
    for (const RelatedVideo& v : r.videos) {
        check(!v.id.isEmpty());
        check(!v.thumb.startsWith(QLatin1Char('/')));
        check(v.length.isEmpty() || length.match(v.length).hasMatch());
        if (v.viewCount)
            check(*v.viewCount >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const PageReading invidious =
        readInvidiousVideo(input, QStringLiteral("https://inv.example:8443"));
    checkReading(invidious);
    checkReading(readPipedStreams(input, QStringLiteral("https://api.piped.example")));
    checkReading(readPipedStreams(input));

    QString problem;
    const QStringList ids = readInvidiousVideoList(input, &problem);
    check(problem.isEmpty() || ids.isEmpty());
    const QSet<QString> unique(ids.begin(), ids.end());
    check(unique.size() == ids.size());
    for (const QString& id : ids)
        check(!id.isEmpty());
    return 0;
}
