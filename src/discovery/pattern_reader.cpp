/*
 * Reads watch pages of the build's own site with one regular expression. read optionally refuses
 * bytes that are not strict UTF-8. Otherwise it runs a RelatedVideoScan of the pattern over the
 * page and collects each match in page order, then takes the page's title. Page and thumbnail
 * addresses are built by prefixing the stored watch prefix and "http:".
 */
#include "discovery/pattern_reader.h"

#include "discovery/page_text.h"
#include "discovery/perl_regex.h"
#include "discovery/related_videos.h"

// The matcher is held by reference, so it must outlive this reader.
PatternPageReader::PatternPageReader(TPerlRegEx& matcher, QString pattern, QString watchPrefix,
                                     bool tellInvalidText)
    : matcher_(matcher),
      pattern_(std::move(pattern)),
      prefix_(std::move(watchPrefix)),
      tellInvalidText_(tellInvalidText) {}

QString PatternPageReader::sourceName() const {
    return QStringLiteral("default");
}

QString PatternPageReader::pageAddress(const QString& id) const {
    return prefix_ + id;
}

QString PatternPageReader::thumbnailAddress(const RelatedVideo& video) const {
    // The pages give thumbnails without a scheme; the site speaks plain HTTP only.
    return QStringLiteral("http:") + video.thumb;
}

PageReading PatternPageReader::read(const QByteArray& page) {
    PageReading reading;
    if (tellInvalidText_ && !isStrictUtf8(page.constData(), page.size())) {
        reading.problem = QStringLiteral("the page is not valid UTF-8 text");
        return reading;
    }
    RelatedVideoScan scan(matcher_, pattern_, page);
    scan.study();
    for (RelatedVideo video; scan.next(video);)
        reading.videos.push_back(std::move(video));
    // The title is read even when nothing matched, so a readable page that lists no videos still
    // carries its title.
    reading.title = pageTitle(page);
    return reading;
}
