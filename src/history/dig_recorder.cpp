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
    return StoredEnd::Failed;
}

DigRecorder::DigRecorder(DigStore* store, const DigSession& session, StoredEnd whenStopped,
                         Report report)
    : store_(store), session_(session), whenStopped_(whenStopped), report_(std::move(report)) {}

bool DigRecorder::begin(const DigMeta& meta) {
    pending_ = {};
    digId_ = store_ ? store_->beginDig(meta) : 0;
    if (store_ && !digId_)
        fault();
    return digId_ != 0;
}

void DigRecorder::rowAdded(const DigRow& row, qsizetype, const QByteArray& thumbnail) {
    if (!digId_)
        return;
    pending_.rows.push_back(row);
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
    flush(false);
    if (digId_ &&
        !store_->finishDig(digId_, storedEndOf(how, whenStopped_), session_.deepestLevel()))
        fault();
}

void DigRecorder::flush(bool whole) {
    if (!digId_ || (!whole && pending_.rows.empty() && pending_.edges.empty()))
        return;
    pending_.pageId = whole ? session_.currentPage() : QString();
    pending_.level = session_.deepestLevel();
    const bool stored = store_->storePage(digId_, pending_);
    pending_.rows.clear();
    pending_.edges.clear();
    pending_.thumbnails.clear();
    if (!stored)
        fault();
}

void DigRecorder::fault() {
    digId_ = 0;
    if (reported_ || !report_)
        return;
    reported_ = true;
    report_(store_->lastError() + QStringLiteral("; this dig is not kept"));
}
