/*
 * Turns typed text into a dig target, and rebuilds the page reader for a kept dig from its stored
 * source name.
 */
#include "app/dig_target.h"

#include "discovery/pattern_reader.h"
#include "discovery/video_ref.h"

std::optional<DigTarget> digTarget(const QString& text, const std::optional<SourceChoice>& chosen,
                                   const QString& shortLinkToken) {
    const QString trimmed = text.trimmed();
    // With no chosen source or a modern one, a YouTube address is tried first, then a bare
    // identifier, and the source's own address pattern only when a source was chosen.
    if (!chosen || chosen->modern()) {
        QString id;
        if (const std::optional<QString> onYouTube = youTubeAddressId(trimmed); onYouTube)
            id = *onYouTube;
        else if (isBareVideoId(trimmed))
            id = trimmed;
        else if (chosen)
            id = find_video_id(trimmed, shortLinkToken);
        if (!id.isEmpty()) {
            SourceChoice source;
            source.kind = SourceChoice::Kind::YouTube;
            // A chosen source stays the target's source; with none chosen, the found identifier
            // digs YouTube.
            return DigTarget{chosen ? *chosen : source, id};
        }
        // A chosen modern source that found nothing gives up here rather than falling back to the
        // build's site.
        if (chosen)
            return std::nullopt;
    }
    // Reached with no source chosen or a chosen one that is not modern; the target then carries a
    // default SourceChoice.
    const QString id = find_video_id(text, shortLinkToken);
    if (id.isEmpty())
        return std::nullopt;
    return DigTarget{SourceChoice{}, id};
}

std::unique_ptr<PageReader> keptDigReader(const QString& storedSource, TPerlRegEx& matcher,
                                          const QString& watchPrefix) {
    std::optional<SourceChoice> source = SourceChoice::parse(storedSource);
    // An unparsable name falls back to a default SourceChoice, with only its kind set for the bare
    // instance names.
    if (!source) {
        // The window keeps an instance's kind without its address.
        source = SourceChoice{};
        if (storedSource == QLatin1String("invidious"))
            source->kind = SourceChoice::Kind::Invidious;
        else if (storedSource == QLatin1String("piped"))
            source->kind = SourceChoice::Kind::Piped;
    }
    if (!source->modern())
        return std::make_unique<PatternPageReader>(matcher, QString(), watchPrefix);
    return makeSourceReader(*source, SourceHosts{}, SourceLocale::system());
}
