/*
 * Wraps a DigEngine and acts as its listener, passing each event on to observers in the order they
 * were added. It owns the reader and keeps each video's first downloaded thumbnail, the requested
 * depth and how the last dig ended. run and resume clear the thumbnails and the end before
 * digging. restore sets them directly and tells observers nothing.
 */
#include "discovery/dig_session.h"

#include <QScopedValueRollback>

#include <algorithm>

DigSession::DigSession(std::unique_ptr<PageReader> reader, DigFetcher& fetcher, bool& stop)
    : reader_(std::move(reader)), engine_(*reader_, fetcher, *this, stop) {}

DigSession::~DigSession() = default;

void DigSession::addObserver(DigListener* observer) {
    observers_.push_back(observer);
}

void DigSession::removeObserver(DigListener* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

DigEnd DigSession::run(const QString& startId, int depth, const DigChoices& choices) {
    thumbnails_.clear();
    depth_ = depth;
    end_.reset();
    // running() is true during the dig and goes back afterwards, also when an exception leaves.
    const QScopedValueRollback<bool> running(running_, true);
    return engine_.run(startId, depth, choices);
}

DigEnd DigSession::resume(const DigResumeState& state, const DigChoices& choices) {
    thumbnails_.clear();
    depth_ = state.depth;
    end_.reset();
    const QScopedValueRollback<bool> running(running_, true);
    return engine_.resume(state, choices);
}

void DigSession::restore(const QString& startId, int depth, int deepestLevel,
                         std::vector<DigRow> rows, std::vector<DigEdge> edges,
                         QHash<QString, QByteArray> thumbnails, DigEnd end) {
    thumbnails_ = std::move(thumbnails);
    depth_ = depth;
    // Level 1 is the start page, the least a dig reaches.
    engine_.restore(startId, std::max(1, deepestLevel), std::move(rows), std::move(edges));
    end_ = end;
}

bool DigSession::interrupted() const {
    // This is false before any end; reaching the row limit counts as an ending, not an
    // interruption.
    return end_ && *end_ != DigEnd::Finished && *end_ != DigEnd::MaxRows;
}

void DigSession::startPageLoaded() {
    tell([&](DigListener& o) { o.startPageLoaded(); });
}

void DigSession::levelStarted(int level) {
    tell([&](DigListener& o) { o.levelStarted(level); });
}

void DigSession::rowAdded(const DigRow& row, qsizetype index, const QByteArray& thumbnail) {
    // Empty pictures are not stored, and the first one per video wins.
    if (!thumbnail.isEmpty() && !thumbnails_.contains(row.video.id))
        thumbnails_.insert(row.video.id, thumbnail);
    tell([&](DigListener& o) { o.rowAdded(row, index, thumbnail); });
}

void DigSession::listed(const QString& page, const QString& video, bool duplicate) {
    tell([&](DigListener& o) { o.listed(page, video, duplicate); });
}

void DigSession::edgeAdded(const DigEdge& edge) {
    tell([&](DigListener& o) { o.edgeAdded(edge); });
}

void DigSession::failed(Failure what, const QString& url) {
    tell([&](DigListener& o) { o.failed(what, url); });
}

void DigSession::unreadable(Failure what, const QString& url, const QString& reason) {
    tell([&](DigListener& o) { o.unreadable(what, url, reason); });
}

void DigSession::afterRow() {
    tell([&](DigListener& o) { o.afterRow(); });
}

void DigSession::afterPage() {
    tell([&](DigListener& o) { o.afterPage(); });
}

void DigSession::ended(DigEnd how) {
    // The end is recorded before observers are told, so they already see end() and interrupted()
    // set.
    end_ = how;
    tell([&](DigListener& o) { o.ended(how); });
}
