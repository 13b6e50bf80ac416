#pragma once

#include "discovery/page_reader.h"
#include "net/fetch.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// One listed video as the dig keeps it.
struct DigRow {
    RelatedVideo video;
    int level = 1;        // 1: listed by the start page, 2: added by the first level, ...
    QString foundVia;     // identifier of the page that first listed it
    int timesListed = 0;  // distinct explored pages (the start page included) that listed it
    QString thumbnail;    // the thumbnail's address, as the reader gives it
};

// A page listed a video: one edge of the related-videos graph.
struct DigEdge {
    QString source;  // identifier of the explored page
    QString target;  // identifier of the listed video
};

// Where the two ways of digging differ. The window keeps the defaults; a crawl from the command
// line goes on past pages and thumbnails it cannot get.
struct DigChoices {
    // The start page lists a video as often as it occurs; explored pages add only new ones.
    bool startPageKeepsDuplicates = true;
    // A thumbnail that cannot be had on the start page ends the dig (true) or skips that video.
    bool startThumbnailFailureEndsDig = true;
    // A page that cannot be had during a level stops the dig after that level (true), or is
    // skipped and counted.
    bool pageFailureStopsDig = true;
    // Without thumbnails every listed video becomes a row at once.
    bool fetchThumbnails = true;
    // No rows are added beyond this many; reaching it ends the dig. Negative: no limit.
    qsizetype maxRows = -1;
};

// Why a dig ended.
enum class DigEnd {
    Finished,     // every level was explored
    Stopped,      // the user (or an interrupt) stopped it; rows so far kept
    Aborted,      // a fetch was broken off by the user
    Failed,       // the start page (or a start thumbnail) could not be had
    PageFailure,  // a page failed during a level and ended the dig after it
    MaxRows,      // the row limit was reached
};

// Where an interrupted dig stands, to go on from there: everything it found so far, the level it
// was exploring and the pages of that level already read, in the order they were read (the
// pages of level L are the rows of the levels before L, newest first).
struct DigResumeState {
    QString startId;
    int depth = 0;
    std::vector<DigRow> rows;
    std::vector<DigEdge> edges;
    int level = 2;
    QStringList explored;
};

// How the dig downloads. Ok fills body; Aborted means the user broke the fetch off.
class DigFetcher {
  public:
    using Outcome = FetchStatus;
    virtual ~DigFetcher() = default;
    virtual Outcome fetchPage(const QString& url, QByteArray& body) = 0;
    virtual Outcome fetchThumbnail(const QString& url, QByteArray& body) = 0;
    // The one further request a page may need (a POST of postBody). Fetchers that cannot send
    // one fail it.
    virtual Outcome fetchFollowUp(const QString& url, const QByteArray& postBody,
                                  QByteArray& body) {
        Q_UNUSED(url);
        Q_UNUSED(postBody);
        Q_UNUSED(body);
        return Outcome::Failed;
    }
    // The addresses the dig will ask for next, in order (pages of a level, thumbnails of a
    // page). A fetcher may start on them early; the default ignores the hint.
    virtual void expect(const QStringList& pages, const QStringList& thumbnails) {
        Q_UNUSED(pages);
        Q_UNUSED(thumbnails);
    }
};

// What the dig tells its caller as it goes.
class DigListener {
  public:
    enum class Failure { StartPage, StartThumbnail, Page };
    virtual ~DigListener() = default;
    // The start page is in, before its first match is looked at.
    virtual void startPageLoaded() {}
    // A level (2, 3, ...) begins.
    virtual void levelStarted(int level) { Q_UNUSED(level); }
    // A row was added at index; thumbnail holds the downloaded picture (empty without them).
    virtual void rowAdded(const DigRow& row, qsizetype index, const QByteArray& thumbnail) = 0;
    // An explored page listed a video, whether or not it became a row.
    virtual void listed(const QString& page, const QString& video, bool duplicate) {
        Q_UNUSED(page);
        Q_UNUSED(video);
        Q_UNUSED(duplicate);
    }
    // A (page, video) pair seen for the first time: a new edge of the graph.
    virtual void edgeAdded(const DigEdge& edge) { Q_UNUSED(edge); }
    virtual void failed(Failure what, const QString& url) {
        Q_UNUSED(what);
        Q_UNUSED(url);
    }
    // The page came but is not one the reader can read (reason in its words). Told as a failure
    // to fetch it unless overridden.
    virtual void unreadable(Failure what, const QString& url, const QString& reason) {
        Q_UNUSED(reason);
        failed(what, url);
    }
    // After every added row: the place where the caller lets its user act.
    virtual void afterRow() {}
    // After every explored page, whether or not it added a row.
    virtual void afterPage() {}
    // The dig is over.
    virtual void ended(DigEnd how) { Q_UNUSED(how); }
};

