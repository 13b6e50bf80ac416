/*
 * Keeps a window's digs in the history file, lists the kept digs so that one can be opened,
 * compared with or deleted, and shows what a comparison found. WindowDigKeeper opens its
 * StoreWriter on the first record() and attaches a new DigRecorder to each session as an observer,
 * detaching it before the session changes or the keeper goes. DigHistoryDialog opens the store,
 * lists its summaries and loads the selected dig in full as chosen(); a store failure puts the
 * reason in place of the list and disables both buttons. storedDigSession, listMarks and
 * GoneVideosWindow turn a loaded dig, or the marks of a comparison, into a session, row marks and
 * a list of gone videos.
 */
#include "app/history_window.h"

#include "app/platform.h"
#include "discovery/dig_session.h"
#include "history/dig_marks.h"
#include "history/stored_digs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

WindowDigKeeper::WindowDigKeeper(QString path, std::function<void()> told)
    : path_(std::move(path)), told_(std::move(told)) {}

WindowDigKeeper::~WindowDigKeeper() {
    // The session holds the recorder as an observer, so it is detached here before the recorder is
    // destroyed with the keeper.
    if (session_ && recorder_)
        session_->removeObserver(recorder_.get());
}

void WindowDigKeeper::record(DigSession& session, const QString& startId, int depth) {
    // The store is tried only once. On failure the error is reported, writer_ stays null and later
    // recorders are handed that null writer.
    if (!opened_) {
        opened_ = true;
        QString error;
        writer_ = StoreWriter::open(path_, {}, &error);
        if (!writer_)
            report(error + QStringLiteral("; digs are not kept"));
    }
    // Replacing recorder_ below destroys the old recorder, so the old session must stop reaching
    // it first.
    if (session_ && recorder_)
        session_->removeObserver(recorder_.get());
    session_ = &session;
    // The recorder's own problems go through report(), so they are announced at most once, like
    // the store's.
    recorder_ = std::make_unique<DigRecorder>(writer_.get(), session, StoredEnd::Stopped,
                                              [this](const QString& text) { report(text); });
    session.addObserver(recorder_.get());
    DigMeta meta;
    meta.startId = startId;
    meta.source = session.reader().sourceName();
    meta.depth = depth;
    recorder_->begin(meta);
}

void WindowDigKeeper::report(const QString& text) {
    // Only the first problem is kept and announced. Later ones are dropped, so told_ runs at most
    // once.
    if (!message_.isEmpty())
        return;
    message_ = text;
    if (told_)
        told_();
}

void WindowDigKeeper::leave() {
    if (session_ && recorder_)
        session_->removeObserver(recorder_.get());
    // recorder_ is kept, so digId() still names the dig that was kept until the next record().
    session_ = nullptr;
}

// ---- the history dialog ----

namespace {

// Role under which column 0 keeps a row's id: a dig id here, a video id in GoneVideosWindow.
constexpr int kIdRole = Qt::UserRole + 1;

}  // namespace

DigHistoryDialog::DigHistoryDialog(const QString& path, Purpose purpose, Platform& platform,
                                   QWidget* parent, const DigStore::Options& options)
    : QDialog(parent), platform_(platform) {
    setObjectName(QStringLiteral("DigHistoryDialog"));
    setWindowTitle(purpose == Purpose::Open ? QStringLiteral("Open Dig")
                                            : QStringLiteral("Compare With"));
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (purpose == Purpose::Compare)
        note_->setText(
            QStringLiteral("The list's rows are marked new or kept against the dig "
                           "chosen; its videos that the list lacks are listed apart."));
    // Hidden while empty, which is the case for Open until say() gives it text.
    note_->setVisible(!note_->text().isEmpty());
    layout->addWidget(note_);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels(historyColumns());
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    open_ = buttons->addButton(
        purpose == Purpose::Open ? QStringLiteral("Open") : QStringLiteral("Compare"),
        QDialogButtonBox::AcceptRole);
    delete_ = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(open_, &QPushButton::clicked, this, &DigHistoryDialog::openSelected);
    connect(delete_, &QPushButton::clicked, this, &DigHistoryDialog::deleteSelected);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row opens it just as the accept button does.
    connect(list_, &QTreeWidget::itemActivated, this, &DigHistoryDialog::openSelected);
    resize(720, 400);

    QString error;
    store_ = DigStore::open(path, options, &error);
    if (!store_) {
        say(error, true);
        return;
    }
    digs_ = store_->listDigs();
    // The listing itself may fail. It is checked before fill() so that a failed read shows its
    // error instead of an empty list.
    if (store_->isOff()) {
        say(store_->lastError(), true);
        return;
    }
    fill();
}

