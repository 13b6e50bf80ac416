/*
 * Turns the user's source text into a SourceChoice and back, finds a video identifier in a YouTube
 * address, and builds the PageReader of the chosen source. Each reader gives the address to
 * download for an id, the watch address shown for a row, and its reading of a downloaded page.
 * sourceFetchPolicy gives the fetch conduct that goes with these readers: a client preparation
 * that runs once per connection, and a describeFailure that reads an error reply's body with the
 * same page readers. instanceVideoList builds a starting list from an instance through a fetch
 * callback the caller supplies.
 */
#include "discovery/site_sources.h"

#include "discovery/instance_replies.h"
#include "discovery/page_text.h"
#include "discovery/youtube_page.h"
#include "net/fetch.h"
#include "net/http_client.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// YouTube and Piped rows always open here, whatever base hosts.youTube gives the YouTube reader
// for its downloads.
const QString kWatchSite = QStringLiteral("https://www.youtube.com/watch?v=");

// Only ASCII letters, digits, '-' and '_' pass, because the ranges compare code units; accented or
// other Unicode letters fail.
bool isIdCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_';
}

// Percent-encodes every character outside the unreserved set, so an id, language or region holding
// '&', '=' or '#' stays one value instead of adding query items to the address.
QString encodedId(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The registrable part of a host, as a cookie domain: "www.youtube.com" -> ".youtube.com".
QByteArray cookieDomainOf(const QString& base) {
    QString host = QUrl(base).host();
    for (const QString& label : {QStringLiteral("www."), QStringLiteral("m.")})
        if (host.startsWith(label))
            host = host.mid(label.size());
    return '.' + host.toLatin1();
}

// With error text E and problem P this gives "E: P"; with no problem, E alone.
QString statusWords(const FetchResult& result, const QString& problem) {
    if (problem.isEmpty())
        return result.error;
    return QStringLiteral("%1: %2").arg(result.error, problem);
}

}  // namespace

// ---- choices ----

QString instanceBase(const QString& text, QString* error) {
    // StrictMode marks a malformed address invalid instead of repairing it, so a mistyped address
    // is refused.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return fail(QStringLiteral("an instance address is https://HOST or https://HOST:PORT"));
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return fail(QStringLiteral("an instance address names only its host and port"));
    // FullyEncoded gives an internationalized host in its ASCII form, so the base can be placed
    // into request addresses as it is.
    QString base = QStringLiteral("https://") + url.host(QUrl::FullyEncoded);
    // port() is -1 when none is written, and then no port is added; an explicit ":443" is kept.
    if (url.port() > 0)
        base += QLatin1Char(':') + QString::number(url.port());
    return base;
}

// Matching is exact and case-sensitive: "Default" or " youtube" is refused. For the invidious: and
// piped: prefixes, the rest must pass instanceBase, and its message is the one left in *error.
std::optional<SourceChoice> SourceChoice::parse(const QString& text, QString* error) {
    SourceChoice choice;
    // The default choice keeps an empty instance.
    if (text == QLatin1String("default"))
        return choice;
    if (text == QLatin1String("youtube")) {
        choice.kind = Kind::YouTube;
        return choice;
    }
    for (const auto& [prefix, kind] : {std::pair{QStringLiteral("invidious:"), Kind::Invidious},
                                       std::pair{QStringLiteral("piped:"), Kind::Piped}}) {
        if (!text.startsWith(prefix))
            continue;
        choice.kind = kind;
        // instance holds the normalized base, so text() later writes it back in the same form that
        // parse accepts.
        choice.instance = instanceBase(text.mid(prefix.size()), error);
        if (choice.instance.isEmpty())
            return std::nullopt;
        return choice;
    }
    if (error)
        *error = QStringLiteral(
            "a source is default, youtube, invidious:https://HOST or piped:https://HOST");
    return std::nullopt;
}

// The inverse of parse: the prefix is joined with the stored base, and parsing the result again
// gives an equal choice.
QString SourceChoice::text() const {
    switch (kind) {
        case Kind::YouTube:
            return QStringLiteral("youtube");
        case Kind::Invidious:
            return QStringLiteral("invidious:") + instance;
        case Kind::Piped:
            return QStringLiteral("piped:") + instance;
        // Default, and any value outside the listed kinds, ends after the switch as "default".
        case Kind::Default:
            break;
    }
    return QStringLiteral("default");
}

// Qt names a locale language_REGION, so "de_CH" gives "de" and "CH". The C locale names neither
// and keeps "en" and "US", as does any part that comes out empty.
SourceLocale SourceLocale::system() {
    const QLocale locale = QLocale::system();
    SourceLocale result{QStringLiteral("en"), QStringLiteral("US")};
    if (locale.language() == QLocale::C)
        return result;
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    if (!parts.value(0).isEmpty())
        result.language = parts.value(0);
    if (parts.size() > 1 && !parts[1].isEmpty())
        result.region = parts[1];
    return result;
}

