/*
 * Crawls related videos level by level: run resets the state and dig reads the start page, then
 * digLevels explores each level's pages (the rows of earlier levels, newest first) through
 * explore. Along the way, addFromPage turns listed videos into rows and noteListing turns them
 * into edges. rows_, index_, edges_, pairs_ and timesListed_ grow together, and restore rebuilds
 * them. The caller's stop flag is read between pages and rows. The engine sets it when a fetch
 * after the start page's own is aborted or when a page failure stops the dig.
 */
#include "discovery/dig_engine.h"

#include "base/errors.h"

DigEngine::DigEngine(PageReader& reader, DigFetcher& fetcher, DigListener& listener, bool& stop)
    : reader_(reader), fetcher_(fetcher), listener_(listener), stop_(stop) {}

const DigRow* DigEngine::find(const QString& id) const {
    const auto it = index_.constFind(id);
    // index_ holds the first row of an identifier, so a start page's repeated video finds its
    // first row.
    return it == index_.constEnd() ? nullptr : &rows_[std::size_t(*it)];
}

void DigEngine::reset(const QString& startId) {
    // choices_ is left alone here: callers set it before calling reset.
    start_ = startId;
    startTitle_.clear();
    page_.clear();
    rows_.clear();
    index_.clear();
    edges_.clear();
    pairs_.clear();
    timesListed_.clear();
    level_ = 1;
    failedPages_ = 0;
    reachedMax_ = false;
    finished_ = false;
    pageFailureStopped_ = false;
}

DigEnd DigEngine::run(const QString& startId, int depth, const DigChoices& choices) {
    choices_ = choices;
    reset(startId);
    const DigEnd how = dig(startId, depth);
    listener_.ended(how);
    return how;
}

void DigEngine::restore(const QString& startId, int level, std::vector<DigRow> rows,
                        std::vector<DigEdge> edges) {
    reset(startId);
    level_ = level;
    rows_ = std::move(rows);
    // Kept digs do not keep the thumbnails' addresses: the reader says them again.
    for (DigRow& row : rows_)
        if (row.thumbnail.isEmpty())
            row.thumbnail = reader_.thumbnailAddress(row.video);
    // Only the first row of each identifier is indexed, as addFromPage does with duplicates.
    for (qsizetype i = 0; i < qsizetype(rows_.size()); ++i)
        if (!index_.contains(rows_[std::size_t(i)].video.id))
            index_.insert(rows_[std::size_t(i)].video.id, i);
    edges_ = std::move(edges);
    // Edges are distinct pairs, so one count per edge gives the number of distinct pages that
    // listed a video.
    for (const DigEdge& e : edges_) {
        pairs_.insert({e.source, e.target});
        ++timesListed_[e.target];
    }
}

DigEnd DigEngine::resume(const DigResumeState& state, const DigChoices& choices) {
    // Level 1 is the start page, which only run reads.
    if (state.level < 2)
        throw AppError(QStringLiteral("a dig can only be resumed after its start page"));
    choices_ = choices;
    restore(state.startId, state.level, state.rows, state.edges);
    // before counts the rows of earlier levels, which are this level's pages, read from
    // rows_[before-1] down. Example: before 5 with two pages read must match rows 4 and 3, and
    // digLevels goes on with rows 2, 1 and 0.
    qsizetype before = 0;
    for (const DigRow& row : rows_)
        before += row.level < state.level ? 1 : 0;
    const qsizetype skip = state.explored.size();
    bool fits = skip <= before;
    for (qsizetype j = 0; fits && j < skip; ++j)
        fits = rows_[std::size_t(before - 1 - j)].video.id == state.explored[j];
    if (!fits)
        throw AppError(QStringLiteral("the pages read do not match the rows of the dig"));
    const DigEnd how = digLevels(state.level, skip, state.depth);
    listener_.ended(how);
    return how;
}

