#pragma once

#include "net/http_request.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>

#include <chrono>
#include <optional>

// The pieces of the modern fetch rules that need no socket.

// The part of a host name that one owner registers ("youtube.com" for "m.youtube.com",
// "example.co.uk" for "www.example.co.uk"); an address stays whole.
QByteArray registrableDomain(const QByteArray& host);
// Whether a redirect from one host to the other stays with the same site.
bool sameSite(const QByteArray& from, const QByteArray& to);

// A Retry-After value (delay in seconds or an HTTP date) as a delay from now; none when it
// cannot be read. A date in the past is no delay.
std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value, const QDateTime& now);

// Whether a cookie set for domain (".youtube.com" or "youtube.com") goes to host.
bool cookieDomainMatches(const QByteArray& domain, const QByteArray& host);

// A request under the modern rules: the method and target, Host, then the header lines in the
// order given, the cookies, and for a body its type and length.
QByteArray buildModernRequest(const QByteArray& method, const HttpAddress& address,
                              const QList<QPair<QByteArray, QByteArray>>& headers,
                              const QByteArray& cookies, const QByteArray& body,
                              const QByteArray& contentType);
