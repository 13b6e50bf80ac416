// The Dig command and the page explorer, driven through the window against a
// fake video site.
#include "support/window_fixture.h"

#include "gui/result_list_view.h"
#include "gui/result_model.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {

const QString kDownloadError =
    QStringLiteral("Download error, please check your internet connection and retry");

// Builds identifiers by appending 1..count to prefix, so ids("m", 12) gives "m1" through "m12",
// and a count of zero gives an empty list.
QStringList ids(const char* prefix, int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
    return list;
}

// Every test starts from the same fake related-video graph, with the window already open and no
// requests recorded.
class DigTest : public WindowTest {
  protected:
    void SetUp() override {
        // start -> a1 a2 a3; each ai -> b(i) and shared s; each bi -> c(i); c's
        // lead nowhere new.
        site.setRelated("start", {"a1", "a2", "a3"});
        site.setRelated("a1", {"b1", "s", "start"});
        site.setRelated("a2", {"b2", "s", "a1"});
        site.setRelated("a3", {"b3", "s"});
        site.setRelated("b1", {"c1"});
        site.setRelated("b2", {"c2"});
        site.setRelated("b3", {"c3", "a3"});
        open();
        // Clears what open() requested, so that watchRequests() and the thumbnail counts reflect
        // only the dig under test.
        site.clearRequests();
    }
    // The tests treat the window as idle once both btn5 and bsSkinButton3 are enabled again.
    bool idle() const { return form->btn5->isEnabled() && form->bsSkinButton3->isEnabled(); }
};

TEST_F(DigTest, DepthOneListsTheStartPageInOrderWithThumbnails) {
    dig("start", 1);
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3"}));
    EXPECT_EQ(watchRequests(), QStringList({"start"}));
    // Exactly one "/vi/" request per listed row shows that each thumbnail is fetched once.
    EXPECT_EQ(site.requests("/vi/").size(), 3);
    EXPECT_EQ(form->ImageList1.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form->ImageList1.indexOf(form->lv1Items->row(i).video.id), i);
    const RelatedVideo& first = form->lv1Items->row(0).video;
    EXPECT_EQ(first.title, "Title a1");
    EXPECT_EQ(first.length, "1:00");
    EXPECT_TRUE(form->Label2->isVisible());
    EXPECT_EQ(form->Label2->text(), "3 Videos Found");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_EQ(platform.panes.at(1)->navigations,
              QStringList({QStringLiteral("http://%1/ads.php").arg(site.host())}));
}

TEST_F(DigTest, DepthTwoExploresLastRowFirstAndSkipsListedVideos) {
    dig("start", 2);
    // The explorer walks the rows last first: a3, then a2, then a1.
    EXPECT_EQ(watchRequests(), QStringList({"start", "a3", "a2", "a1"}));
    // "s" is added once; "a1" on a2's page is already listed; "start" is not a
    // row, so it is added.
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3", "b3", "s", "b2", "b1", "start"}));
    EXPECT_EQ(form->Label2->text(), "8 Videos Found");
    EXPECT_EQ(form->ImageList1.count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form->ImageList1.indexOf(form->lv1Items->row(i).video.id), i);
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, DepthThreeExploresEveryRowOfTheFirstLevelAgain) {
    dig("start", 3);
    // The third level revisits all eight listed rows, again last first, so a1 to a3 are fetched a
    // second time.
    const QStringList second = {"start", "b1", "b2", "s", "b3", "a3", "a2", "a1"};
    EXPECT_EQ(watchRequests(), QStringList({"start", "a3", "a2", "a1"}) + second);
    EXPECT_EQ(listedIds(),
              QStringList({"a1", "a2", "a3", "b3", "s", "b2", "b1", "start", "c1", "c2", "c3"}));
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, StartPageListsDuplicatesAndExplorerSkipsThemInOnePage) {
    site.setRelated("dup", {"x", "x", "X"});
    site.setRelated("x", {"y", "y", "X"});
    dig("dup", 2);
    // No duplicate test on the start page; identifiers differ by case are
    // different videos.
    EXPECT_EQ(listedIds(), QStringList({"x", "x", "X", "y"}));
}

