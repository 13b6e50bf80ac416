#pragma once

#include "base/errors.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <chrono>
#include <optional>

// Which conduct a client follows on the wire.
//  Classic: the build's own site: plain HTTP only, one fixed GET request, no compression, no
//           redirect, a short body kept as it arrived.
//  Modern:  today's video sites and their front-ends: HTTPS (and HTTP), GET and POST with the
//           headers of a current browser, gzip/deflate bodies, redirects within the same site,
//           error replies handed to the caller, a short body a failure.
enum class FetchRules { Classic, Modern };

// A final reply whose status is not a success. Under the modern rules it carries what the
// caller needs to react: the status, the header lines, the Retry-After delay of a 429 or 503,
// and the start of the body (an instance's JSON error).
class HttpStatusError : public FetchError {
  public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpStatusError(QString message, int status, Headers headers, QByteArray body,
                    std::optional<std::chrono::seconds> retryAfter)
        : FetchError(std::move(message)),
          status_(status),
          headers_(std::move(headers)),
          body_(std::move(body)),
          retryAfter_(retryAfter) {}

    int status() const { return status_; }
    const Headers& headers() const { return headers_; }
    // Value of the first header of that name (letter case ignored); empty when absent.
    QByteArray header(const QByteArray& name) const {
        for (const auto& h : headers_) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
    const QByteArray& body() const { return body_; }
    // How long the server asks to be left alone, from now; none when it did not say.
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

  private:
    int status_;
    Headers headers_;
    QByteArray body_;
    std::optional<std::chrono::seconds> retryAfter_;
};
