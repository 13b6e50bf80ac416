// What the user does with listed videos: ordering, presses, double-clicks and
// the list's menu.
#include "support/window_fixture.h"

#include "gui/result_list_view.h"
#include "gui/result_model.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// Each test starts from "start" dug to depth 1, which lists v1..v3 with their details. The box is
// set to "untouched" so that a test can tell when an action wrote to it.
class ListTest : public WindowTest {
  protected:
    void SetUp() override {
        site.setRelated("start", {"v1", "v2", "v3"});
        site.setDetails("v1", "banana", "4:05", "1,234 views");
        site.setDetails("v2", "Apple", "1:02:03", "2,500,000,000 views");
        // As seconds, the lengths are 245, 3723 and 59; the view counts range from none up to 2.5
        // billion.
        site.setDetails("v3", "cherry", "59", "No views");
        site.setRelated("v2", {"w1"});
        open();
        dig("start", 1);
        form->edt1->setEditText("untouched");
    }
    QStringList titles() const {
        QStringList list;
        for (int i = 0; i < form->lv1Items->count(); ++i)
            list << form->lv1Items->row(i).video.title;
        return list;
    }
    // The centre of the row's title cell, where a real click would land.
    QPoint rowCenter(int row) const {
        return form->lv1->visualRect(form->lv1Items->index(row, 1)).center();
    }
    // A press followed by a release at the same point counts as one click on the viewport.
    void press(Qt::MouseButton button, QPoint at) {
        QTest::mousePress(form->lv1->viewport(), button, Qt::NoModifier, at);
        QTest::mouseRelease(form->lv1->viewport(), button, Qt::NoModifier, at);
    }
};

TEST_F(ListTest, EveryAcceptedRequestFlipsTheDirection) {
    // The first request on a column sorts it descending.
    form->SortbyTitle1->trigger();
    EXPECT_EQ(titles(), QStringList({"cherry", "banana", "Apple"}));
    form->SortbyTitle1->trigger();
    EXPECT_EQ(titles(), QStringList({"Apple", "banana", "cherry"}));
    // Length descending: 3723 s (Apple), then 245 s (banana), then 59 s (cherry).
    form->SortbyVideoLength1->trigger();  // descending
    EXPECT_EQ(titles(), QStringList({"Apple", "banana", "cherry"}));
    // cherry has no views, banana 1,234 and Apple 2.5 billion.
    form->SortbyViewCounts1->trigger();  // ascending; counts beyond 2^31 sort by their value
    EXPECT_EQ(titles(), QStringList({"cherry", "banana", "Apple"}));
    EXPECT_EQ(form->nSortCol, 3);
}

TEST_F(ListTest, HeaderClicksSortAndTheThumbnailHeaderOnlyFlips) {
    // The thumbnail column is column 0; clicking it sets bsort but leaves the rows in their listed
    // order.
    form->lv1->header()->sectionClicked(0);
    EXPECT_TRUE(form->bsort);
    EXPECT_EQ(titles(), QStringList({"banana", "Apple", "cherry"}));  // unsorted
    form->lv1->header()->sectionClicked(1);
    EXPECT_EQ(titles(), QStringList({"Apple", "banana", "cherry"}));
    // Thumbnails stay with their rows.
    for (int i = 0; i < 3; ++i) {
        const QString& id = form->lv1Items->row(i).video.id;
        // Each id's image index must still equal its position when added (v1, v2, v3), even after
        // the rows were sorted.
        EXPECT_EQ(form->ImageList1.indexOf(id), QStringList({"v1", "v2", "v3"}).indexOf(id));
    }
}

TEST_F(ListTest, SortRequestsDuringADigChangeNothing) {
    form->btn5->setEnabled(false);  // what a running dig looks like
    form->SortbyTitle1->trigger();
    form->lv1->header()->sectionClicked(2);
    EXPECT_FALSE(form->bsort);
    EXPECT_EQ(form->nSortCol, 0);
    EXPECT_EQ(titles(), QStringList({"banana", "Apple", "cherry"}));
}

TEST_F(ListTest, LeftPressPutsThePressedRowsWatchAddressInTheBox) {
    form->SortbyTitle1->trigger();  // cherry, banana, Apple: actions follow the sorted rows
    form->lv1->selectionModel()->select(
        form->lv1Items->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // After the title sort, row 2 is Apple, which is v2.
    press(Qt::LeftButton, rowCenter(2));
    EXPECT_EQ(form->edt1->currentText(), watchAddress("v2"));

    form->edt1->setEditText("untouched");
    // A press below the last row must leave the box as it was.
    press(Qt::LeftButton, QPoint(10, form->lv1->viewport()->height() - 2));  // below the rows
    EXPECT_EQ(form->edt1->currentText(), "untouched");
}

TEST_F(ListTest, DoubleClickOpensTheVendorWatchPage) {
    // Unsorted, row 1 is v2.
    QTest::mouseDClick(form->lv1->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(1));
    EXPECT_EQ(platform.opened,
              QStringList({QStringLiteral("http://www.%1/watch.php?v=v2").arg(site.host())}));
    EXPECT_EQ(form->edt1->currentText(), watchAddress("v2"));
}

TEST_F(ListTest, RightPressShowsTheMenuForThatRow) {
    // Row 2 is v3, so the menu actions that follow act on v3.
    press(Qt::RightButton, rowCenter(2));
    EXPECT_TRUE(form->bsm1->isVisible());
    form->bsm1->hide();
    form->WatchThisOnline1->trigger();
    EXPECT_EQ(platform.opened,
              QStringList({QStringLiteral("http://www.%1/watch.php?v=v3").arg(site.host())}));

    form->DigThis1->trigger();
    EXPECT_EQ(form->edt1->currentText(), watchAddress("v3"));
    EXPECT_EQ(form->lv1Items->count(), 0);  // v3's page lists nothing
}

TEST_F(ListTest, DigThisReplacesTheListWithTheRowsRelatedVideos) {
    press(Qt::LeftButton, rowCenter(1));
    form->DigThis1->trigger();
    EXPECT_EQ(listedIds(), QStringList({"w1"}));
    EXPECT_EQ(form->edt1->currentText(), watchAddress("v2"));
}

TEST_F(ListTest, MenuOnAnEmptyListDoesNothing) {
    // An empty list still shows the menu, but its actions neither open a page nor request
    // "nothing" a second time.
    dig("nothing", 1);
    press(Qt::RightButton, QPoint(20, 20));
    EXPECT_TRUE(form->bsm1->isVisible());
    form->bsm1->hide();
    form->WatchThisOnline1->trigger();
    form->DigThis1->trigger();
    EXPECT_TRUE(platform.opened.isEmpty());
    EXPECT_EQ(watchRequests().count("nothing"), 1);
}

}  // namespace