// Only the length and the characters are checked; any 11 allowed characters pass.
bool isBareVideoId(const QString& text) {
    return text.size() == 11 && std::all_of(text.begin(), text.end(), isIdCharacter);
}

// nullopt means the text is not a YouTube address at all. An empty string means it is one, but
// without a well-formed id, so callers can tell the two cases apart.
std::optional<QString> youTubeAddressId(const QString& text) {
    QString address = text.trimmed();
    if (!address.contains(QLatin1String("://")))
        address.prepend(QStringLiteral("https://"));
    const QUrl url(address);
    if (!url.isValid())
        return std::nullopt;
    // The host is compared in lower case; the path is split with empty parts skipped, so
    // "//shorts//ID" still gives "shorts" and "ID".
    const QString host = url.host().toLower();
    const QStringList path = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString id;
    if (host == QLatin1String("youtu.be")) {
        id = path.value(0);
    } else if (host == QLatin1String("youtube.com") || host == QLatin1String("www.youtube.com") ||
               host == QLatin1String("m.youtube.com")) {
        if (path.value(0) == QLatin1String("watch"))
            id = QUrlQuery(url).queryItemValue(QStringLiteral("v"));
        else if (path.value(0) == QLatin1String("shorts") ||
                 path.value(0) == QLatin1String("embed") || path.value(0) == QLatin1String("live"))
            id = path.value(1);
    } else {
        return std::nullopt;
    }
    // For example, "youtube.com/watch" with no v, or "youtu.be/" with a 12-character tail, ends
    // here as an empty id.
    if (!isBareVideoId(id))
        return QString();
    return id;
}

// ---- readers ----

YouTubeReader::YouTubeReader(QString base, SourceLocale locale)
    : base_(std::move(base)), locale_(std::move(locale)) {}

// For id "abc" with locale en and US this gives base + "/watch?v=abc&hl=en&gl=US"; all three
// values are percent-encoded.
QString YouTubeReader::pageAddress(const QString& id) const {
    return QStringLiteral("%1/watch?v=%2&hl=%3&gl=%4")
        .arg(base_, encodedId(id), encodedId(locale_.language), encodedId(locale_.region));
}

// The title comes from the page text itself, next to the reading of the page data. A page holding
// only a continuation gets a follow-up POST to the next-items endpoint. That POST uses the client
// version found in the same page.
PageReading YouTubeReader::read(const QByteArray& page) {
    const YouTubeReading reading = readYouTubeWatchPage(page);
    PageReading result = reading.toPageReading();
    result.title = pageTitle(page);
    if (reading.kind == YouTubeReading::Kind::ContinuationOnly)
        result.followUp =
            PageReading::FollowUp{base_ + QStringLiteral("/youtubei/v1/next?prettyPrint=false"),
                                  youTubeNextRequestBody(reading.clientVersion, locale_.language,
                                                         locale_.region, reading.continuation)};
    return result;
}

PageReading YouTubeReader::readFollowUp(const QByteArray& reply) {
    // A reply that again holds only a continuation lists nothing: one request per page.
    return readYouTubeNextReply(reply).toPageReading();
}

QString YouTubeReader::watchAddress(const QString& id) const {
    return kWatchSite + encodedId(id);
}

InvidiousReader::InvidiousReader(QString base) : base_(std::move(base)) {}

// Invidious serves a video's data as JSON at /api/v1/videos/ID on the instance.
QString InvidiousReader::pageAddress(const QString& id) const {
    return base_ + QStringLiteral("/api/v1/videos/") + encodedId(id);
}

PageReading InvidiousReader::read(const QByteArray& page) {
    return readInvidiousVideo(page, base_);
}

QString InvidiousReader::watchAddress(const QString& id) const {
    // Unlike Piped, Invidious rows open on the instance's own watch page.
    return base_ + QStringLiteral("/watch?v=") + encodedId(id);
}

PipedReader::PipedReader(QString base) : base_(std::move(base)) {}

QString PipedReader::pageAddress(const QString& id) const {
    return base_ + QStringLiteral("/streams/") + encodedId(id);
}

PageReading PipedReader::read(const QByteArray& page) {
    return readPipedStreams(page, base_);
}

QString PipedReader::watchAddress(const QString& id) const {
    return kWatchSite + encodedId(id);
}