DigEnd DigEngine::dig(const QString& startId, int depth) {
    page_ = startId;
    const QString address = reader_.pageAddress(startId);
    QByteArray page;
    switch (fetcher_.fetchPage(address, page)) {
        case DigFetcher::Outcome::Ok:
            break;
        case DigFetcher::Outcome::Failed:
            listener_.failed(DigListener::Failure::StartPage, address);
            return DigEnd::Failed;
        case DigFetcher::Outcome::Aborted:
            return DigEnd::Aborted;
    }
    listener_.startPageLoaded();
    PageReading reading = reader_.read(page);
    // The title comes from the first reading, before a follow-up reply replaces it.
    startTitle_ = reading.title;
    switch (followUp(reading, DigListener::Failure::StartPage)) {
        case DigFetcher::Outcome::Ok:
            break;
        case DigFetcher::Outcome::Failed:
            return DigEnd::Failed;
        case DigFetcher::Outcome::Aborted:
            return DigEnd::Aborted;
    }
    // followUp passes a reading with a problem through untouched, so this catches a problem of
    // either the page or its follow-up reply.
    if (!reading.problem.isEmpty()) {
        listener_.unreadable(DigListener::Failure::StartPage, address, reading.problem);
        return DigEnd::Failed;
    }
    if (addFromPage(startId, std::move(reading.videos), 1, true) == Step::End)
        return ending_;
    listener_.afterPage();
    return digLevels(2, 0, depth);
}

// skip: pages of the first level already read before.
DigEnd DigEngine::digLevels(int firstLevel, qsizetype skip, int depth) {
    for (int level = firstLevel; level <= depth; ++level) {
        level_ = level;
        listener_.levelStarted(level);
        // Rows added during the level lie beyond the ones taken here: the next level explores them.
        // A resumed level may already hold rows of its own at the end.
        qsizetype n = 0;
        // Rows are appended level by level, so the rows of earlier levels form a prefix. Example:
        // levels 1,1,1,2,2 at level 3 give n = 5, read from row 4 down to row 0.
        for (const DigRow& row : rows_)
            n += row.level < level ? 1 : 0;
        if (level == firstLevel)
            n -= skip;
        QStringList pages;
        pages.reserve(n);
        for (qsizetype i = n - 1; i >= 0; --i)
            pages << reader_.pageAddress(rows_[std::size_t(i)].video.id);
        // The hint is given in the same newest-first order as the loop below.
        fetcher_.expect(pages, {});
        for (qsizetype i = n - 1; i >= 0; --i) {
            // Taken by value: adding rows may move the vector.
            const QString id = rows_[std::size_t(i)].video.id;
            if (explore(id, level) == Step::End)
                return ending_;
        }
        // A stop, whether asked for or set by pageFailed, lets the level run out without downloads
        // and ends the dig here; it ends as PageFailure in the latter case.
        if (stop_)
            return pageFailureStopped_ ? DigEnd::PageFailure : DigEnd::Stopped;
    }
    finished_ = true;
    return DigEnd::Finished;
}

DigFetcher::Outcome DigEngine::followUp(PageReading& reading, DigListener::Failure what) {
    // Nothing is fetched when the page already has a problem or asks for nothing further.
    if (!reading.problem.isEmpty() || !reading.followUp)
        return DigFetcher::Outcome::Ok;
    const PageReading::FollowUp request = std::move(*reading.followUp);
    QByteArray reply;
    const DigFetcher::Outcome outcome = fetcher_.fetchFollowUp(request.url, request.body, reply);
    if (outcome == DigFetcher::Outcome::Ok) {
        // The reply's reading replaces the page's, and its own follow-up is dropped, so a page
        // gets at most one further request.
        reading = reader_.readFollowUp(reply);
        reading.followUp.reset();
    } else if (outcome == DigFetcher::Outcome::Failed) {
        listener_.failed(what, request.url);
    }
    return outcome;
}

DigEngine::Step DigEngine::pageFailed() {
    // Either stops the dig after this level, marked as a page failure, or counts the page and goes
    // on; both paths return Go and tell afterPage.
    if (choices_.pageFailureStopsDig) {
        stop_ = true;
        pageFailureStopped_ = true;
    } else {
        ++failedPages_;
    }
    listener_.afterPage();
    return Step::Go;
}

DigEngine::Step DigEngine::explore(const QString& pageId, int level) {
    // Once a stop is asked for, the rest of the level passes without a download.
    if (stop_)
        return Step::Go;
    page_ = pageId;
    const QString address = reader_.pageAddress(pageId);
    QByteArray page;
    switch (fetcher_.fetchPage(address, page)) {
        case DigFetcher::Outcome::Ok:
            break;
        case DigFetcher::Outcome::Failed:
            listener_.failed(DigListener::Failure::Page, address);
            return pageFailed();
        // An aborted fetch sets the stop flag and ends the dig at once, unlike a failure.
        case DigFetcher::Outcome::Aborted:
            stop_ = true;
            ending_ = DigEnd::Aborted;
            return Step::End;
    }
    PageReading reading = reader_.read(page);
    switch (followUp(reading, DigListener::Failure::Page)) {
        case DigFetcher::Outcome::Ok:
            break;
        case DigFetcher::Outcome::Failed:
            return pageFailed();
        case DigFetcher::Outcome::Aborted:
            stop_ = true;
            ending_ = DigEnd::Aborted;
            return Step::End;
    }
    if (!reading.problem.isEmpty()) {
        listener_.unreadable(DigListener::Failure::Page, address, reading.problem);
        return pageFailed();
    }
    const Step step = addFromPage(pageId, std::move(reading.videos), level, false);
    if (step == Step::Go)
        listener_.afterPage();
    return step;
}

