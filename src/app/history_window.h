#pragma once

#include "gui/result_model.h"
#include "history/dig_recorder.h"
#include "history/dig_store.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DigMarks;
class DigSession;
class PageReader;
class Platform;
class QLabel;
class QPushButton;
class QTreeWidget;

// Keeps the window's digs in the history. The history is opened at the first dig; when it cannot
// be used, the window is told once (message()) and digs go on unkept.
class WindowDigKeeper {
  public:
    // path: the history file; told: called when message() first becomes non-empty.
    WindowDigKeeper(QString path, std::function<void()> told);
    ~WindowDigKeeper();

    // Starts keeping the dig about to run in session.
    void record(DigSession& session, const QString& startId, int depth);
    // Stops keeping the dig on show, before its session goes.
    void leave();
    // The dig being kept, or 0.
    qint64 digId() const { return recorder_ ? recorder_->digId() : 0; }
    // Why digs are not kept; empty while they are.
    const QString& message() const { return message_; }

  private:
    void report(const QString& text);

    QString path_;
    std::function<void()> told_;
    std::unique_ptr<StoreWriter> writer_;
    bool opened_ = false;
    std::unique_ptr<DigRecorder> recorder_;
    DigSession* session_ = nullptr;
    QString message_;
};

// The kept digs, newest first, to open one (or compare the list with it) and to delete some.
// When the history cannot be read it says why in place of the list, and touches nothing.
class DigHistoryDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Purpose { Open, Compare };

    DigHistoryDialog(const QString& path, Purpose purpose, Platform& platform,
                     QWidget* parent = nullptr, const DigStore::Options& options = {});
    ~DigHistoryDialog() override;

    // Selects a listed dig; false when it is not listed.
    bool select(qint64 id);
    // Selects the newest dig of startId other than shownId, else the newest other than it.
    void selectEarlierOf(const QString& startId, qint64 shownId);
    // Loads the selected dig and closes with it as chosen(); a dig that cannot be loaded is
    // said in the dialog, which stays.
    void openSelected();
    // Deletes the selected dig once the user confirms.
    void deleteSelected();

    const std::optional<StoredDig>& chosen() const { return chosen_; }
    // Why the history cannot be used; empty while it can.
    const QString& problem() const { return problem_; }
    std::vector<qint64> listedIds() const;
    QTreeWidget* list() const { return list_; }
    QLabel* note() const { return note_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* deleteButton() const { return delete_; }

  private:
    void fill();
    void say(const QString& text, bool isProblem);
    qint64 selectedId() const;

    Platform& platform_;
    std::unique_ptr<DigStore> store_;
    std::vector<DigSummary> digs_;
    std::optional<StoredDig> chosen_;
    QString problem_;
    QTreeWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* delete_ = nullptr;
};

// A session that shows a kept dig as it was found; it fetches nothing.
std::unique_ptr<DigSession> storedDigSession(const StoredDig& dig,
                                             std::unique_ptr<PageReader> reader, bool& stop);

// How the list marks the rows of a comparison: new ones coloured, every one with its tooltip.
std::vector<ResultModel::RowMark> listMarks(const DigMarks& marks, std::size_t rows);

// The videos of the earlier dig that the compared one lacks, beside the list.
class GoneVideosWindow : public QDialog {
    Q_OBJECT
  public:
    explicit GoneVideosWindow(QWidget* parent = nullptr);
    void showGone(const DigMarks& marks);
    QTreeWidget* list() const { return list_; }

  private:
    QLabel* caption_ = nullptr;
    QTreeWidget* list_ = nullptr;
};
