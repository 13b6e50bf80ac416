#pragma once

#include "history/dig_store.h"

#include <QString>

#include <memory>

// Stores a running dig on a thread of its own, through its own connection to the history, so
// that the dig never waits for the disk. Pages are stored in the order given and each
// transaction holds whole pages: one page when the writer keeps up, every page waiting (up to a
// bound) when it has fallen behind, which spares the commits that would make it fall further.
// The writer's thread takes only processor time that nothing else wants; so that it cannot keep
// the dig waiting on a machine that other programs keep busy, the thread that opened the writer,
// whenever it has to wait for it (a new dig, a full queue, drain), stores the waiting pages
// itself, through a second connection. A fault of the store turns the writer off, as it does
// the store: later pages are dropped and ok() turns false. Opened, used and destroyed on one
// thread.
class StoreWriter {
  public:
    // Opens the history at path on the writer's thread; nullptr (the reason in error) when the
    // store refuses it.
    static std::unique_ptr<StoreWriter> open(const QString& path, const DigStore::Options& options,
                                             QString* error);
    // Stores what is still queued first.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // The new dig's id, or 0 (waits for the writer).
    qint64 beginDig(const DigMeta& meta);
    void storePage(qint64 digId, StoredPage page);
    void finishDig(qint64 digId, StoredEnd end, int deepestLevel);
    // Waits until everything queued is stored; false when the store has gone off.
    bool drain();

    // False once the store has gone off; from any thread.
    bool ok() const;
    // Why the store went off.
    QString lastError() const;
    // Transactions committed so far.
    qint64 commits() const;

  private:
    struct State;
    explicit StoreWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};