// Default gives null, as does any kind not listed in the switch.
std::unique_ptr<PageReader> makeSourceReader(const SourceChoice& source, const SourceHosts& hosts,
                                             const SourceLocale& locale) {
    switch (source.kind) {
        case SourceChoice::Kind::YouTube:
            // YouTube takes its base from hosts.youTube, because its choice carries no instance.
            return std::make_unique<YouTubeReader>(hosts.youTube, locale);
        case SourceChoice::Kind::Invidious:
            return std::make_unique<InvidiousReader>(source.instance);
        case SourceChoice::Kind::Piped:
            return std::make_unique<PipedReader>(source.instance);
        case SourceChoice::Kind::Default:
            break;
    }
    return nullptr;
}

// ---- fetching ----

FetchPolicy sourceFetchPolicy(const SourceChoice& source, const SourceHosts& hosts,
                              const SourceLocale& locale, double requestsPerSecond) {
    // Every source other than the build's site gets the same rules, rate, retries and client
    // preparation; only describeFailure depends on the kind.
    FetchPolicy policy;
    policy.rules = FetchRules::Modern;
    policy.requestsPerSecond = requestsPerSecond;
    policy.retries = kBlockRetries;
    // Locale de and CH gives "de-CH,de;q=0.9"; with an empty region it is just "de".
    const QByteArray language =
        locale.region.isEmpty()
            ? locale.language.toLatin1()
            : (locale.language + u'-' + locale.region + u',' + locale.language).toLatin1() +
                  ";q=0.9";
    const QByteArray cookieDomain = cookieDomainOf(hosts.youTube);
    const QString trust = hosts.extraTrustedCertificates;
    // The lambda holds copies of the header value, the cookie domain and the trust path, so the
    // policy keeps working after source, hosts and locale are gone.
    policy.prepareClient = [language, cookieDomain, trust](HttpClient& client) {
        client.setHeader("Accept-Language", language);
        // Without it some regions get a consent page instead of the watch page.
        client.setSiteCookie(cookieDomain, "SOCS", "CAI");
        if (!trust.isEmpty())
            client.setExtraTrustedCertificates(trust);
    };
    const bool youTube = source.kind == SourceChoice::Kind::YouTube;
    const QString base = source.instance;
    // An empty string leaves the failure in the client's own words. A zero HTTP status gives no
    // words from here.
    policy.describeFailure = [youTube, base](const FetchResult& result) -> QString {
        if (result.httpStatus == 0)
            return {};
        if (youTube) {
            const YouTubeReading page = readYouTubeWatchPage(result.errorBody);
            // A refusal page the reader recognizes, such as a bot check, a captcha or a consent
            // page, gives its problem. A body with no page data, or with damaged page data, is not
            // taken as an explanation.
            if (!page.readable() && page.kind != YouTubeReading::Kind::NoPageData &&
                page.kind != YouTubeReading::Kind::Malformed)
                return statusWords(result, page.problem);
            // A 429 whose body says nothing recognizable still gets a reason in words.
            if (result.httpStatus == 429)
                return statusWords(result, QStringLiteral("the site has had too many requests "
                                                          "from this address"));
            return {};
        }
        // Both Invidious and Piped error bodies are read as an Invidious video reply. An empty
        // body gives the status words alone, so the reader's complaint about empty input is not
        // shown.
        const PageReading reply = readInvidiousVideo(result.errorBody, base);
        return statusWords(result,
                           result.errorBody.trimmed().isEmpty() ? QString() : reply.problem);
    };
    return policy;
}

// A wait with status 429, a delay of 5 s, attempt 1 and 3 attempts reads "the site answered 429:
// waiting 5 s before trying again (1 of 3)".
QString describeWait(const FetchWait& wait) {
    return QStringLiteral("the site answered %1: waiting %2 s before trying again (%3 of %4)")
        .arg(wait.status)
        .arg(wait.delay.count())
        .arg(wait.attempt)
        .arg(wait.attempts);
}

QStringList instanceVideoList(const QString& base,
                              const std::function<bool(const QString&, QByteArray&)>& fetch,
                              QString* problem) {
    QString why;
    // popular is tried before trending. A path that answers with a list that reads but is empty
    // also falls through to the next path.
    for (const QString& path :
         {QStringLiteral("/api/v1/popular"), QStringLiteral("/api/v1/trending")}) {
        QByteArray body;
        if (!fetch(base + path, body)) {
            why = QStringLiteral("the instance gives no list at %1").arg(path);
            continue;
        }
        // readInvidiousVideoList overwrites why, so the problem handed back is the one from the
        // last path tried.
        const QStringList ids = readInvidiousVideoList(body, &why);
        if (!ids.isEmpty())
            return ids;
    }
    if (problem)
        *problem = why;
    return {};
}
