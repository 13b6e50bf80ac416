#pragma once

#include "discovery/dig_engine.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// How a stored dig ended. Running: still going, or its process died before it could say.
enum class StoredEnd { Running, Finished, Stopped, Interrupted, Failed };

// "running", "finished", "stopped", "interrupted", "failed".
QString storedEndName(StoredEnd end);
std::optional<StoredEnd> storedEndNamed(const QString& name);

// What is known of a dig besides its rows.
struct DigMeta {
    QString startId;
    QString startTitle;  // empty when not known
    QString source;      // the page reader's source name
    int depth = 0;       // as requested
    int deepestLevel = 0;
    QString language;     // optional
    QString region;       // optional
    QDateTime startedAt;  // UTC; beginDig takes the current time when it is not valid
    QDateTime endedAt;    // UTC; not valid while the dig runs
    StoredEnd end = StoredEnd::Running;
};

struct DigSummary {
    qint64 id = 0;
    DigMeta meta;
    qint64 rowCount = 0;
};

// One page the dig has read, with what it added. Rows get the next positions of their dig.
struct StoredPage {
    // The page read (the start video for the start page); empty: rows of a page not read to
    // its end, which is then not counted as read.
    QString pageId;
    int level = 1;
    std::vector<DigRow> rows;
    std::vector<DigEdge> edges;
    QHash<QString, QByteArray> thumbnails;  // by video id
    QString startTitle;                     // when it has become known: the dig's start title
};

struct ExploredPage {
    QString pageId;
    int level = 1;
};

struct StoredDig {
    qint64 id = 0;
    DigMeta meta;
    std::vector<DigRow> rows;  // position = index + 1
    std::vector<DigEdge> edges;
    std::vector<ExploredPage> explored;     // in the order they were read
    QHash<QString, QByteArray> thumbnails;  // of the dig's rows, by video id
};

// What a resumed crawl needs: a StoredDig without the pictures.
using ResumeState = StoredDig;

// A video both digs list (its first row in each).
struct VideoInBoth {
    QString id;
    QString title;
    qint64 positionA = 0;
    qint64 positionB = 0;
    int timesListedA = 0;
    int timesListedB = 0;
};

struct DigComparison {
    std::vector<DigRow> onlyInA;      // in A's order
    std::vector<DigRow> onlyInB;      // in B's order
    std::vector<VideoInBoth> inBoth;  // in A's order
};

// Every dig kept in one SQLite file, page by page: each stored page is one transaction, so a
// crash loses at most the page being stored. Several processes may store into the same file at
// once. When the file cannot be used (locked too long, read-only, disk full, damaged) the store
// says so once in lastError() and goes off: every later call does nothing and fails, and the
// file is left as it is. Use an instance from one thread only.
class DigStore {
  public:
    struct Options {
        int busyTimeoutMs = 5000;  // how long to wait for another process's write
        // The file never grows beyond this many bytes (0: no limit); reaching it is handled
        // like a full disk.
        qint64 maxBytes = 0;
    };

    // $XDG_DATA_HOME/clipvane/digs.sqlite
    static QString defaultPath();

    // Opens or creates the file and brings an older layout up to date. Refuses (nullptr, the
    // reason in error) a file that is not a dig history, is damaged, is from a newer version,
    // or cannot be written.
    static std::unique_ptr<DigStore> open(const QString& path, QString* error);
    static std::unique_ptr<DigStore> open(const QString& path, const Options& options,
                                          QString* error);
    ~DigStore();
    DigStore(const DigStore&) = delete;
    DigStore& operator=(const DigStore&) = delete;

    const QString& path() const { return path_; }
    bool isOff() const { return off_; }
    const QString& lastError() const { return error_; }

    // The new dig's id, or 0.
    qint64 beginDig(const DigMeta& meta);
    bool storePage(qint64 digId, const StoredPage& page);
    // Several pages in one transaction, in order: all of them are stored or none.
    bool storePages(qint64 digId, std::span<const StoredPage> pages);
    // endedAt is now; the deepest level only grows.
    bool finishDig(qint64 digId, StoredEnd end, int deepestLevel);
    // Where the next page of a dig goes. Two stores of one program that take turns storing the
    // same dig hand it on, so that neither has to find it again in the file.
    struct Position {
        qint64 nextRow = 1;
        qint64 nextListing = 1;
        qint64 nextExplored = 1;
    };
    std::optional<Position> position(qint64 digId) const;
    void continueAt(qint64 digId, const Position& at);
    bool deleteDig(qint64 digId);

    // Newest first.
    std::vector<DigSummary> listDigs();
    std::optional<StoredDig> loadDig(qint64 digId);
    std::optional<ResumeState> resumeState(qint64 digId);
    std::optional<DigComparison> compareDigs(qint64 a, qint64 b);

    // The layout version this build writes.
    static constexpr int kSchemaVersion = 4;

  private:
    struct Impl;
    DigStore(QString path, const Options& options);
    bool start(QString* error);
    // Opens the connection and brings the file up to date; busy: refused for another program's
    // lock.
    bool setUp(QString* error, bool* busy);
    std::optional<StoredDig> load(qint64 digId, bool withThumbnails);
    // Goes off with the message of the last database error; false.
    bool fail();

    QString path_;
    Options options_;
    bool off_ = false;
    QString error_;
    std::unique_ptr<Impl> d_;
};
