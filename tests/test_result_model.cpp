/*
 * Drives ResultModel through real DigSession runs over a stub site, checking its columns,
 * pictures, tooltips, sorting, clearing, session switching and row marks, with a
 * QAbstractItemModelTester that fails fatally on any breach of the item model contract.
 * ResultListView tests append rows to a following list and a plain list scrolled by hand, and
 * compare the two by their viewport pixels. TextCellDelegate is held to the default style's
 * drawing, pixel for pixel, across elide modes, alignment, fonts, colours, selection and disabled
 * state.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include "base/errors.h"
#include "discovery/dig_session.h"
#include "gui/image_list.h"
#include "gui/result_list_view.h"
#include "gui/result_model.h"
#include "gui/text_cell_delegate.h"
#include "results/ordering.h"

#include <utility>

namespace {

// A site whose start page lists the videos given, without thumbnails to fetch.
class ListedVideos : public PageReader, public DigFetcher {
  public:
    // Keeps its own copy of the listed videos, and the DigSession reads them back through read.
    explicit ListedVideos(const std::vector<RelatedVideo>& listed) : videos(listed) {}
    QString sourceName() const override { return QStringLiteral("test"); }
    QString pageAddress(const QString& id) const override { return id; }
    // An empty address leaves the video with nothing to fetch, so rows carry only the images the
    // fixture adds itself.
    QString thumbnailAddress(const RelatedVideo&) const override { return {}; }
    // Whatever bytes arrive, the page lists the same videos, with the second part of the reading
    // left empty.
    PageReading read(const QByteArray&) override { return {videos, {}}; }
    // Succeeds without filling the buffer, because read ignores it.
    Outcome fetchPage(const QString&, QByteArray&) override { return Outcome::Ok; }
    Outcome fetchThumbnail(const QString&, QByteArray&) override { return Outcome::Ok; }

    std::vector<RelatedVideo> videos;
};

// Sets only id, title, length and views; every other field keeps its default.
RelatedVideo video(const QString& title, const QString& length, const QString& views,
                   const QString& id) {
    RelatedVideo v;
    v.id = id;
    v.title = title;
    v.length = length;
    v.views = views;
    return v;
}

class ResultModelTest : public ::testing::Test {
  protected:
    // Row n is titled by letters out of order, and image n has its own colour. Each round lists
    // the four again (the start page keeps duplicates); extra videos follow.
    void appendRows(int rounds = 1, const std::vector<RelatedVideo>& extra = {}) {
        // Mixed case and mixed formats make each sort visible: ascending by title gives Alpha,
        // Bravo, charlie, delta, so case is ignored, and "1:02:03" and "No views" test parsing
        // beyond plain text order.
        const char* titles[] = {"delta", "Alpha", "charlie", "Bravo"};
        const char* lengths[] = {"4:05", "10:00", "0:59", "1:02:03"};
        const char* views[] = {"1,234 views", "No views", "12 views", "2,500,000,000 views"};
        std::vector<RelatedVideo> listed;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < 4; ++i) {
                // Ids come from the position within a round, so every round repeats id0 to id3.
                const QString id = QStringLiteral("id%1").arg(i);
                // A solid 120 by 120 image lets decorationColour read its centre pixel at (60,
                // 60).
                QImage image(120, 120, QImage::Format_RGB32);
                image.fill(colour(i));
                images.add(image, id);
                listed.push_back(video(titles[i], lengths[i], views[i], id));
            }
        }
        listed.insert(listed.end(), extra.begin(), extra.end());
        dig(listed);
    }
    // The rows arrive through a dig session, as they do in the window.
    void dig(const std::vector<RelatedVideo>& listed) {
        // The DigSession takes ownership of the site, and fetcher keeps a raw pointer to the same
        // object so it can be passed as the DigFetcher too.
        auto site = std::make_unique<ListedVideos>(listed);
        fetcher = site.get();
        auto next = std::make_unique<DigSession>(std::move(site), *fetcher, stop);
        // The model switches to the new session before the assignment below destroys the previous
        // one, so the model never holds a session that is already gone.
        model.show(next.get());
        session = std::move(next);
        DigChoices choices;
        // With thumbnails off, the only pictures are the ones appendRows put into images.
        choices.fetchThumbnails = false;
        // Runs to the end before returning; the tests inspect the rows straight after.
        session->run(QStringLiteral("start"), 1, choices);
    }
    // Hues 0, 80, 160 and 240 keep the four colours apart; going through rgb() gives an RGB
    // colour, which compares equal to what pixelColor returns, since QColor equality also compares
    // the colour spec.
    static QColor colour(int i) { return QColor::fromRgb(QColor::fromHsv(i * 80, 255, 255).rgb()); }
    QColor decorationColour(int row) const {
        const QVariant v = model.data(model.index(row, 0), Qt::DecorationRole);
        return v.value<QPixmap>().toImage().pixelColor(60, 60);
    }
    // Reads column 1 in the order shown, so it reflects any sort.
    QStringList titles() const {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out << model.data(model.index(i, 1), Qt::DisplayRole).toString();
        return out;
    }

    // Declared before model, which is built with its address.
    ImageList images;
    // Passed to each DigSession by reference; no test here sets it.
    bool stop = false;
    ListedVideos* fetcher = nullptr;
    std::unique_ptr<DigSession> session;
    ResultModel model{&images};
    // Declared last, so it watches the model from its first change.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

}  // namespace

// Column 0 holds the row's picture, column 1 the title, then length and views.
TEST_F(ResultModelTest, ShowsColumnsImagesAndHint) {
    const QStringList captions = {"#", "Title", "Video Length", "View Counts"};
    ASSERT_EQ(model.columnCount(), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    appendRows();
    // One rowsInserted per video, so rows appear as the dig finds them rather than in one batch.
    EXPECT_EQ(inserted.count(), 4);
    ASSERT_EQ(model.rowCount(), 4);
    // Argument 1 of the signal is the first inserted row; 3 means the last signal added the fourth
    // row.
    EXPECT_EQ(inserted.last().at(1).toInt(), 3);

    // Column 0 shows the picture only, with no text, and the other columns carry no picture.
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.data(model.index(2, 1), Qt::DisplayRole).toString(), "charlie");
    EXPECT_EQ(model.data(model.index(2, 2), Qt::DisplayRole).toString(), "0:59");
    EXPECT_EQ(model.data(model.index(2, 3), Qt::DisplayRole).toString(), "12 views");
    for (int c = 1; c < 4; ++c)
        EXPECT_FALSE(model.data(model.index(2, c), Qt::DecorationRole).isValid());
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(decorationColour(r), colour(r));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(model.data(model.index(r, c), Qt::ToolTipRole).toString(),
                      "Double click to watch video.");
    }
    // row() takes a shown position and returns the DigRow there.
    EXPECT_EQ(model.row(3).video.id, "id3");
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
}

TEST_F(ResultModelTest, FollowsTheSessionItShowsAndClears) {
    appendRows();
    // compareRows on column 1 with false sorts ascending: Alpha (arrived 1), Bravo (3), charlie
    // (2), delta (0).
    model.sortRows(
        [](const DigRow& a, const DigRow& b) { return compareRows(a.video, b.video, 1, false); });
    // order() maps each shown position to the row's arrival index.
    EXPECT_EQ(model.order(), std::vector<qsizetype>({1, 3, 2, 0}));

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A single model reset empties the list and detaches the session.
    model.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.session(), nullptr);
    // A session that is no longer shown adds no rows to the list.
    session->run(QStringLiteral("again"), 1);
    EXPECT_EQ(model.rowCount(), 0);

    dig({video("t", "1:00", "1 view", "id9")});
    // Showing a new session resets the model again.
    EXPECT_EQ(reset.count(), 2);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.row(0).video.id, "id9");
    // id9 has no image in the list, so its row has no picture.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
}

TEST_F(ResultModelTest, SortKeepsImagesAndSelectionWithTheirRows) {
    appendRows();
    // The selection works through persistent indexes, so it can only stay on "charlie" if the sort
    // moves them with the layout change.
    QItemSelectionModel selection(&model);
    selection.select(model.index(2, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);  // "charlie"
    QSignalSpy about(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);

    // With true the order is reversed, as the first two cases show. Column 2 sorts by duration
    // (0:59, 4:05, 10:00, 1:02:03), and column 3 descending sorts by count, from 2.5 billion down
    // to "No views".
    const struct {
        int column;
        bool bsort;
        QStringList order;
    } sorts[] = {
        {1, true, {"delta", "charlie", "Bravo", "Alpha"}},
        {1, false, {"Alpha", "Bravo", "charlie", "delta"}},
        {2, false, {"charlie", "delta", "Alpha", "Bravo"}},
        {3, true, {"Bravo", "delta", "charlie", "Alpha"}},
    };
    const QStringList original = {"delta", "Alpha", "charlie", "Bravo"};
    for (const auto& s : sorts) {
        model.sortRows([&](const DigRow& a, const DigRow& b) {
            return compareRows(a.video, b.video, s.column, s.bsort);
        });
        EXPECT_EQ(titles(), s.order) << s.column;
        for (int r = 0; r < 4; ++r) {
            // The title gives the row's arrival index, which must still match its place in images,
            // its id and its colour after the sort.
            const int added = static_cast<int>(original.indexOf(model.row(r).video.title));
            EXPECT_EQ(images.indexOf(model.row(r).video.id), added);
            EXPECT_EQ(model.row(r).video.id, QStringLiteral("id%1").arg(added));
            EXPECT_EQ(decorationColour(r), colour(added));
        }
        const QModelIndexList selected = selection.selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(model.row(selected.first().row()).video.title, "charlie");
    }
    // Every layoutChanged is preceded by its layoutAboutToBeChanged.
    EXPECT_EQ(about.count(), changed.count());
    EXPECT_GE(changed.count(), 3);
}

TEST_F(ResultModelTest, FailingComparisonChangesNothing) {
    // "live" cannot be read as a length, so the column 2 comparison throws AppError.
    appendRows(1, {video("echo", "live", "1 view", "id4")});
    QSignalSpy about(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    const QStringList before = titles();
    EXPECT_THROW(model.sortRows([](const DigRow& a, const DigRow& b) {
        return compareRows(a.video, b.video, 2, false);
    }),
                 AppError);
    // The order is worked out before anything is signalled, so a throw leaves the rows and the
    // views untouched.
    EXPECT_EQ(titles(), before);
    EXPECT_EQ(about.count(), 0);
}

TEST_F(ResultModelTest, InconsistentComparisonKeepsEveryRow) {
    // Three rounds give 12 rows, which repeat ids id0 to id3.
    appendRows(3);
    int calls = 0;
    // Returns 0, 1, -1 in turn regardless of the rows, which is no consistent order; the sort must
    // still end with a permutation of the rows.
    model.sortRows([&](const DigRow&, const DigRow&) { return (++calls % 3) - 1; });
    ASSERT_EQ(model.count(), 12);
    QMap<QString, int> seen;
    for (int r = 0; r < model.count(); ++r)
        seen[model.row(r).video.id] += 1;
    // Four ids seen three times each means no row was lost or duplicated.
    EXPECT_EQ(seen.size(), 4);
    for (int n : seen)
        EXPECT_EQ(n, 3);
}

// Marks belong to the session's rows: they follow a sort, change each marked row's serial (the
// list keeps pictures by serial) and go with the next session shown.
TEST_F(ResultModelTest, MarksFollowTheirRowsThroughASortUntilTheNextSession) {
    appendRows();
    // SerialRole gives the serial of the row shown at a position.
    auto serial = [this](int shown) {
        return model.data(model.index(shown, 1), ResultModel::SerialRole).toULongLong();
    };
    const quint64 unmarked = serial(0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Marks are indexed by arrival order: index 2 is "charlie" and index 3 is "Bravo".
    std::vector<ResultModel::RowMark> marks(4);
    marks[2] = {QStringLiteral("New: not in dig 1"), QColor(Qt::green)};
    marks[3].tip = QStringLiteral("Kept: #1 in dig 1, listed 1 time");
    model.setMarks(marks);
    // All the marks arrive in one dataChanged.
    EXPECT_EQ(changed.count(), 1);
    // Row 0's mark is empty, yet its serial still changes, because every row the vector reaches is
    // re-marked.
    EXPECT_NE(serial(0), unmarked);

    model.sortRows(
        [](const DigRow& a, const DigRow& b) { return compareRows(a.video, b.video, 1, false); });
    ASSERT_EQ(model.order(), std::vector<qsizetype>({1, 3, 2, 0}));
    struct Expect {
        int shown;
        QString tip;
        QVariant background;
    };
    // After the sort, shown positions 1 and 2 hold Bravo (arrived 3) and charlie (arrived 2). A
    // mark's tip comes before the hint, joined by a newline, and only a mark with a colour sets
    // the background.
    const Expect expected[] = {
        {0, "Double click to watch video.", {}},
        {1, "Kept: #1 in dig 1, listed 1 time\nDouble click to watch video.", {}},
        {2, "New: not in dig 1\nDouble click to watch video.", QColor(Qt::green)},
        {3, "Double click to watch video.", {}},
    };
    for (const Expect& e : expected) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(model.data(model.index(e.shown, c), Qt::ToolTipRole).toString(), e.tip)
                << e.shown;
            EXPECT_EQ(model.data(model.index(e.shown, c), Qt::BackgroundRole), e.background)
                << e.shown;
        }
    }

    // Rows the marks do not reach (found after them) are plain.
    dig({video("t", "1:00", "1 view", "id9"), video("u", "1:00", "1 view", "id8")});
    // A single mark covers only the first of the two rows.
    model.setMarks({{QStringLiteral("only the first"), {}}});
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(),
              "Double click to watch video.");
    // The new session drops the old marks, so even the first row is plain.
    dig({video("t", "1:00", "1 view", "id9")});
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ToolTipRole).toString(),
              "Double click to watch video.");
}

// A dig appends a row and scrolls one line down for each; the list then shows just what a list
// given all the rows at once and scrolled there shows, and scrolls by hand as before.
TEST(ResultListViewScrolling, FollowingRowsShowsWhatAPlainScrollShows) {
    // Each row gets a distinct colour (hue i*37 mod 360), so any shift by a row shows up in the
    // pixel comparison.
    const auto makeRow = [](int i) {
        QList<QStandardItem*> cells;
        auto* first = new QStandardItem(QStringLiteral("%1").arg(i));
        QPixmap picture(16, 16);
        picture.fill(QColor::fromHsv(i * 37 % 360, 255, 255));
        first->setData(picture, Qt::DecorationRole);
        cells << first << new QStandardItem(QStringLiteral("row %1").arg(i));
        return cells;
    };
    QStandardItemModel following, whole;
    // dig scrolls one line per appended row; plain only gets the final scroll value.
    ResultListView dig, plain;
    for (ResultListView* view : {&dig, &plain}) {
        view->setIconSize(QSize(16, 16));
        view->resize(240, 160);
        view->show();
    }
    dig.setModel(&following);
    plain.setModel(&whole);
    constexpr int kRows = 30;
    for (int i = 0; i < kRows; ++i) {
        following.appendRow(makeRow(i));
        whole.appendRow(makeRow(i));
        dig.scrollLineDown();
        // Events run only on iterations 0, 7, 14, 21 and 28, so most appends and scrolls happen
        // before any layout, and scrolls asked for before layout must not be lost.
        if (i % 7 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const int bottom = dig.verticalScrollBar()->maximum();
    ASSERT_GT(bottom, 0);
    EXPECT_EQ(dig.verticalScrollBar()->value(), bottom);
    // plain is scrolled to the same value in one step, to serve as the reference.
    plain.verticalScrollBar()->setValue(bottom);
    QCoreApplication::processEvents();
    EXPECT_EQ(dig.indexAt(QPoint(5, 5)).row(), plain.indexAt(QPoint(5, 5)).row());
    EXPECT_EQ(dig.viewport()->grab().toImage(), plain.viewport()->grab().toImage());

    // A page up by hand must move both views alike after following.
    for (ResultListView* view : {&dig, &plain})
        view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCoreApplication::processEvents();
    EXPECT_LT(dig.verticalScrollBar()->value(), bottom);
    EXPECT_EQ(dig.indexAt(QPoint(5, 5)).row(), plain.indexAt(QPoint(5, 5)).row());
    EXPECT_EQ(dig.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
}

// Rows appended while the list follows a dig are laid out, and the lines scrolled, together once
// a frame; the list then shows what a plain list scrolled there shows.
TEST(ResultListViewScrolling, FollowingInFramesShowsWhatAPlainScrollShows) {
    QStandardItemModel following, whole;
    ResultListView dig, plain;
    for (ResultListView* view : {&dig, &plain}) {
        view->resize(240, 160);
        view->show();
    }
    dig.setModel(&following);
    plain.setModel(&whole);
    // While following, layout and line scrolling wait for a frame.
    dig.setFollowing(true);
    int pending = 0;
    for (int i = 0; i < 30; ++i) {
        for (QStandardItemModel* model : {&following, &whole})
            model->appendRow(new QStandardItem(QStringLiteral("row %1").arg(i)));
        ++pending;
        QCoreApplication::processEvents();
        // Scrolls by the count of rows added since the last batch: 4 at i = 3, 7, ..., 27, then 2
        // at i = 29; std::exchange hands over pending and resets it to 0.
        if (i % 4 == 3 || i == 29)
            dig.scrollLinesDown(std::exchange(pending, 0));
    }
    // Following is turned off before the comparison, so any deferred layout settles first.
    dig.setFollowing(false);
    QCoreApplication::processEvents();
    const int bottom = plain.verticalScrollBar()->maximum();
    ASSERT_GT(bottom, 0);
    // The deferred layout must reach the same scroll range as the plain list.
    EXPECT_EQ(dig.verticalScrollBar()->maximum(), bottom);
    EXPECT_EQ(dig.verticalScrollBar()->value(), bottom);
    plain.verticalScrollBar()->setValue(bottom);
    QCoreApplication::processEvents();
    EXPECT_EQ(dig.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
}

// A cell is drawn straight onto the list at its first paint and from a kept picture afterwards;
// both look the same, selected or not.
TEST_F(ResultModelTest, CellsLookTheSameDrawnOrKept) {
    // Twelve rows of 120 pixel pictures overflow the 300 pixel view, so it can scroll.
    appendRows(3);
    ResultListView view;
    view.setModel(&model);
    view.setIconSize(QSize(120, 120));
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
    // -1 means nothing selected, with the view scrolled to 6; 1 selects row 1 at the top.
    for (const int selected : {-1, 1}) {
        SCOPED_TRACE(selected);
        if (selected >= 0)
            view.selectRow(selected);
        view.verticalScrollBar()->setValue(selected < 0 ? 6 : 0);
        // The two later grabs must match this first one pixel for pixel.
        const QImage first = view.viewport()->grab().toImage();
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(view.viewport()->grab().toImage(), first) << again;
    }
}

// Cells whose text is shaped once look exactly as the style draws them: fitting or elided in
// every mode, aligned any way, coloured, bold, selected, current, disabled; and cells the style
// keeps drawing (icons, several lines, other scripts) are left alone.
TEST(TextCellDelegate, DrawsCellsAsTheStyleDoes) {
    // Each row fills two cells with the same settings; column 0 is 70 pixels wide, so most texts
    // are elided there, while column 1 usually fits them.
    struct Row {
        const char* text;
        Qt::Alignment alignment;
        QColor foreground;
        bool bold;
        bool icon;
    };
    const Row rows[] = {
        {"4:05", Qt::AlignLeft | Qt::AlignVCenter, {}, false, false},
        {"A title far too long for the narrow column",
         Qt::AlignLeft | Qt::AlignVCenter,
         {},
         false,
         false},
        {"1,234 views", Qt::AlignRight | Qt::AlignVCenter, Qt::darkRed, false, false},
        {"Centred and much too long to fit", Qt::AlignCenter, {}, true, false},
        {"Top, with AVAWAY kerning", Qt::AlignLeft | Qt::AlignTop, Qt::blue, false, false},
        {"Bottom", Qt::AlignRight | Qt::AlignBottom, {}, true, false},
        {"With an icon and a long text", Qt::AlignLeft | Qt::AlignVCenter, {}, false, true},
        {"Two\nlines", Qt::AlignLeft | Qt::AlignVCenter, {}, false, false},
        {"\u0645\u0631\u062d\u0628\u0627 mixed",
         Qt::AlignLeft | Qt::AlignVCenter,
         {},
         false,
         false},
        {"Caf\u00e9 \u00fcber na\u00efve", Qt::AlignLeft | Qt::AlignVCenter, {}, false, false},
    };
    QStandardItemModel model;
    QPixmap icon(16, 16);
    icon.fill(Qt::magenta);
    for (const Row& row : rows) {
        QList<QStandardItem*> cells;
        for (int column = 0; column < 2; ++column) {
            auto* cell = new QStandardItem(QString::fromUtf8(row.text));
            cell->setTextAlignment(row.alignment);
            if (row.foreground.isValid())
                cell->setForeground(row.foreground);
            QFont font;
            font.setBold(row.bold);
            cell->setFont(font);
            if (row.icon)
                cell->setIcon(QIcon(icon));
            cells << cell;
        }
        model.appendRow(cells);
    }
    // styled is the reference with the default delegate; shaped uses TextCellDelegate on the same
    // model.
    QTableView styled;
    QTableView shaped;
    shaped.setItemDelegate(new TextCellDelegate(&shaped));
    for (QTableView* view : {&styled, &shaped}) {
        view->setModel(&model);
        // Without word wrap every text stays on one line and is elided in the text elide mode.
        view->setWordWrap(false);
        // Rows 40 pixels high leave room for top, centre and bottom alignment to differ.
        view->verticalHeader()->setDefaultSectionSize(40);
        view->setColumnWidth(0, 70);
        view->setColumnWidth(1, 260);
        view->resize(400, 480);
        view->show();
    }
    QCoreApplication::processEvents();
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << "elide " << mode << ", enabled " << enabled);
            for (QTableView* view : {&styled, &shaped}) {
                view->setTextElideMode(mode);
                view->setEnabled(enabled);
                // Row 3 holds the current cell, rows 1 and 3 are selected whole, and only the
                // first cell of row 6 (the icon row) is selected.
                view->setCurrentIndex(model.index(3, 1));
                for (const int row : {1, 3})
                    view->selectionModel()->select(
                        model.index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
                view->selectionModel()->select(model.index(6, 0), QItemSelectionModel::Select);
            }
            EXPECT_EQ(shaped.viewport()->grab().toImage(), styled.viewport()->grab().toImage());
        }
    }
}
