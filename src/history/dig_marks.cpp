/*
 * Builds the history dialog's column texts and a kept dig's display name, and marks the rows of
 * the dig on show against an earlier dig. The constructor runs comparisonTable once over the
 * earlier table and the shown one. It keeps the first after.rows.size() changes as one mark per
 * shown row, and treats every compared row past them as a gone row of the earlier dig. Every
 * accessor afterwards only reads these vectors and counts. comparedTable compares again against
 * the kept earlier table, for saving.
 */
#include "history/dig_marks.h"

#include "history/stored_digs.h"

QStringList historyColumns() {
    return {QStringLiteral("Start"), QStringLiteral("Source"), QStringLiteral("Depth"),
            QStringLiteral("When"),  QStringLiteral("Rows"),   QStringLiteral("Ended")};
}

// A dig stored without a start title shows its start id instead. The time is local and cut to the
// minute, in the same format storedDigName uses.
QStringList historyRowTexts(const DigSummary& dig) {
    const DigMeta& m = dig.meta;
    return {m.startTitle.isEmpty() ? m.startId : m.startTitle,
            m.source,
            QString::number(m.depth),
            m.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")),
            QString::number(dig.rowCount),
            storedEndName(m.end)};
}

QString storedDigName(qint64 id, const DigMeta& meta) {
    return QStringLiteral("dig %1 of %2")
        .arg(id)
        .arg(meta.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

DigMarks::DigMarks(QString beforeName, DigTable before, const DigTable& after)
    : beforeName_(std::move(beforeName)), before_(std::move(before)) {
    // With 10 shown rows and 12 compared rows, changes 0 to 9 become the row marks and compared
    // rows 10 and 11 become gone_.
    DigTable compared = comparisonTable(before_, after);
    const std::size_t shown = after.rows.size();
    changes_.assign(compared.changes.begin(), compared.changes.begin() + qsizetype(shown));
    for (std::size_t i = shown; i < compared.rows.size(); ++i) {
        gone_.push_back(std::move(compared.rows[i]));
        // A gone row whose change has no earlier position is recorded at 0.
        gonePositions_.push_back(compared.changes[i].positionBefore.value_or(0));
    }
    // A change with an earlier position counts as kept, one without as new. Gone rows are not
    // counted here; summary takes gone_.size().
    for (const DigRowChange& c : changes_)
        ++(c.positionBefore ? keptCount_ : newCount_);
}

// A negative or too large index gives nullptr, so a row added to the session after construction
// reads as unmarked.
const DigRowChange* DigMarks::changeOf(qsizetype row) const {
    return row >= 0 && std::size_t(row) < changes_.size() ? &changes_[std::size_t(row)] : nullptr;
}

bool DigMarks::isNew(qsizetype row) const {
    const DigRowChange* c = changeOf(row);
    return c && !c->positionBefore;
}

// Empty for an unmarked row. A missing listing count reads as 0, and the singular "time" is used
// only for exactly 1.
QString DigMarks::tipOf(qsizetype row) const {
    const DigRowChange* c = changeOf(row);
    if (!c)
        return {};
    if (!c->positionBefore)
        return QStringLiteral("New: not in %1").arg(beforeName_);
    const qint64 times = c->timesListedBefore.value_or(0);
    return QStringLiteral("Kept: #%1 in %2, listed %3 %4")
        .arg(*c->positionBefore)
        .arg(beforeName_)
        .arg(times)
        .arg(times == 1 ? QStringLiteral("time") : QStringLiteral("times"));
}

QString DigMarks::summary() const {
    return QStringLiteral("%1 new, %2 kept, %3 gone against %4")
        .arg(newCount_)
        .arg(keptCount_)
        .arg(gone_.size())
        .arg(beforeName_);
}

// Compares the kept earlier table with the table passed in, not with the marks, so the saved table
// follows the shown table's present order.
DigTable DigMarks::comparedTable(const DigTable& shown) const {
    return comparisonTable(before_, shown);
}
