/*
 * Maps how a dig ended to how the history keeps it, and records a running dig page by page through
 * a StoreWriter. Rows and edges reach pending_ through the listener callbacks, and afterPage and
 * ended hand pending_ to the writer through flush. ended then marks the dig finished and, unless
 * that was turned off, waits for the writer to drain. A digId_ of 0 means nothing is stored:
 * begin, carryOn and fault set it, and every callback checks it first. fault clears it and reports
 * the writer's last error once.
 */
#include "history/dig_recorder.h"

#include "discovery/dig_session.h"

StoredEnd storedEndOf(DigEnd how, StoredEnd whenStopped) {
    switch (how) {
        case DigEnd::Finished:
        case DigEnd::MaxRows:
            return StoredEnd::Finished;
        case DigEnd::Stopped:
        case DigEnd::Aborted:
            return whenStopped;
        case DigEnd::Failed:
        case DigEnd::PageFailure:
            return StoredEnd::Failed;
    }
    // Reached only for a DigEnd value outside the listed cases.
    return StoredEnd::Failed;
}

DigRecorder::DigRecorder(StoreWriter* writer, const DigSession& session, StoredEnd whenStopped,
                         Report report)
    : writer_(writer), session_(session), whenStopped_(whenStopped), report_(std::move(report)) {}

// Drops any page left over from an earlier dig. A start title already in meta means flush never
// sends one.
bool DigRecorder::begin(const DigMeta& meta) {
    pending_ = {};
    titled_ = !meta.startTitle.isEmpty();
    digId_ = writer_ ? writer_->beginDig(meta) : 0;
    // With no writer the id stays 0 and nothing is reported; with a writer, an id of 0 is a store
    // fault.
    if (writer_ && !digId_)
        fault();
    return digId_ != 0;
}

void DigRecorder::rowAdded(const DigRow& row, qsizetype, const QByteArray& thumbnail) {
    if (!digId_)
        return;
    pending_.rows.push_back(row);
    // Within one page, the first non-empty thumbnail of a video is kept and later ones for the
    // same id are ignored.
    if (!thumbnail.isEmpty() && !pending_.thumbnails.contains(row.video.id))
        pending_.thumbnails.insert(row.video.id, thumbnail);
}

void DigRecorder::edgeAdded(const DigEdge& edge) {
    if (digId_)
        pending_.edges.push_back(edge);
}

void DigRecorder::afterPage() {
    // A stop asked for during the page may have cut it short.
    flush(!session_.stopping());
}

void DigRecorder::ended(DigEnd how) {
    // The last, possibly partial, page goes without being marked read. If that flush faulted,
    // digId_ is 0 and the dig is not finished in the store.
    flush(false);
    if (!digId_)
        return;
    writer_->finishDig(digId_, storedEndOf(how, whenStopped_), session_.deepestLevel());
    if (waitAtEnd_)
        settle();
}

void DigRecorder::settle() {
    if (digId_ && !writer_->drain())
        fault();
}

void DigRecorder::flush(bool whole) {
    // An empty unmarked flush is skipped. A whole page is handed over even with no rows, so that
    // its page id is still marked read.
    if (!digId_ || (!whole && pending_.rows.empty() && pending_.edges.empty()))
        return;
    // Only a whole page carries the id the store marks as explored. A page cut short goes without
    // one, so a resumed dig reads it again.
    pending_.pageId = whole ? session_.currentPage() : QString();
    pending_.level = session_.deepestLevel();
    // The start title is sent once, with the first page flushed after the session knows it.
    if (!titled_ && !session_.startTitle().isEmpty()) {
        pending_.startTitle = session_.startTitle();
        titled_ = true;
    }
    const std::size_t rows = pending_.rows.size();
    const std::size_t edges = pending_.edges.size();
    writer_->storePage(digId_, std::move(pending_));
    pending_ = {};
    // The next page is likely as long: its lists are allocated once, not grown row by row.
    pending_.rows.reserve(rows);
    pending_.edges.reserve(edges);
    // ok() is checked after the handover; on a failure fault stops all further storing for this
    // dig.
    if (!writer_->ok())
        fault();
}

void DigRecorder::fault() {
    digId_ = 0;
    if (reported_ || !report_)
        return;
    reported_ = true;
    report_(writer_->lastError() + QStringLiteral("; this dig is not kept"));
}
