#pragma once

#include "discovery/site_sources.h"

#include <QString>

#include <memory>
#include <optional>

// What a dig starts from: the source and the video's identifier there.
struct DigTarget {
    SourceChoice source;
    QString id;
};

// Reads what the user typed or pasted. Without a chosen source the address decides: an address
// on a YouTube host with a well-formed identifier, or a bare 11-character identifier, digs
// YouTube; anything else the build's site, read as ever. A chosen instance takes YouTube addresses,
// its own "watch?v=" addresses and bare identifiers. Nothing when no identifier can be found.
std::optional<DigTarget> digTarget(const QString& text, const std::optional<SourceChoice>& chosen,
                                   const QString& shortLinkToken);

class PageReader;
class TPerlRegEx;

// The reader a kept dig was dug with, as far as its stored source ("default", "youtube",
// "invidious", "invidious:https://HOST", ...) tells: a restored dig writes its titles and its
// source column as the dig did. Used offline: it fetches nothing.
std::unique_ptr<PageReader> keptDigReader(const QString& storedSource, TPerlRegEx& matcher,
                                          const QString& watchPrefix);
