// The window digs YouTube and an Invidious instance through local HTTPS stand-ins: the source
// choice, remembered between runs; an address that decides by itself; rows that open on their own
// site; Feel Lucky; refusals told in words.
#include "app/source_picker.h"
#include "gui/result_list_view.h"
#include "gui/result_model.h"
#include "panes/web_pane.h"
#include "support/window_fixture.h"
#include "support/youtube_stand_in.h"

#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>

namespace {

class YouTubeWindowTest : public WindowTest {
  protected:
    // Builds the window from the shared config with only its sources replaced, so a reopen with
    // the same hosts reads the same settings; assigning to form replaces any earlier window.
    TForm1& openWith(const SourceHosts& hosts) {
        SiteConfig c = config();
        c.sources = hosts;
        form = std::make_unique<TForm1>(c, platform);
        form->show();
        return *form;
    }
    // The instance text is set and editingFinished is emitted by hand before the index changes,
    // because setText alone never emits that signal; an empty instance is passed when none is
    // given.
    void choose(int index, const QString& instance = {}) {
        form->Source->instance->setText(instance);
        Q_EMIT form->Source->instance->editingFinished();
        form->Source->combo->setCurrentIndex(index);
    }
    // Fills the address box, writes the depth as text into cbb2, and calls the btn5 click handler
    // directly rather than clicking the button.
    void digAddress(const QString& address, int depth = 1) {
        form->edt1->setEditText(address);
        form->cbb2->setCurrentText(QString::number(depth));
        form->btn5Click(form->btn5);
    }

    YouTubeStandIn youTube;
};

// Rows a depth-1 dig of startvideo1 must list, in this order, whichever source is chosen.
const QStringList kStartRows = {"compactvid1", "lockupvideo", "contonlypge", "redirectvid",
                                "gzipvideo01"};

TEST_F(YouTubeWindowTest, DigsTheChosenSourceOrTheAddressAndOpensRowsOnYouTube) {
    openWith(youTube.hosts());
    for (int choice : {1, 0}) {  // YouTube chosen; the build's site chosen, the address decides
        SCOPED_TRACE(choice);
        choose(choice);
        digAddress(QStringLiteral("https://youtu.be/startvideo1"));
        EXPECT_EQ(listedIds(), kStartRows);
        EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join('\n').toStdString();
    }
    EXPECT_TRUE(watchRequests().isEmpty());  // nothing went to the build's site
    EXPECT_GT(form->ImageList1.count(), 0);

    // Row 1 is lockupvideo; the double-click and Watch This Online each open its YouTube address,
    // hence the list of two equal entries.
    form->lv1->selectionModel()->select(
        form->lv1Items->index(1, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form->lv1DblClick(form->lv1);
    form->WatchThisOnline1->trigger();
    EXPECT_EQ(platform.opened, QStringList(2, "https://www.youtube.com/watch?v=lockupvideo"));

    // "Dig This!" digs the row on its own site.
    form->DigThis1->trigger();
    EXPECT_EQ(form->edt1->currentText(), "https://www.youtube.com/watch?v=lockupvideo");
    EXPECT_EQ(listedIds(), QStringList({"level2video"}));
    // Only when the variable names a file does the test dig two levels from a YouTube address and
    // save a picture of the window there.
    if (!qEnvironmentVariableIsEmpty("CLIPVANE_TEST_SCREENSHOT")) {
        choose(1);
        digAddress(QStringLiteral("https://www.youtube.com/watch?v=startvideo1"), 2);
        form->grab().save(qEnvironmentVariable("CLIPVANE_TEST_SCREENSHOT"));
    }
}

TEST_F(YouTubeWindowTest, TheChoiceAndTheInstanceAreRememberedBetweenRuns) {
    openWith(youTube.hosts());
    // Child geometry is relative to the parent, so the picker's widgets are checked against the
    // group's size placed at the origin, and against each older control for overlap.
    const QRect group = form->GroupBox2->geometry();
    const std::vector<QWidget*> ours = {form->Source->label, form->Source->combo,
                                        form->Source->instance};
    const std::vector<QWidget*> todays = {
        form->btn5,   form->bsSkinButton1, form->btn1,          form->cbb2,
        form->Label1, form->edt1,          form->bsSkinButton3, form->WebBrowser1->widget()};
    for (QWidget* w : ours) {
        EXPECT_TRUE(QRect(QPoint(0, 0), group.size()).contains(w->geometry()));
        for (QWidget* other : todays)
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << other->objectName().toStdString();
    }
    // The instance field stays off for sources 0 and 1 and turns on with source 2.
    EXPECT_FALSE(form->Source->instance->isEnabled());
    choose(2, QStringLiteral("https://inv.example:8443"));
    EXPECT_TRUE(form->Source->instance->isEnabled());
    // Destroying the window before reopening lets the new window show what the old one kept.
    form.reset();
    openWith(youTube.hosts());
    EXPECT_EQ(form->Source->combo->currentIndex(), 2);
    EXPECT_EQ(form->Source->instance->text(), "https://inv.example:8443");
}

TEST_F(YouTubeWindowTest, FeelLuckyPicksFromAnInstanceAndSaysWhenThereIsNoList) {
    openWith(youTube.hosts());
    choose(1);
    form->bsSkinButton3Click(form->bsSkinButton3);
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(platform.messages[0].contains("no list of videos"))
        << platform.messages[0].toStdString();
    EXPECT_TRUE(youTube.server().requests().empty());

    // Replies are served in queue order: popular is refused with 404, trending gives three ids,
    // then the chosen video gives its recommendations; the first trending id is the one dug, as
    // the address box and third request show.
    choose(2, youTube.base());
    youTube.server().push(ScriptedServer::status(404, "", R"({"error": "popular is off"})"));
    youTube.server().push(ScriptedServer::ok(
        R"([{"videoId": "trending001"}, {"videoId": "trending002"}, {"videoId": "trending003"}])",
        "Content-Type: application/json\r\n"));
    youTube.server().push(ScriptedServer::ok(
        R"({"recommendedVideos": [{"videoId": "recommended", "title": "R", "lengthSeconds": 61,
             "viewCount": 5, "author": "A", "videoThumbnails": [{"quality": "default",
             "url": "/vi/recommended/default.jpg", "width": 120, "height": 90}]}]})",
        "Content-Type: application/json\r\n"));
    form->bsSkinButton3Click(form->bsSkinButton3);
    EXPECT_EQ(form->edt1->currentText(), youTube.base() + "/watch?v=trending001");
    EXPECT_EQ(listedIds(), QStringList({"recommended"}));
    const auto requests = youTube.server().requests();
    // Only the first three requests are checked, so later ones do not fail the test.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].target(), "/api/v1/popular");
    EXPECT_EQ(requests[1].target(), "/api/v1/trending");
    EXPECT_EQ(requests[2].target(), "/api/v1/videos/trending001");
}

TEST_F(YouTubeWindowTest, ARefusedStartPageIsAMessageInItsOwnWords) {
    openWith(youTube.hosts());
    choose(1);
    // The page answers 200 with a bot check, so the refusal must be found in the body, not the
    // status; a bare id is dug.
    youTube.setReply("startvideo1",
                     ScriptedServer::ok("<html>Sign in to confirm you're not a bot</html>"));
    digAddress(QStringLiteral("startvideo1"));
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(platform.messages[0].contains("confirm you're not a bot"))
        << platform.messages[0].toStdString();
    EXPECT_EQ(form->lv1Items->count(), 0);
}

}  // namespace