DigHistoryDialog::~DigHistoryDialog() = default;

void DigHistoryDialog::fill() {
    // fill() runs again after a delete, so the old items are cleared first.
    list_->clear();
    for (const DigSummary& dig : digs_) {
        auto* item = new QTreeWidgetItem(list_, historyRowTexts(dig));
        item->setData(0, kIdRole, dig.id);
        // The id is the one the command line's --export and --compare take.
        const QString tip = QStringLiteral("dig %1, started %2")
                                .arg(dig.id)
                                .arg(dig.meta.startedAt.toLocalTime().toString(
                                    QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        for (int c = 0; c < list_->columnCount(); ++c)
            item->setToolTip(c, tip);
        for (int column : {2, 4})
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int c = 0; c < list_->columnCount(); ++c)
        list_->resizeColumnToContents(c);
    // Selecting the first row lets Open work without a click; the order of digs_ decides which dig
    // that is.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    else
        say(QStringLiteral("No digs are kept yet."), false);
    // With no digs both buttons are disabled. A problem found earlier returns before fill(), so
    // this cannot re-enable them.
    open_->setEnabled(!digs_.empty());
    delete_->setEnabled(!digs_.empty());
}

void DigHistoryDialog::say(const QString& text, bool isProblem) {
    // Setting problem_ also makes selectedId() return 0, so neither action reaches the store
    // again.
    if (isProblem) {
        problem_ = QStringLiteral("The history of your digs cannot be used: ") + text;
        note_->setText(problem_);
        list_->hide();
        open_->setEnabled(false);
        delete_->setEnabled(false);
    } else {
        // A plain note leaves the list and the buttons as they are.
        note_->setText(text);
    }
    note_->show();
}

std::vector<qint64> DigHistoryDialog::listedIds() const {
    std::vector<qint64> ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        ids.push_back(list_->topLevelItem(i)->data(0, kIdRole).toLongLong());
    return ids;
}

bool DigHistoryDialog::select(qint64 id) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->data(0, kIdRole).toLongLong() == id) {
            list_->setCurrentItem(list_->topLevelItem(i));
            return true;
        }
    }
    return false;
}

// Two passes: first a dig with the same start, then any other. With digs_ ids 9 (start A), 8
// (start B), 7 (start A), shownId 9 and startId A, 7 is chosen; with startId C, 8 is chosen. A dig
// that select() cannot find is skipped.
void DigHistoryDialog::selectEarlierOf(const QString& startId, qint64 shownId) {
    for (const DigSummary& dig : digs_)
        if (dig.id != shownId && dig.meta.startId == startId && select(dig.id))
            return;
    for (const DigSummary& dig : digs_)
        if (dig.id != shownId && select(dig.id))
            return;
}

qint64 DigHistoryDialog::selectedId() const {
    const QTreeWidgetItem* item = list_->currentItem();
    // 0 means that nothing can be acted on: no row is current or the history is unusable. Both
    // actions return on it.
    return item && problem_.isEmpty() ? item->data(0, kIdRole).toLongLong() : 0;
}