void DigEngine::noteListing(const QString& pageId, const QString& videoId) {
    // Only the first (page, video) pair counts. Example: a page listing X twice adds one edge and
    // raises X's count once.
    if (pairs_.contains({pageId, videoId}))
        return;
    pairs_.insert({pageId, videoId});
    edges_.push_back({pageId, videoId});
    ++timesListed_[videoId];
    const auto it = index_.constFind(videoId);
    // Only the video's first row is updated; a row not yet made reads the count from timesListed_
    // when it is built.
    if (it != index_.constEnd())
        ++rows_[std::size_t(*it)].timesListed;
    listener_.edgeAdded(edges_.back());
}

// Goes through the related videos of one page. End: the dig is over (a stop after a row of the
// start page, a failure that ends it, an aborted fetch, the row limit); ending_ says which.
DigEngine::Step DigEngine::addFromPage(const QString& pageId, std::vector<RelatedVideo> videos,
                                       int level, bool startPage) {
    // Only the start page, when it keeps duplicates, lets an already listed video become another
    // row.
    const bool skipListed = !(startPage && choices_.startPageKeepsDuplicates);
    if (choices_.fetchThumbnails) {
        QStringList thumbnails;
        QSet<QString> coming;
        for (const RelatedVideo& video : videos) {
            // The hint mirrors which videos would become rows; coming keeps a new identifier
            // listed twice from being hinted twice.
            if (skipListed && (index_.contains(video.id) || coming.contains(video.id)))
                continue;
            coming.insert(video.id);
            thumbnails << reader_.thumbnailAddress(video);
        }
        fetcher_.expect({}, thumbnails);
    }

    for (RelatedVideo& video : videos) {
        // This is read before the video's row exists. On a start page that keeps duplicates, a
        // second occurrence is a duplicate yet still becomes a row.
        const bool duplicate = index_.contains(video.id);
        listener_.listed(pageId, video.id, duplicate);
        // The row made below reads timesListed_ after this call, so its count already includes
        // this page.
        noteListing(pageId, video.id);
        if (duplicate && skipListed)
            continue;
        // Only videos that would become rows meet the limit, and only after their listing is
        // noted; for example, maxRows 3 ends the dig at the fourth new video.
        if (choices_.maxRows >= 0 && qsizetype(rows_.size()) >= choices_.maxRows) {
            reachedMax_ = true;
            ending_ = DigEnd::MaxRows;
            return Step::End;
        }
        QByteArray thumbnail;
        QString address = reader_.thumbnailAddress(video);
        if (choices_.fetchThumbnails) {
            switch (fetcher_.fetchThumbnail(address, thumbnail)) {
                case DigFetcher::Outcome::Ok:
                    break;
                case DigFetcher::Outcome::Failed:
                    if (startPage && choices_.startThumbnailFailureEndsDig) {
                        listener_.failed(DigListener::Failure::StartThumbnail, address);
                        ending_ = DigEnd::Failed;
                        return Step::End;
                    }
                    // Elsewhere, a failed thumbnail drops the video without a row and without
                    // telling the listener; its edge stays.
                    continue;
                case DigFetcher::Outcome::Aborted:
                    stop_ = true;
                    ending_ = DigEnd::Aborted;
                    return Step::End;
            }
        }
        DigRow row;
        row.level = level;
        row.foundVia = pageId;
        row.timesListed = timesListed_.value(video.id);
        row.thumbnail = std::move(address);
        row.video = std::move(video);
        const qsizetype at = qsizetype(rows_.size());
        if (!duplicate)
            index_.insert(row.video.id, at);
        rows_.push_back(std::move(row));
        listener_.rowAdded(rows_.back(), at, thumbnail);
        listener_.afterRow();
        // A stop during the start page ends the dig as Stopped right away. On a later page, Go
        // skips the rest of that page, and digLevels reports the stop after the level.
        if (stop_ && startPage) {
            ending_ = DigEnd::Stopped;
            return Step::End;
        }
        if (stop_)
            return Step::Go;
    }
    return Step::Go;
}
