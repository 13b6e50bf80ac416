/*
 * Splits an address string into host, port, TLS flag and encoded request target, and builds the
 * classic GET request from them. parseAddress does the work for both public parsers, which differ
 * only in whether "https" is admitted. hostHeaderValue and buildGetRequest then work from the
 * resulting HttpAddress. Every rejection returns nullopt and, when error is given, stores the
 * reason there.
 */
#include "net/http_request.h"

#include <QUrl>

namespace {

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

QByteArray encodeRequestTarget(const QByteArray& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes 0x00 to 0x20 (controls and space) and 0x7F upward (DEL and every byte of a
        // multi-byte UTF-8 character) become %XX, so a space turns into "%20" and "é" (C3 A9) into
        // "%C3%A9"; '%' itself passes through unchanged.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

namespace {

std::optional<HttpAddress> parseAddress(const QString& url, bool httpsAllowed, QString* error) {
    auto reject = [error](const QString& why) -> std::optional<HttpAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QByteArray bytes = url.toUtf8();
    const qsizetype schemeEnd = bytes.indexOf("://");
    // Catches both a missing "://" (-1) and one at the very start (0), which would leave an empty
    // scheme.
    if (schemeEnd <= 0)
        return reject(QStringLiteral("not an http address: %1").arg(url));
    const QByteArray scheme = bytes.left(schemeEnd).toLower();
    if (scheme == "https" && !httpsAllowed)
        return reject(QStringLiteral("https is not supported: %1").arg(url));
    if (scheme != "http" && scheme != "https")
        return reject(QStringLiteral("unsupported scheme: %1").arg(url));

    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < bytes.size() && bytes[authorityEnd] != '/' &&
           bytes[authorityEnd] != '?' && bytes[authorityEnd] != '#')
        ++authorityEnd;
    QByteArray authority = bytes.mid(authorityStart, authorityEnd - authorityStart);
    // Credentials in an address are never sent.
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0)
        authority.remove(0, at + 1);

    HttpAddress address;
    if (scheme == "https") {
        address.tls = true;
        address.port = 443;
    }
    QByteArray host = authority;
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon >= 0) {
        host = authority.left(colon);
        const QByteArray portText = authority.mid(colon + 1);
        // "host:" with nothing after the colon keeps the scheme's default port, 80 or 443.
        if (!portText.isEmpty()) {
            bool ok = false;
            const uint port = portText.toUInt(&ok);
            // toUInt takes a leading '+', so "+80" is refused here explicitly; 0 and anything
            // above 65535 are out of range.
            if (!ok || port == 0 || port > 65535 || portText.startsWith('+'))
                return reject(QStringLiteral("bad port: %1").arg(url));
            address.port = quint16(port);
        }
    }
    bool ascii = true;
    for (char c : host)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Non-ASCII hosts are converted to their ACE form; the result then passes the same empty and
    // character checks as any other host.
    if (!ascii)
        host = QUrl::toAce(QString::fromUtf8(host));
    if (host.isEmpty())
        return reject(QStringLiteral("no host: %1").arg(url));
    for (char c : host) {
        if (!isHostChar(c))
            return reject(QStringLiteral("bad host name: %1").arg(url));
    }
    address.host = host;

    qsizetype targetEnd = bytes.indexOf('#', authorityEnd);
    if (targetEnd < 0)
        targetEnd = bytes.size();
    QByteArray target = bytes.mid(authorityEnd, targetEnd - authorityEnd);
    if (!target.startsWith('/'))
        target.prepend('/');
    address.target = encodeRequestTarget(target);
    return address;
}

}  // namespace

std::optional<HttpAddress> parseHttpAddress(const QString& url, QString* error) {
    return parseAddress(url, false, error);
}

std::optional<HttpAddress> parseWebAddress(const QString& url, QString* error) {
    return parseAddress(url, true, error);
}

QByteArray hostHeaderValue(const HttpAddress& address) {
    // The default port is left out of the Host value; port 8080 gives "host:8080".
    if (address.port == (address.tls ? 443 : 80))
        return address.host;
    return address.host + ':' + QByteArray::number(address.port);
}

QByteArray buildGetRequest(const HttpAddress& address, const QByteArray& cookies) {
    QByteArray request;
    request.reserve(320 + address.target.size() + cookies.size());
    request += "GET ";
    request += address.target;
    request +=
        " HTTP/1.1\r\n"
        "Content-Type: text/html\r\n"
        "Host: ";
    request += hostHeaderValue(address);
    request +=
        "\r\n"
        "Accept: text/html, */*\r\n"
        "Accept-Encoding: identity\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 5.1; rv:14.0) Gecko/20100101 Firefox/14.0.1\r\n";
    // The Cookie and Cookie2 lines are written only when there are cookies to send.
    if (!cookies.isEmpty()) {
        request += "Cookie: ";
        request += cookies;
        request += "\r\nCookie2: $Version=\"1\"\r\n";
    }
    request += "\r\n";
    return request;
}