TEST_F(DigTest, TheListScrollsOneLinePerRowSoTheNewestRowsShow) {
    site.setRelated("many", ids("m", 12));
    dig("many", 1);
    const int last = form->lv1Items->count() - 1;
    // Twelve rows need a scroll, so a scroll bar value above zero together with the visible last
    // row means the list moved down to show them.
    EXPECT_GT(form->lv1->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(form->lv1->viewport()->rect().intersects(
        form->lv1->visualRect(form->lv1Items->index(last, 1))));
}

// The list is scrolled to the newest rows once a frame, and such a frame comes without anything
// else in the window asking for one.
TEST_F(DigTest, TheListFollowsTheRowsWhileTheDigRuns) {
    site.setRelated("many", ids("m", 12));
    bool followed = false;
    QObject::connect(form->lv1Items, &QAbstractItemModel::rowsInserted, form.get(), [&] {
        // The check runs only when the tenth row arrives, while the dig is still going.
        if (form->lv1Items->count() != 10)
            return;
        const auto newestShows = [&] {
            return form->lv1->viewport()->rect().intersects(
                form->lv1->visualRect(form->lv1Items->index(9, 1)));
        };
        // qWaitFor processes events inside the rowsInserted handler, so the scroll must happen
        // without the dig returning first.
        followed =
            QTest::qWaitFor(newestShows, 5000) && form->lv1->verticalScrollBar()->value() > 0;
    });
    dig("many", 1);
    EXPECT_TRUE(followed);
    EXPECT_EQ(form->lv1Items->count(), 12);
}

TEST_F(DigTest, StopDuringTheStartPageEndsAfterTheCurrentRow) {
    QObject::connect(form->lv1Items, &QAbstractItemModel::rowsInserted, form.get(), [this] {
        // Clicking bsSkinButton1 as the second row appears lets that row stand but adds nothing
        // more, even at depth three.
        if (form->lv1Items->count() == 2)
            form->bsSkinButton1->click();
    });
    dig("start", 3);
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2"}));
    EXPECT_EQ(watchRequests(), QStringList({"start"}));
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, ClosingTheWindowDuringADigEndsTheDig) {
    QObject::connect(form->lv1Items, &QAbstractItemModel::rowsInserted, form.get(), [this] {
        if (form->lv1Items->count() == 2)
            form->close();
    });
    dig("start", 3);
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2"}));
    EXPECT_EQ(watchRequests(), QStringList({"start"}));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(DigTest, StopDuringALevelPassesOverTheRestOfTheLevel) {
    QObject::connect(form->lv1Items, &QAbstractItemModel::rowsInserted, form.get(), [this] {
        if (form->lv1Items->count() == 4)  // the first row a3's page adds
            form->bsSkinButton1->click();
    });
    dig("start", 3);
    // Stopping within a3's page leaves s unlisted and a2 never fetched, so the stop takes effect
    // mid-page as well as mid-level.
    EXPECT_EQ(watchRequests(), QStringList({"start", "a3"}));
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3", "b3"}));
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, ThumbnailFailureOnTheStartPageEndsTheDigWithOneMessage) {
    site.fail("/vi/a3/default.jpg");
    dig("start", 2);
    // A thumbnail failure on the start page gives a single message, and the rows before the failed
    // one stay listed.
    EXPECT_EQ(platform.messages, QStringList({kDownloadError}));
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2"}));
    EXPECT_EQ(watchRequests(), QStringList({"start"}));
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, ThumbnailFailureInTheExplorerSkipsThatVideoSilently) {
    site.fail("/vi/b3/default.jpg");
    dig("start", 2);
    EXPECT_TRUE(platform.messages.isEmpty());
    // In the explorer a failed thumbnail drops only that video, and the walk carries on to b2 with
    // no message.
    EXPECT_FALSE(listedIds().contains("b3"));
    EXPECT_TRUE(listedIds().contains("b2"));
}

TEST_F(DigTest, PageFailureInALevelShowsOneMessageAndEndsAfterTheLevel) {
    site.fail("/watch?v=a3");
    site.fail("/watch?v=a2");
    dig("start", 3);
    EXPECT_EQ(platform.messages, QStringList({kDownloadError}));
    // After a3's page fails, a2 and a1 are not fetched and the third level never starts; the
    // failure set for a2 is therefore never reached.
    EXPECT_EQ(watchRequests(), QStringList({"start", "a3"}));
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3"}));
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, StartPageFailureLeavesAnEmptyListAndIdleButtons) {
    // The first dig fills the list, so the empty list afterwards shows that a failed start page
    // clears the earlier results.
    dig("start", 1);
    site.fail("/watch?v=gone");
    dig("gone", 2);
    EXPECT_EQ(platform.messages, QStringList({kDownloadError}));
    EXPECT_EQ(form->lv1Items->count(), 0);
    EXPECT_FALSE(form->Label2->isVisible());
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, WrongAddressesAreRefusedAndEmptyTheList) {
    dig("start", 1);
    // The three refused inputs are blank text, text that is not an address, and an address on
    // another host without a v parameter.
    for (const QString text : {"   ", "cats", "http://example.org/watch?x=1"}) {
        form->edt1->setEditText(text);
        form->btn5Click(form->btn5);
    }
    EXPECT_EQ(platform.messages,
              QStringList(3, QStringLiteral("Please make sure you type correct Youtube URL.")));
    // A refused address also empties the list that the first dig filled.
    EXPECT_EQ(form->lv1Items->count(), 0);
    EXPECT_FALSE(form->Label2->isVisible());
}

TEST_F(DigTest, ShortLinkAndEnterDigLikeTheLongAddress) {
    form->cbb2->setCurrentText("1");
    // Text before the short link is tolerated, and pressing Enter starts the dig just as the
    // button does.
    form->edt1->setEditText("see http://youtu.be/start");
    QTest::keyClick(form->edt1, Qt::Key_Return);
    EXPECT_EQ(watchRequests(), QStringList({"start"}));
    EXPECT_EQ(listedIds().size(), 3);
}

TEST_F(DigTest, PageWithoutMarkupListsNothingAndSaysNothing) {
    site.setPage("/watch?v=plain", "<html><body>nothing here</body></html>");
    dig("plain", 3);
    EXPECT_EQ(form->lv1Items->count(), 0);
    EXPECT_FALSE(form->Label2->isVisible());
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(idle());
}

TEST_F(DigTest, ABrokenPatternGoesToTheErrorReportAndTheWindowGoesOn) {
    form->regx = "(unclosed";
    form->cbb2->setCurrentText("1");
    form->edt1->setEditText(watchAddress("start"));
    form->btn5->click();
    // A pattern that fails to compile goes to platform.errors rather than to platform.messages.
    ASSERT_EQ(platform.errors.size(), 1);
    EXPECT_TRUE(
        platform.errors[0].startsWith("TPerlRegEx.Compile() - Error in regex at offset 9: "))
        << platform.errors[0].toStdString();
    EXPECT_TRUE(idle());
    form->btn5->click();  // fails the same way every time
    EXPECT_EQ(platform.errors.size(), 2);
}

TEST_F(DigTest, ADigRequestDuringADigIsIgnored) {
    bool triedNested = false;
    QObject::connect(form->lv1Items, &QAbstractItemModel::rowsInserted, form.get(), [&] {
        if (form->lv1Items->count() == 1 && !triedNested) {
            triedNested = true;
            form->edt1->setEditText(watchAddress("b1"));
            // Pressing Enter with another address while the first row is being added must leave
            // the running dig unchanged.
            form->edt1KeyDown(form->edt1, Qt::Key_Return);
        }
    });
    dig("start", 1);
    EXPECT_TRUE(triedNested);
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3"}));
    // Only the start page was fetched, so the nested request for b1 started nothing.
    EXPECT_EQ(watchRequests(), QStringList({"start"}));
}

}  // namespace
