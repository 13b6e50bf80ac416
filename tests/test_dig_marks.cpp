// The window's comparison of the dig on show with a kept one: each row new or kept, the earlier
// dig's gone videos apart, and the same table for saving as the command line writes; and how
// the history dialog names kept digs.
#include "history/dig_marks.h"
#include "history/stored_digs.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

DigTable tableOf(const QStringList& ids, int timesListed = 1) {
    DigTable t;
    t.start = QStringLiteral("s");
    t.depth = 2;
    for (const QString& id : ids) {
        DigRow row;
        row.video.id = id;
        row.video.title = QStringLiteral("Title ") + id;
        row.timesListed = timesListed;
        t.rows.push_back(row);
    }
    return t;
}

// A video listed twice in each dig, one only in the later, one only in the earlier (twice).
TEST(DigMarks, RowsMarkedByTheirFirstRowInTheEarlierDigGoneOnesOnceInItsOrder) {
    DigTable before = tableOf({"a", "b", "c", "b", "g"}, 3);
    before.rows[3].timesListed = 9;  // a later row of b: not the one compared with
    const DigTable after = tableOf({"c", "d", "a", "d", "c"});
    const DigMarks marks(QStringLiteral("dig 3"), before, after);

    struct Expect {
        bool isNew;
        std::optional<qint64> position;
    };
    const Expect expected[] = {{false, 3}, {true, {}}, {false, 1}, {true, {}}, {false, 3}};
    for (qsizetype i = 0; i < 5; ++i) {
        const DigRowChange* c = marks.changeOf(i);
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(marks.isNew(i), expected[i].isNew) << i;
        EXPECT_EQ(c->positionBefore, expected[i].position) << i;
        EXPECT_EQ(c->change, expected[i].isNew ? "new" : "kept") << i;
    }
    EXPECT_EQ(marks.changeOf(5), nullptr);
    EXPECT_EQ(marks.changeOf(-1), nullptr);
    EXPECT_FALSE(marks.isNew(5));
    EXPECT_EQ(marks.newCount(), 2);
    EXPECT_EQ(marks.keptCount(), 3);
    ASSERT_EQ(marks.gone().size(), 2u);
    EXPECT_EQ(marks.gone()[0].video.id, "b");
    EXPECT_EQ(marks.gone()[0].timesListed, 3);
    EXPECT_EQ(marks.gone()[1].video.id, "g");
    EXPECT_EQ(marks.gonePositions(), (std::vector<qint64>{2, 5}));

    EXPECT_EQ(marks.tipOf(0), "Kept: #3 in dig 3, listed 3 times");
    EXPECT_EQ(marks.tipOf(1), "New: not in dig 3");
    EXPECT_EQ(marks.tipOf(7), "");
    EXPECT_EQ(marks.summary(), "2 new, 3 kept, 2 gone against dig 3");
}

TEST(DigMarks, ListedOnceIsSaidSo) {
    const DigMarks marks(QStringLiteral("dig 1"), tableOf({"a"}, 1), tableOf({"a"}));
    EXPECT_EQ(marks.tipOf(0), "Kept: #1 in dig 1, listed 1 time");
    EXPECT_EQ(marks.summary(), "0 new, 1 kept, 0 gone against dig 1");
    EXPECT_TRUE(marks.gone().empty());
}

// Saved in the list's order (sorted, say), the rows carry their marks and the gone ones follow,
// exactly as the command line's comparison of the two tables.
TEST(DigMarks, TheSavedTableIsTheComparisonOfTheListAsShown) {
    const DigTable before = tableOf({"a", "b", "c"});
    const DigTable after = tableOf({"c", "d", "a"});
    const DigMarks marks(QStringLiteral("dig 3"), before, after);
    const DigTable shown = tableOf({"a", "c", "d"});
    const DigTable saved = marks.comparedTable(shown);
    const DigTable expected = comparisonTable(before, shown);
    QStringList ids, changes;
    for (std::size_t i = 0; i < saved.rows.size(); ++i) {
        ids << saved.rows[i].video.id;
        changes << saved.changes[i].change;
    }
    EXPECT_EQ(ids, QStringList({"a", "c", "d", "b"}));
    EXPECT_EQ(changes, QStringList({"kept", "kept", "new", "gone"}));
    ASSERT_EQ(saved.changes.size(), expected.changes.size());
    EXPECT_EQ(saved.changes[3].positionBefore, 2);
}

TEST(HistoryRows, OneTextPerColumnTheTitleOrElseTheId) {
    DigSummary dig;
    dig.id = 4;
    dig.rowCount = 128;
    dig.meta.startId = QStringLiteral("abc");
    dig.meta.source = QStringLiteral("youtube");
    dig.meta.depth = 3;
    dig.meta.startedAt = QDateTime(QDate(2026, 12, 10), QTime(14, 2), QTimeZone::utc());
    dig.meta.end = StoredEnd::Interrupted;
    const QString when =
        dig.meta.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));

    const QStringList texts = historyRowTexts(dig);
    ASSERT_EQ(texts.size(), historyColumns().size());
    EXPECT_EQ(texts, QStringList({"abc", "youtube", "3", when, "128", "interrupted"}));
    dig.meta.startTitle = QStringLiteral("A start");
    EXPECT_EQ(historyRowTexts(dig).front(), "A start");
    EXPECT_EQ(storedDigName(4, dig.meta), QStringLiteral("dig 4 of ") + when);
}

}  // namespace
