/*
 * Picks the related-videos pattern a dig uses: the built-in one as is, any other only when
 * TPerlRegEx compiles it, and the built-in one when compiling throws AppError.
 */
#include "app/usable_pattern.h"

#include "base/errors.h"
#include "discovery/perl_regex.h"
#include "discovery/related_videos.h"

QString usablePattern(const QString& remotePattern, QString* warning) {
    const QString builtIn = builtInRelatedPattern();
    if (remotePattern == builtIn)
        return remotePattern;
    try {
        TPerlRegEx matcher;
        matcher.SetRegEx(remotePattern.toUtf8());
        // The matcher is thrown away; only whether the pattern compiles counts.
        matcher.Compile();
        return remotePattern;
    } catch (const AppError&) {
        if (warning)
            *warning = QStringLiteral(
                "clipvane: the pattern of the remote configuration does not "
                "compile; the built-in one is used");
        return builtIn;
    }
}
