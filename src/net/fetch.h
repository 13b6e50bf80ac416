#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

class HttpClient;
class ScratchFile;

// What a fetch brings, and so how much of it may come.
enum class BodyKind { Page, Thumbnail, Config };
qint64 bodyLimit(BodyKind kind);

enum class FetchStatus { Ok, Failed, Aborted };

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    // What the scratch file holds afterwards: the whole body when Ok, whatever arrived otherwise.
    QByteArray body;
    QString error;  // why it failed
    // A reply whose status was not a success (modern rules): its status, the delay it asked
    // for, and the start of its body.
    int httpStatus = 0;
    std::optional<std::chrono::seconds> retryAfter;
    QByteArray errorBody;
};

// The one way a body is fetched: the scratch file folder + name is made anew, the body goes into
// it within the kind's limit, and the caller gets the bytes from the file's copy in memory.
// Throws AppError when the scratch file cannot be made; every fetch outcome is in the result.
// While the body comes in, *receiving (when given) points at the file, for the client's idle
// hook to see how much has arrived.
// With postBody the request is a POST of it (modern rules only).
FetchResult fetchInto(HttpClient& client, const QString& url, BodyKind kind, const QString& folder,
                      const QString& name, const ScratchFile** receiving = nullptr,
                      const QByteArray* postBody = nullptr);
