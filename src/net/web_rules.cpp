/*
 * Pure helpers for the fetch rules that need no socket: deciding whether two host names belong to
 * one site, reading a Retry-After header as a delay, matching a cookie domain to a host, and
 * assembling an HTTP/1.1 request as bytes. None of them keep state, so they can be called in any
 * order.
 */
#include "net/web_rules.h"

#include <QLocale>
#include <QTimeZone>

#include <arpa/inet.h>

namespace {

// True when host parses as an IPv4 or IPv6 literal; the buffer is large enough for either family
// and is only scratch space.
bool isAddress(const QByteArray& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.constData(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), buffer) == 1;
}

// Second-level labels under which country domains hand out names ("co.uk", "com.br"). Not a
// whole public-suffix list: a miss only makes a redirect between two such names pass as the
// same site, and both must still present valid certificates.
bool isSecondLevelSuffix(const QByteArray& label, const QByteArray& top) {
    if (top.size() != 2)
        return false;
    static const char* const labels[] = {"co", "com", "net", "org", "gov", "edu",
                                         "ac", "or",  "ne",  "go",  "gob", "nic"};
    for (const char* l : labels) {
        if (label == l)
            return true;
    }
    return false;
}

}  // namespace

QByteArray registrableDomain(const QByteArray& host) {
    QByteArray name = host.toLower();
    while (name.endsWith('.'))
        name.chop(1);
    if (isAddress(name))
        return name;
    const QList<QByteArray> labels = name.split('.');
    const qsizetype n = labels.size();
    if (n <= 2)
        return name;
    qsizetype keep = 2;
    if (isSecondLevelSuffix(labels[n - 2], labels[n - 1]))
        keep = 3;
    // Also covers "a.co.uk": keep is 3 and n is 3, so the whole name is returned.
    if (keep >= n)
        return name;
    return labels.mid(n - keep).join('.');
}

bool sameSite(const QByteArray& from, const QByteArray& to) {
    // An exact match, ignoring case, skips the splitting.
    if (from.compare(to, Qt::CaseInsensitive) == 0)
        return true;
    return registrableDomain(from) == registrableDomain(to);
}

std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value, const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Only an all-digit value is read as seconds, so "-5" or "1.5" go on to the date parsers and
    // fail there.
    bool digits = true;
    for (char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        bool ok = false;
        const qlonglong seconds = text.toLongLong(&ok);
        // A digit run too long for a qlonglong fails toLongLong and yields no delay.
        if (!ok)
            return std::nullopt;
        return std::chrono::seconds(seconds);
    }
    // The date form every server sends ("Wed, 21 Oct 2015 07:28:00 GMT"), else the wider
    // RFC 2822 forms.
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (when.isValid())
        when.setTimeZone(QTimeZone::utc());
    else
        when = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    // A date in the past would give a negative difference, so it is clamped to zero.
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(when)));
}

bool cookieDomainMatches(const QByteArray& domain, const QByteArray& host) {
    QByteArray bare = domain.toLower();
    // Example: ".youtube.com" becomes "youtube.com", which matches "youtube.com" and
    // "m.youtube.com" but not "notyoutube.com", because the suffix test needs the leading dot.
    if (bare.startsWith('.'))
        bare.remove(0, 1);
    const QByteArray name = host.toLower();
    return name == bare || name.endsWith('.' + bare);
}

QByteArray buildModernRequest(const QByteArray& method, const HttpAddress& address,
                              const QList<QPair<QByteArray, QByteArray>>& headers,
                              const QByteArray& cookies, const QByteArray& body,
                              const QByteArray& contentType) {
    QByteArray request;
    // The 512 bytes leave room for the request line's fixed text and the header lines.
    request.reserve(512 + address.target.size() + cookies.size() + body.size());
    request +=
        method + ' ' + address.target + " HTTP/1.1\r\nHost: " + hostHeaderValue(address) + "\r\n";
    for (const auto& h : headers)
        request += h.first + ": " + h.second + "\r\n";
    if (!cookies.isEmpty())
        request += "Cookie: " + cookies + "\r\n";
    // The comparison is case-sensitive. Any method other than exactly "GET" gets Content-Length,
    // even "Content-Length: 0" for an empty body.
    if (method != "GET") {
        if (!contentType.isEmpty())
            request += "Content-Type: " + contentType + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    request += "\r\n";
    request += body;
    return request;
}
