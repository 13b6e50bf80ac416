/*
 * Turns digs kept in the history back into working forms: a session filled from a stored dig, the
 * state a dig resumes from, a table setting two digs side by side, and the tab-separated listing
 * of digs. Each function reads only the stored values it is given. comparisonTable matches videos
 * by id through firstRows, so a video repeated within one dig counts once.
 */
#include "history/stored_digs.h"

#include "discovery/dig_session.h"

#include <QHash>

// Finished and Failed keep their own end; Running, Stopped and Interrupted all fall through to
// Stopped.
DigEnd digEndOf(StoredEnd end) {
    switch (end) {
        case StoredEnd::Finished:
            return DigEnd::Finished;
        case StoredEnd::Failed:
            return DigEnd::Failed;
        case StoredEnd::Running:
        case StoredEnd::Stopped:
        case StoredEnd::Interrupted:
            break;
    }
    return DigEnd::Stopped;
}

void restoreSession(DigSession& session, const StoredDig& dig) {
    session.restore(dig.meta.startId, dig.meta.depth, dig.meta.deepestLevel, dig.rows, dig.edges,
                    dig.thumbnails, digEndOf(dig.meta.end));
}

std::optional<DigResumeState> resumeStateOf(const StoredDig& dig, QString* why) {
    auto refuse = [why](const QString& text) -> std::optional<DigResumeState> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (dig.meta.end == StoredEnd::Finished)
        return refuse(
            QStringLiteral("dig %1 has finished; there is nothing to resume").arg(dig.id));
    // explored is read as ordered by level: its first entry must be the start page at level 1, and
    // its last entry gives the deepest level reached.
    if (dig.explored.empty() || dig.explored.front().level != 1)
        return refuse(QStringLiteral("dig %1 ended before its start page was read; dig it again")
                          .arg(dig.id));
    DigResumeState state;
    state.startId = dig.meta.startId;
    state.depth = dig.meta.depth;
    // Resuming never starts below level 2: a dig whose explored pages are all at level 1 resumes
    // at level 2 with none of it marked read. Levels 1, 2, 2, 3 give level 3 with its one page
    // marked explored.
    state.level = std::max(2, dig.explored.back().level);
    for (const ExploredPage& page : dig.explored)
        if (page.level == state.level)
            state.explored << page.pageId;
    state.rows = dig.rows;
    state.edges = dig.edges;
    return state;
}

namespace {

// Maps each video id to the index of its first row; later rows with the same id are skipped, so
// the index is always the earliest occurrence.
QHash<QString, qsizetype> firstRows(const DigTable& table) {
    QHash<QString, qsizetype> first;
    first.reserve(qsizetype(table.rows.size()));
    for (qsizetype i = 0; i < qsizetype(table.rows.size()); ++i)
        if (!first.contains(table.rows[std::size_t(i)].video.id))
            first.insert(table.rows[std::size_t(i)].video.id, i);
    return first;
}

}  // namespace

DigTable comparisonTable(const DigTable& before, const DigTable& after) {
    const QHash<QString, qsizetype> inBefore = firstRows(before);
    const QHash<QString, qsizetype> inAfter = firstRows(after);
    DigTable table = after;
    table.graph.clear();
    // changes is filled in step with rows: one entry per after row here, then one per gone row
    // appended below, so row i and change i belong together.
    table.changes.reserve(after.rows.size());
    for (const DigRow& row : after.rows) {
        const auto was = inBefore.constFind(row.video.id);
        if (was == inBefore.constEnd()) {
            table.changes.push_back({QStringLiteral("new"), {}, {}});
            continue;
        }
        // Positions are 1-based: a video first at index 0 of before is kept at position 1, with
        // timesListed from that first row.
        table.changes.push_back(
            {QStringLiteral("kept"), *was + 1, before.rows[std::size_t(*was)].timesListed});
    }
    for (qsizetype i = 0; i < qsizetype(before.rows.size()); ++i) {
        const DigRow& row = before.rows[std::size_t(i)];
        // A before row is gone only when after lacks its id and it is that id's first row in
        // before, so a video repeated in before yields one gone row.
        if (inAfter.contains(row.video.id) || inBefore.value(row.video.id) != i)
            continue;
        table.rows.push_back(row);
        table.changes.push_back({QStringLiteral("gone"), i + 1, row.timesListed});
    }
    return table;
}

// Each dig adds one line in the header's column order, in the order the vector holds the digs.
QByteArray historyListing(const std::vector<DigSummary>& digs) {
    QByteArray out = "id\tstarted\tsource\tstart\tdepth\trows\tended\ttitle\n";
    for (const DigSummary& d : digs) {
        // A title is the site's text: no tab or line break of its own may split the line.
        QString title = d.meta.startTitle;
        for (QChar& c : title)
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        const QString line =
            QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                .arg(d.id)
                .arg(d.meta.startedAt.toUTC().toString(Qt::ISODate), d.meta.source, d.meta.startId)
                .arg(d.meta.depth)
                .arg(d.rowCount)
                .arg(storedEndName(d.meta.end), title);
        // Each line is encoded as UTF-8 before it is appended.
        out += line.toUtf8();
    }
    return out;
}
