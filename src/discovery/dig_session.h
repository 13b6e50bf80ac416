#pragma once

#include "discovery/dig_engine.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One dig and everything it found: the rows in the order found, the thumbnails by video, the
// edges, the depth asked for and how the dig ended. The window and the command line each drive
// one; the list, the graph and the history observe it through DigListener, in the order they
// were added, and read the rows from here rather than keeping copies.
class DigSession : private DigListener {
  public:
    DigSession(std::unique_ptr<PageReader> reader, DigFetcher& fetcher, bool& stop);
    ~DigSession() override;
    DigSession(const DigSession&) = delete;
    DigSession& operator=(const DigSession&) = delete;

    void addObserver(DigListener* observer);
    void removeObserver(DigListener* observer);

    DigEnd run(const QString& startId, int depth, const DigChoices& choices = {});
    // Goes on with an interrupted dig (see DigEngine::resume); observers are told only of what
    // is found from here on.
    DigEnd resume(const DigResumeState& state, const DigChoices& choices = {});
    // Fills the session with a dig kept from before, without digging: it then reads like one
    // that has just ended that way. Observers are not told of its rows.
    void restore(const QString& startId, int depth, int deepestLevel, std::vector<DigRow> rows,
                 std::vector<DigEdge> edges, QHash<QString, QByteArray> thumbnails, DigEnd end);
    // Explores one more page within the running (or last) dig, at its current level.
    void explorePage(const QString& pageId) { engine_.explorePage(pageId); }

    const QString& startId() const { return engine_.startId(); }
    int requestedDepth() const { return depth_; }
    // The deepest level the dig went into (1: the start page only).
    int deepestLevel() const { return engine_.level(); }
    const std::vector<DigRow>& rows() const { return engine_.rows(); }
    const std::vector<DigEdge>& edges() const { return engine_.edges(); }
    // The first row of an identifier, or nullptr.
    const DigRow* find(const QString& id) const { return engine_.find(id); }
    // The downloaded thumbnail of a listed video; empty without one.
    QByteArray thumbnail(const QString& id) const { return thumbnails_.value(id); }
    bool running() const { return running_; }
    // How the dig ended; nothing before it has.
    std::optional<DigEnd> end() const { return end_; }
    // Cut short: stopped, broken off or failed (the row limit is an end of its own).
    bool interrupted() const;
    int failedPages() const { return engine_.failedPages(); }
    // The page being read; whether a stop has been asked for.
    const QString& currentPage() const { return engine_.currentPage(); }
    const QString& startTitle() const { return engine_.startTitle(); }
    bool stopping() const { return engine_.stopping(); }
    const PageReader& reader() const { return *reader_; }

  private:
    void startPageLoaded() override;
    void levelStarted(int level) override;
    void rowAdded(const DigRow& row, qsizetype index, const QByteArray& thumbnail) override;
    void listed(const QString& page, const QString& video, bool duplicate) override;
    void edgeAdded(const DigEdge& edge) override;
    void failed(Failure what, const QString& url) override;
    void unreadable(Failure what, const QString& url, const QString& reason) override;
    void afterRow() override;
    void afterPage() override;
    void ended(DigEnd how) override;
    // By index: an observer may add another while it is told.
    template <typename Call>
    void tell(const Call& call) {
        for (std::size_t i = 0; i < observers_.size(); ++i)
            call(*observers_[i]);
    }

    std::unique_ptr<PageReader> reader_;
    DigEngine engine_;
    std::vector<DigListener*> observers_;
    QHash<QString, QByteArray> thumbnails_;
    int depth_ = 0;
    bool running_ = false;
    std::optional<DigEnd> end_;
};
