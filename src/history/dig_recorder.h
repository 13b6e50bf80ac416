#pragma once

#include "discovery/dig_engine.h"
#include "history/dig_store.h"
#include "history/store_writer.h"

#include <functional>

class DigSession;

// How a dig's end is kept. The row limit counts as finished: the dig did all it was asked.
// A stop (or a broken-off fetch) is "stopped" when the user stopped it in the window and
// "interrupted" when a signal ended a crawl; failing pages end as "failed".
StoredEnd storedEndOf(DigEnd how, StoredEnd whenStopped);

// Keeps a dig in the history as it runs: observes its session and hands each page it has read,
// with the rows, edges and thumbnails it added, to the writer, which stores it whole. A page cut
// short by a stop is stored without being marked read, so that a resumed dig reads it again (its
// rows already kept count as listed before). The dig's end waits until everything is stored. A
// fault of the store is reported once, on the dig's thread; the dig goes on without storing.
class DigRecorder : public DigListener {
  public:
    using Report = std::function<void(const QString&)>;

    // writer may be null: nothing is stored.
    DigRecorder(StoreWriter* writer, const DigSession& session, StoredEnd whenStopped,
                Report report);

    // Starts a new dig in the history; false (reported) when it cannot be stored.
    bool begin(const DigMeta& meta);
    // Goes on storing into a dig already kept (a resumed one).
    void carryOn(qint64 digId) { digId_ = digId; }
    // By default the dig's end waits until everything is stored. A caller with work of its own
    // at the end (writing the table) turns that off and calls settle() after it.
    void setWaitAtEnd(bool wait) { waitAtEnd_ = wait; }
    // Waits until everything handed over is stored; a fault is reported.
    void settle();
    // The stored dig's id; 0 while nothing is being stored.
    qint64 digId() const { return digId_; }

    void rowAdded(const DigRow& row, qsizetype index, const QByteArray& thumbnail) override;
    void edgeAdded(const DigEdge& edge) override;
    void afterPage() override;
    void ended(DigEnd how) override;

  private:
    void flush(bool whole);
    void fault();

    StoreWriter* writer_;
    const DigSession& session_;
    StoredEnd whenStopped_;
    Report report_;
    qint64 digId_ = 0;
    bool reported_ = false;
    bool titled_ = false;  // the start title is stored
    bool waitAtEnd_ = true;
    StoredPage pending_;
};