void DigHistoryDialog::openSelected() {
    const qint64 id = selectedId();
    if (id == 0)
        return;
    std::optional<StoredDig> dig = store_->loadDig(id);
    if (!dig) {
        // A store that has gone off is a problem that disables the dialog. Otherwise only this dig
        // failed: a note says so and the dialog stays usable.
        say(store_->isOff() ? store_->lastError()
                            : QStringLiteral("dig %1 is no longer kept").arg(id),
            store_->isOff());
        return;
    }
    // Set before accept(), so a caller reading chosen() after the dialog closes finds the dig.
    chosen_ = std::move(dig);
    accept();
}

void DigHistoryDialog::deleteSelected() {
    const qint64 id = selectedId();
    if (id == 0)
        return;
    // The summary supplies the confirmation text. An id missing from digs_ is ignored.
    const auto at =
        std::find_if(digs_.begin(), digs_.end(), [id](const DigSummary& d) { return d.id == id; });
    if (at == digs_.end())
        return;
    if (!platform_.confirm(QStringLiteral("Delete %1 (%2, %3 rows) from the history?")
                               .arg(storedDigName(id, at->meta), at->meta.startTitle.isEmpty()
                                                                     ? at->meta.startId
                                                                     : at->meta.startTitle)
                               .arg(at->rowCount)))
        return;
    // On failure the list is left as it was. On success the summary is erased and the list is
    // rebuilt from digs_ without rereading the store.
    if (!store_->deleteDig(id)) {
        say(store_->lastError(), true);
        return;
    }
    digs_.erase(at);
    fill();
}

// ---- opened and compared digs ----

std::unique_ptr<DigSession> storedDigSession(const StoredDig& dig,
                                             std::unique_ptr<PageReader> reader, bool& stop) {
    // Nothing to keep per session: every call fails.
    static OfflineFetcher offline;
    // The fetcher is static so that it outlives every session it is given to, and it is shared by
    // all of them.
    auto session = std::make_unique<DigSession>(std::move(reader), offline, stop);
    restoreSession(*session, dig);
    return session;
}

std::vector<ResultModel::RowMark> listMarks(const DigMarks& marks, std::size_t rows) {
    // One mark is made per row of the list. Every row gets its tooltip, and only new rows get a
    // background colour; the others keep the default.
    std::vector<ResultModel::RowMark> out(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        out[i].tip = marks.tipOf(qsizetype(i));
        if (marks.isNew(qsizetype(i)))
            out[i].background = QColor(0xd9, 0xf2, 0xd0);
    }
    return out;
}

GoneVideosWindow::GoneVideosWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GoneVideosWindow"));
    setWindowTitle(QStringLiteral("Gone Videos"));
    auto* layout = new QVBoxLayout(this);
    caption_ = new QLabel(this);
    caption_->setWordWrap(true);
    layout->addWidget(caption_);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("# Before"), QStringLiteral("Title"),
                            QStringLiteral("Video Length"), QStringLiteral("View Counts")});
    layout->addWidget(list_);
    resize(640, 320);
}

void GoneVideosWindow::showGone(const DigMarks& marks) {
    // With nothing gone, the caption says every video is still listed and the list is simply
    // cleared.
    caption_->setText(
        marks.gone().empty()
            ? QStringLiteral("Every video of %1 is still listed.").arg(marks.beforeName())
            : QStringLiteral("Listed in %1, no longer listed:").arg(marks.beforeName()));
    list_->clear();
    // gonePositions() is read in step with gone(), one position per gone video, and is shown as
    // the first column. The title column's tooltip gives the video id.
    for (std::size_t i = 0; i < marks.gone().size(); ++i) {
        const RelatedVideo& v = marks.gone()[i].video;
        auto* item = new QTreeWidgetItem(
            list_, {QString::number(marks.gonePositions()[i]), v.title, v.length, v.views});
        item->setData(0, kIdRole, v.id);
        item->setToolTip(1, v.id);
    }
    for (int c = 0; c < list_->columnCount(); ++c)
        list_->resizeColumnToContents(c);
}
