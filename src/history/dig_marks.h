#pragma once

#include "history/dig_store.h"
#include "results/dig_export.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the history dialog shows of a kept dig, one text per column of historyColumns().
QStringList historyColumns();
QStringList historyRowTexts(const DigSummary& dig);
// "dig 12 of 2026-12-10 14:02" (local time), to name a kept dig in a sentence.
QString storedDigName(qint64 id, const DigMeta& meta);

// The rows of the dig on show set against an earlier dig, as the window marks them: each row
// (by its index among the session's rows) new or kept, and the earlier dig's videos that are
// gone. The same table as the command line's comparison is made for saving.
class DigMarks {
  public:
    // after: the dig on show, in the order found.
    DigMarks(QString beforeName, DigTable before, const DigTable& after);

    const QString& beforeName() const { return beforeName_; }
    // Of the session's row index; nullptr for one the comparison did not see.
    const DigRowChange* changeOf(qsizetype row) const;
    bool isNew(qsizetype row) const;
    // The row's tooltip line: "New: not in dig 3 of …" or "Kept: #4 in dig 3 of …, listed twice".
    QString tipOf(qsizetype row) const;
    const std::vector<DigRow>& gone() const { return gone_; }
    // The gone videos' first positions in the earlier dig, one per gone row.
    const std::vector<qint64>& gonePositions() const { return gonePositions_; }
    int newCount() const { return newCount_; }
    int keptCount() const { return keptCount_; }
    // "4 new, 8 kept, 2 gone against dig 3 of …"
    QString summary() const;
    // shown: the dig on show as it is to be saved (in the list's order): its rows marked, then
    // the gone ones.
    DigTable comparedTable(const DigTable& shown) const;

  private:
    QString beforeName_;
    DigTable before_;
    std::vector<DigRowChange> changes_;
    std::vector<DigRow> gone_;
    std::vector<qint64> gonePositions_;
    int newCount_ = 0;
    int keptCount_ = 0;
};
