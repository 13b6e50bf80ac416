/*
 * Fetches the vendor's "/v.0" config into the scratch folder, then evaluates its lines against the
 * release caption and the built-in related-video pattern.
 */
#include "app/remote_config.h"

#include "discovery/related_videos.h"
#include "net/fetch.h"

RemoteConfigOutcome loadRemoteConfig(HttpClient& client, const SiteConfig& site,
                                     const QString& scratchFolder) {
    const FetchResult fetched = fetchInto(client, site.vendorAddress(QStringLiteral("/v.0")),
                                          BodyKind::Config, scratchFolder, QStringLiteral("v.0"));
    return evaluateRemoteConfig(readConfigLines(fetched.body), QString::fromUtf8(kReleaseCaption),
                                builtInRelatedPattern());
}
