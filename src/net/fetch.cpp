/*
 * Fetches one body into a fresh scratch file within the size limit for its kind and turns the
 * outcome into a FetchResult. Aborts, failing HTTP statuses and other fetch errors are caught and
 * recorded, and whatever body bytes arrived come back from the file's copy in memory.
 */
#include "net/fetch.h"

#include "base/errors.h"
#include "net/fetch_limits.h"
#include "net/fetch_rules.h"
#include "net/http_client.h"
#include "net/scratch_file.h"

// Pages, and any kind the switch does not return for, get kPageBodyLimit.
qint64 bodyLimit(BodyKind kind) {
    switch (kind) {
        case BodyKind::Thumbnail:
            return kThumbnailBodyLimit;
        case BodyKind::Config:
            return kConfigBodyLimit;
        case BodyKind::Page:
            break;
    }
    return kPageBodyLimit;
}

FetchResult fetchInto(HttpClient& client, const QString& url, BodyKind kind, const QString& folder,
                      const QString& name, const ScratchFile** receiving,
                      const QByteArray* postBody) {
    FetchResult result;
    ScratchFile file(folder, name);
    file.keepCopy();
    const ScratchFile* none = nullptr;
    // With no receiving pointer the reference binds to a local, so the assignments below need no
    // null check.
    const ScratchFile*& watched = receiving ? *receiving : none;
    watched = &file;
    try {
        if (postBody)
            client.Post(url, *postBody, file, bodyLimit(kind));
        else
            client.Get(url, file, bodyLimit(kind));
        // Ok is set only when Post or Get returned without throwing; the status and fetch errors
        // below leave it Failed.
        result.status = FetchStatus::Ok;
    } catch (const FetchAborted& e) {
        result.status = FetchStatus::Aborted;
        result.error = e.message();
    } catch (const HttpStatusError& e) {
        result.error = e.message();
        result.httpStatus = e.status();
        result.retryAfter = e.retryAfter();
        result.errorBody = e.body();
    } catch (const FetchError& e) {
        result.error = e.message();
    }
    // Cleared before the file closes, so the idle hook is no longer pointed at it.
    watched = nullptr;
    file.close();
    // The file holds the same bytes; reading them back would only cost time.
    result.body = file.copy();
    return result;
}
