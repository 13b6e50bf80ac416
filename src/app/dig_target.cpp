#include "app/dig_target.h"

#include "discovery/video_ref.h"

std::optional<DigTarget> digTarget(const QString& text, const std::optional<SourceChoice>& chosen,
                                   const QString& shortLinkToken) {
    const QString trimmed = text.trimmed();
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
            return DigTarget{chosen ? *chosen : source, id};
        }
        if (chosen)
            return std::nullopt;
    }
    const QString id = find_video_id(text, shortLinkToken);
    if (id.isEmpty())
        return std::nullopt;
    return DigTarget{SourceChoice{}, id};
}