// Runs a whole dig: the start page, then level by level every listed row from the newest to the
// oldest. Knows nothing of windows nor of the site: the reader says where pages and thumbnails
// are and what a page lists. The caller's stop flag is read between steps and set when a failure
// ends the dig after its level.
class DigEngine {
  public:
    DigEngine(PageReader& reader, DigFetcher& fetcher, DigListener& listener, bool& stop);

    // Errors of the reader or of the caller's listener leave as exceptions.
    DigEnd run(const QString& startId, int depth, const DigChoices& choices = {});

    // Goes on with an interrupted dig: takes over its rows and edges, then reads the rest of its
    // level and the levels after it, fetching no page it read before. A state that does not fit
    // together (pages read that are not the level's next ones) throws AppError.
    DigEnd resume(const DigResumeState& state, const DigChoices& choices = {});
    // Takes over the rows and edges of a dig that is not run again (one kept from before); rows
    // without a thumbnail address get the reader's.
    void restore(const QString& startId, int level, std::vector<DigRow> rows,
                 std::vector<DigEdge> edges);

    // Explores one more page within the running (or last) dig, at its current level.
    void explorePage(const QString& pageId) { explore(pageId, level_); }
    // The page being read (the start video while its page is); empty before the first.
    const QString& currentPage() const { return page_; }
    bool stopping() const { return stop_; }

    const QString& startId() const { return start_; }
    // The start video's title as its page gives it; empty until the page is read, or when the
    // page gives none.
    const QString& startTitle() const { return startTitle_; }
    // The level being explored: 1 while the start page is read.
    int level() const { return level_; }
    const std::vector<DigRow>& rows() const { return rows_; }
    // Each (page, video) pair once, in the order first seen.
    const std::vector<DigEdge>& edges() const { return edges_; }
    // The row of an identifier, or nullptr.
    const DigRow* find(const QString& id) const;
    // Pages that could not be had and were skipped (only when failures do not stop the dig).
    int failedPages() const { return failedPages_; }
    bool reachedMaxRows() const { return reachedMax_; }
    bool finished() const { return finished_; }
    const PageReader& reader() const { return reader_; }

  private:
    enum class Step { Go, End };
    void reset(const QString& startId);
    DigEnd dig(const QString& startId, int depth);
    DigEnd digLevels(int firstLevel, qsizetype skip, int depth);
    Step explore(const QString& pageId, int level);
    Step pageFailed();
    // Makes the follow-up request a reading asks for and reads its reply in its place; a
    // failure is told with the follow-up's address.
    DigFetcher::Outcome followUp(PageReading& reading, DigListener::Failure what);
    Step addFromPage(const QString& pageId, std::vector<RelatedVideo> videos, int level,
                     bool startPage);
    void noteListing(const QString& pageId, const QString& videoId);

    PageReader& reader_;
    DigFetcher& fetcher_;
    DigListener& listener_;
    bool& stop_;
    DigChoices choices_;
    QString start_;
    QString startTitle_;
    QString page_;
    std::vector<DigRow> rows_;
    QHash<QString, qsizetype> index_;  // identifier -> first row holding it
    std::vector<DigEdge> edges_;
    QSet<QPair<QString, QString>> pairs_;  // (page, video) pairs seen
    QHash<QString, int> timesListed_;      // video -> distinct pages that listed it
    int level_ = 1;
    int failedPages_ = 0;
    bool reachedMax_ = false;
    bool finished_ = false;
    bool pageFailureStopped_ = false;
    DigEnd ending_ = DigEnd::Finished;  // how the step that said End ended it
};
