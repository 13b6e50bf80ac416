// The main window: what a user sees at start, the resize rule, the remote
// configuration, the clipboard, Feel Lucky and the donation menu.
#include "support/window_fixture.h"

#include "build_config.h"
#include "discovery/related_videos.h"
#include "gui/result_list_view.h"
#include "gui/result_model.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <utility>

namespace {

// Built from the same CLIPVANE_CAPTION macro as the program, so the remote-configuration cases
// follow whatever caption the build uses.
const QString kCaption = QStringLiteral(CLIPVANE_CAPTION);

// Lists a menu's entries in order, with each separator as "-", so a whole menu can be compared
// with one string list.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Checks the state right after open(). This covers the title with the build's version, the 850x589
// size, the depth combo offering 1 to 3 with 2 chosen, the hidden found label, the captions,
// zeroed Feel Lucky and sort state, the columns and both menus.
TEST_F(WindowTest, StartsAsTheUserExpectsIt) {
    TForm1& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Clipvane %1 - Expand Your YouTube Experience")
                                   .arg(QStringLiteral(CLIPVANE_VERSION)));
    EXPECT_EQ(w.size(), QSize(850, 589));
    EXPECT_EQ(w.cbb2->count(), 3);
    EXPECT_EQ(w.cbb2->itemText(0), "1");
    EXPECT_EQ(w.cbb2->itemText(2), "3");
    EXPECT_EQ(w.cbb2->currentText(), "2");
    EXPECT_FALSE(w.cbb2->isEditable());
    EXPECT_TRUE(w.edt1->isEditable());
    EXPECT_FALSE(w.Label2->isVisible());
    EXPECT_EQ(w.btn5->text(), "Dig");
    EXPECT_EQ(w.bsSkinButton3->text(), "Feel Lucky");
    EXPECT_EQ(w.bsSkinButton1->text(), "Stop");
    EXPECT_EQ(w.btn1->text(), "Make A Donation");
    EXPECT_EQ(w.lucky, 0);
    EXPECT_FALSE(w.bsort);
    EXPECT_EQ(w.nSortCol, 0);

    const QStringList captions = {"#", "Title", "Video Length", "View Counts"};
    const int widths[] = {140, 350, 100, 300};  // no "/v.0" here: the sponsor panel is hidden
    // ASSERT stops the test before the loop reads four columns from a model that has fewer.
    ASSERT_EQ(w.lv1Items->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(w.lv1Items->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  captions[c]);
        EXPECT_EQ(w.lv1->columnWidth(c), widths[c]) << c;
    }
    // The icon size matches the 120 by 120 thumbnails.
    EXPECT_EQ(w.lv1->iconSize(), QSize(120, 120));
    EXPECT_EQ(actionTexts(w.bsm1),
              QStringList({"Watch This Online", "Dig This!", "-", "Sort by Title",
                           "Sort by Video Length", "Sort by View Counts", "-", "Save List As\u2026",
                           "Show Graph", "Open Dig\u2026", "Compare With\u2026"}));
    EXPECT_EQ(actionTexts(w.bsknpmn1),
              QStringList({"Simple Donation - $2", "Basic Donation - $5", "Sliver Donation - $10",
                           "Gold Donation - $20", "Platinum Donation - $30"}));

    // The expected tab order across the focusable controls, from the input box to the result list.
    QWidget* expected[] = {
        w.edt1, w.btn5, w.cbb2, w.bsSkinButton1, w.btn1, w.bsSkinButton3, w.WebBrowser1->widget(),
        w.lv1};
    // From each control, the walk skips widgets that take no focus and widgets inside the current
    // control, such as a combo box's own editor. It stops at the expected control or at the first
    // other focusable widget, which must be the expected one.
    for (size_t i = 0; i + 1 < std::size(expected); ++i) {
        QWidget* next = expected[i]->nextInFocusChain();
        while (next != expected[i + 1] &&
               (next->focusPolicy() == Qt::NoFocus || expected[i]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected[i + 1]) << i;
    }
    // The social pane is loaded once, when the window is shown.
    EXPECT_EQ(platform.panes.at(0)->navigations,
              QStringList({QStringLiteral("http://%1/facebook.php").arg(site.host())}));
}

// At each size tried, the group box is two pixels narrower than pnl1 and pnl1 two narrower than
// the window, while Dig keeps its fixed rectangle.
TEST_F(WindowTest, TheInputRowFollowsTheWidthOfTheWindow) {
    TForm1& w = open();
    for (QSize size : {QSize(850, 589), QSize(1200, 700), QSize(600, 400)}) {
        w.resize(size);
        // Delivers the pending resize and layout events before anything is measured.
        QApplication::processEvents();
        EXPECT_EQ(w.GroupBox2->width(), w.pnl1->width() - 2) << size.width();
        EXPECT_EQ(w.pnl1->width(), w.width() - 2);
        EXPECT_EQ(w.btn5->geometry(), QRect(400, 34, 81, 25));
    }
    // The same width rule must hold once the window is maximised.
    w.showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(w.GroupBox2->width(), w.pnl1->width() - 2);
}

// Pins each control of the input row to an exact rectangle in its parent's coordinates.
TEST_F(WindowTest, TheInputRowHasTheLayoutsGeometry) {
    TForm1& w = open();
    const std::pair<QWidget*, QRect> rows[] = {
        {w.edt1, {8, 40, 273, 19}},    {w.bsSkinButton3, {300, 34, 81, 25}},
        {w.btn5, {400, 34, 81, 25}},   {w.bsSkinButton1, {503, 34, 81, 25}},
        {w.btn1, {606, 34, 91, 25}},   {w.WebBrowser1->widget(), {710, 25, 110, 50}},
        {w.Label1, {8, 64, 99, 13}},   {w.cbb2, {128, 64, 81, 17}},
        {w.Label2, {232, 64, 65, 13}},
    };
    for (const auto& [widget, rect] : rows)
        EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
}

// Measured with the fonts the window really got: a caption wider than its control is clipped.
TEST_F(WindowTest, EveryCaptionFitsItsControl) {
    TForm1& w = open();
    // Fails when the text's advance is wider than the room, or the font's line height is taller,
    // naming the control, text, font family and pixel size.
    auto fits = [](const QFont& font, const QString& text, const QRect& room, const QString& who) {
        const QFontMetrics metrics(font);
        EXPECT_LE(metrics.horizontalAdvance(text), room.width())
            << who.toStdString() << ": \"" << text.toStdString() << "\" in "
            << font.family().toStdString() << " " << font.pixelSize() << "px";
        EXPECT_LE(metrics.height(), room.height()) << who.toStdString();
    };
    for (QPushButton* button : {w.bsSkinButton3, w.btn5, w.bsSkinButton1, w.btn1}) {
        QStyleOptionButton option;
        // initFrom copies the button's state and rectangle, and the text is set so the style can
        // account for it. SE_PushButtonContents is then the area inside the frame.
        option.initFrom(button);
        option.text = button->text();
        fits(button->font(), button->text(),
             button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
             button->objectName());
    }
    for (QLabel* label : {w.Label1, w.Label2, w.Panel5})
        fits(label->font(), label->text(), label->contentsRect(), label->objectName());
    fits(w.GroupBox2->font(), w.GroupBox2->title(), w.GroupBox2->rect(), w.GroupBox2->objectName());

    QStyleOptionComboBox comboOption;
    comboOption.initFrom(w.cbb2);
    // The combo's edit field is the room an item's text gets, measured the same way for all three
    // items.
    const QRect field = w.cbb2->style()->subControlRect(QStyle::CC_ComboBox, &comboOption,
                                                        QStyle::SC_ComboBoxEditField, w.cbb2);
    for (int i = 0; i < w.cbb2->count(); ++i)
        fits(w.cbb2->font(), w.cbb2->itemText(i), field, w.cbb2->objectName());

    for (QMenu* menu : {w.bsm1, w.bsknpmn1}) {
        // Polishing applies the style and font before actionGeometry is asked for item rectangles.
        menu->ensurePolished();
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                fits(menu->font(), action->text(), menu->actionGeometry(action),
                     action->objectName());
        }
    }
}

// Feel Lucky's position must restart at zero on every show, not only the first.
TEST_F(WindowTest, LuckyIsZeroWheneverTheWindowIsShown) {
    TForm1& w = open();
    w.lucky = 6;
    w.hide();
    w.show();
    EXPECT_EQ(w.lucky, 0);
}

// ---- remote configuration ----

struct ConfigCase {
    const char* name;
    QByteArray file;  // served as "/v.0"; empty: no such page (404)
    // Whether the window's related-video pattern became the file's second line.
    bool patternReplaced;
    // Whether the outdated-version confirmation was shown.
    bool asked;
    // Whether the sponsor pane is visible, which also narrows the last column.
    bool sponsorShown;
};

// Runs the same check over each ConfigCase listed below.
class RemoteConfigTest : public WindowTest, public ::testing::WithParamInterface<ConfigCase> {};

// The case's file is served before open(), and every result is checked right after it: pattern,
// confirmation, sponsor pane and last column width.
TEST_P(RemoteConfigTest, AppliesTheOutcomeTable) {
    const ConfigCase& c = GetParam();
    if (!c.file.isEmpty())
        site.setPage("/v.0", c.file);
    TForm1& w = open();
    // Without a usable second line the pattern stays the built-in one.
    EXPECT_EQ(w.regx, c.patternReplaced ? QStringLiteral("line-two") : builtInRelatedPattern());
    EXPECT_EQ(platform.confirmations.size(), c.asked ? 1 : 0);
    EXPECT_EQ(w.Panel4->isVisible(), c.sponsorShown);
    // The last column gives up 200 pixels to the sponsor pane: it is 100 wide with the pane and
    // 300 without.
    EXPECT_EQ(w.lv1->columnWidth(3), c.sponsorShown ? 100 : 300);
    EXPECT_TRUE(platform.opened.isEmpty());  // the dialog was cancelled
    EXPECT_TRUE(platform.errors.isEmpty());
}

// UTF-8 form of the caption, the first line a matching file starts with.
const QByteArray kCaptionBytes = kCaption.toUtf8();

// Lays out each UTF-16 code unit low byte first, so 'A' (0x0041) gives 0x41 then 0x00, building
// the little-endian text that follows the byte-order mark.
QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// In these cases a second line replaces the pattern, and a third line, even an empty one, shows
// the sponsor pane. CR LF, LF and a lone CR all end lines, and a byte-order mark before the
// caption still counts as a match. A first line differing only in case or by a trailing blank
// brings up the confirmation, and a single 5000-byte line changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, RemoteConfigTest,
    ::testing::Values(
        ConfigCase{"NoFile", "", false, false, false},
        ConfigCase{"OneLongLine", QByteArray(5000, 'x'), false, false, false},
        ConfigCase{"TwoLines", kCaptionBytes + "\r\nline-two", true, false, false},
        ConfigCase{"TwoLinesEnded", kCaptionBytes + "\r\nline-two\r\n", true, false, false},
        ConfigCase{"TwoLinesAndAnEmptyThird", kCaptionBytes + "\r\nline-two\r\n\r\n", true, false,
                   true},
        ConfigCase{"ThreeLinesCurrent", kCaptionBytes + "\nline-two\nsponsor\n", true, false, true},
        ConfigCase{"ThreeLinesLoneCR", kCaptionBytes + "\rline-two\rsponsor", true, false, true},
        ConfigCase{"CaptionInOtherCase", kCaption.toLower().toUtf8() + "\nline-two\nx", true, true,
                   true},
        ConfigCase{"CaptionWithTrailingBlank", kCaptionBytes + " \nline-two\nx", true, true, true},
        ConfigCase{"Utf8Bom", "\xEF\xBB\xBF" + kCaptionBytes + "\nline-two\nx", true, false, true},
        ConfigCase{"Utf16LeBom", QByteArray("\xFF\xFE", 2) + utf16le(kCaption + "\nline-two\nx"),
                   true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A first line naming another version brings the confirmation with exactly this text. Answering
// yes opens the site's root page, and the window stays open.
TEST_F(WindowTest, OkOnTheOutdatedDialogOpensTheVendorSite) {
    site.setPage("/v.0", "Clipvane 3.0\nline-two\nx\n");
    platform.confirmAnswer = true;
    open();
    EXPECT_EQ(platform.confirmations,
              QStringList({"The current version is outdated\r\nDo you want to "
                           "Download the newest "
                           "version on our website right now?"}));
    EXPECT_EQ(platform.opened, QStringList({QStringLiteral("http://%1/").arg(site.host())}));
    EXPECT_TRUE(form->isVisible());
}

// The window reports one error naming the v.0 scratch file it could not create. It then goes on
// with an empty pattern, the sponsor pane shown and Dig enabled.
TEST_F(WindowTest, AScratchFolderThatCannotBeWrittenIsReportedAndTheWindowStillWorks) {
    platform.folder = QStringLiteral("/nonexistent-clipvane-folder/");
    TForm1& w = open();
    ASSERT_EQ(platform.errors.size(), 1);
    EXPECT_TRUE(
        platform.errors[0].startsWith("Cannot create file \"/nonexistent-clipvane-folder/v.0\". "));
    EXPECT_TRUE(w.regx.isEmpty());
    EXPECT_TRUE(w.Panel4->isVisible());
    EXPECT_TRUE(w.btn5->isEnabled());
}

// ---- clipboard ----

TEST_F(WindowTest, ClipboardVideoAddressesFillTheInputBox) {
    // Text already on the clipboard before open() must reach the input box at start-up, reduced to
    // the watch address for its id.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("look: http://www.example.com/watch?v=early&feature=related");
    TForm1& w = open();
    EXPECT_EQ(w.edt1->currentText(),
              watchAddress("early"));  // already there at start-up

    struct Case {
        const char* text;
        const char* expectedId;  // nullptr: box unchanged
    } cases[] = {
        {"http://www.example.com/watch?v=abc123&feature=related", "abc123"},
        {"http://youtu.be/short1", "short1"},
        {"plain words", nullptr},
    };
    for (const Case& c : cases) {
        // Typing in the box first shows whether the clipboard change replaced it.
        w.edt1->setEditText("typing");
        clipboard->setText(QString::fromUtf8(c.text));
        // Lets the clipboard's change signal reach the window.
        QApplication::processEvents();
        EXPECT_EQ(w.edt1->currentText(),
                  c.expectedId ? watchAddress(c.expectedId) : QStringLiteral("typing"))
            << c.text;
    }
    w.edt1->setEditText("typing");
    // An image on the clipboard carries no text, so the box keeps what was typed.
    QImage picture(4, 4, QImage::Format_RGB32);
    clipboard->setImage(picture);
    QApplication::processEvents();
    EXPECT_EQ(w.edt1->currentText(), "typing");
    // Cleared so that a later test does not start up with this clipboard content.
    clipboard->clear();
}

// ---- Feel Lucky ----

TEST_F(WindowTest, FeelLuckyPicksEveryOtherReferenceAndDigsIt) {
    // The home page lists four watch references; the third carries an extra parameter that is kept
    // in the address.
    site.setPage("/",
                 "<a href=\"/watch?v=r1\"><a href=\"/watch?v=r2\">"
                 "<a href=\"/watch?v=r3&list=x\"><a href=\"/watch?v=r4\">");
    site.setRelated("r1", {"k1"});
    site.setRelated("r3", {"k3"});
    TForm1& w = open();
    // Depth 1, so each dig lists only the related videos of the picked reference.
    w.cbb2->setCurrentText("1");
    const QString prefix = QStringLiteral("http://%1/watch?v=").arg(site.host());

    // lucky indexes the references and grows by two per click. Index 0 gives r1, then index 2
    // gives r3. At index 4, past the four references, the last one, r4, is taken and lucky becomes
    // 6.
    w.bsSkinButton3Click(w.bsSkinButton3);
    EXPECT_EQ(w.edt1->currentText(), prefix + "r1");
    EXPECT_EQ(listedIds(), QStringList({"k1"}));
    EXPECT_EQ(w.lucky, 2);

    w.bsSkinButton3Click(w.bsSkinButton3);
    EXPECT_EQ(w.edt1->currentText(), prefix + "r3&list=x");
    EXPECT_EQ(listedIds(), QStringList({"k3"}));

    w.bsSkinButton3Click(w.bsSkinButton3);  // only four references: the last one
    EXPECT_EQ(w.edt1->currentText(), prefix + "r4");
    EXPECT_EQ(w.lucky, 6);
    EXPECT_TRUE(w.btn5->isEnabled() && w.bsSkinButton3->isEnabled());

    // With the home page failing, a message is shown, lucky stays at 6 and both buttons are
    // enabled again.
    site.fail("/");
    w.bsSkinButton3Click(w.bsSkinButton3);
    EXPECT_EQ(platform.messages, QStringList({"Download error, please check your internet "
                                              "connection and retry"}));
    EXPECT_EQ(w.lucky, 6);
    EXPECT_TRUE(w.btn5->isEnabled() && w.bsSkinButton3->isEnabled());
}

TEST_F(WindowTest, FeelLuckyWithoutReferencesDoesNothing) {
    // A home page with no watch references must leave the box, lucky and the buttons as they were,
    // with no message.
    site.setPage("/", "<html>no videos today</html>");
    TForm1& w = open();
    w.edt1->setEditText("kept");
    w.bsSkinButton3Click(w.bsSkinButton3);
    EXPECT_EQ(w.edt1->currentText(), "kept");
    EXPECT_EQ(w.lucky, 0);
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(w.btn5->isEnabled() && w.bsSkinButton3->isEnabled());
}

TEST_F(WindowTest, FeelLuckyTakesAHomePageWithOneInvalidByteAsEmpty) {
    // A byte that is invalid in UTF-8 makes the whole home page count as empty, so neither of its
    // two references is taken.
    site.setPage("/", "<a href=\"/watch?v=r1\">caf\xe9</a><a href=\"/watch?v=r2\">");
    site.setRelated("r1", {"k1"});
    TForm1& w = open();
    w.edt1->setEditText("kept");
    // Clears the requests made while opening, so watchRequests() shows only what the click caused.
    site.clearRequests();
    w.bsSkinButton3Click(w.bsSkinButton3);
    EXPECT_EQ(w.edt1->currentText(), "kept");
    EXPECT_EQ(w.lucky, 0);
    EXPECT_TRUE(watchRequests().isEmpty());
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(w.btn5->isEnabled() && w.bsSkinButton3->isEnabled());
}

// ---- donation menu ----

TEST_F(WindowTest, DonationItemsOpenTheirPaymentPages) {
    TForm1& w = open();
    // btn1Click pops up the donation menu; it is hidden again before an item is triggered
    // directly.
    w.btn1Click(w.btn1);
    EXPECT_TRUE(w.bsknpmn1->isVisible());
    w.bsknpmn1->hide();
    w.bsknpmn1->actions().at(3)->trigger();  // "Gold Donation - $20"
    // The item opens one payment address whose query carries the item's amount, 20 here.
    ASSERT_EQ(platform.opened.size(), 1);
    EXPECT_TRUE(platform.opened[0].startsWith("https://pay.example/cgi-bin/webscr?cmd=_xclick&"));
    EXPECT_TRUE(platform.opened[0].contains("&amount=20&"));
}

// ---- sponsor pane hand-off ----

TEST_F(WindowTest, SponsorLinksWithTidGoToTheBrowserOnlyWhenTheyAreWebAddresses) {
    // A handler result of false means the pane does not load the link itself. An http link with
    // lowercase tid goes to the browser, one with uppercase TID is left to the pane, and a file
    // link with tid is refused without being opened.
    TForm1& w = open();
    RecordingPane* sponsor = platform.panes.at(1);
    ASSERT_TRUE(sponsor->handler);
    EXPECT_FALSE(sponsor->handler("http://ads.example/go?tid=7"));
    EXPECT_TRUE(sponsor->handler("http://ads.example/go?TID=7"));
    EXPECT_FALSE(sponsor->handler("file:///etc/passwd?tid=1"));
    EXPECT_EQ(platform.opened, QStringList({"http://ads.example/go?tid=7"}));
    // The stops land once the events are processed, one for each of the two links the handler
    // refused.
    QApplication::processEvents();
    EXPECT_EQ(sponsor->stops, 2);
    (void)w;
}

// A new-window request is opened in the browser only for web addresses. A sponsor request whose
// address carries tid also stops the sponsor pane, opened or not, while a social request with tid
// does not.
TEST_F(WindowTest, NewWindowsOfBothPanesOpenInTheBrowserAfterTheHandOffRule) {
    TForm1& w = open();
    RecordingPane* social = platform.panes.at(0);
    RecordingPane* sponsor = platform.panes.at(1);
    ASSERT_TRUE(social->newWindowHandler && sponsor->newWindowHandler);
    const struct {
        RecordingPane* pane;
        const char* url;
        bool opened;
        int sponsorStops;  // the hand-off rule stops the sponsor pane
    } cases[] = {
        {sponsor, "http://ads.example/go?tid=7", true, 1},
        {sponsor, "http://ads.example/plain", true, 0},
        {sponsor, "javascript:alert(1)", false, 0},
        {sponsor, "file:///etc/passwd?tid=1", false, 1},
        {social, "https://social.example/share?tid=3", true, 0},
        {social, "file:///etc/passwd", false, 0},
    };
    // The opened list is cleared and the stop count taken before each request, so each case is
    // judged on its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        platform.opened.clear();
        const int stops = sponsor->stops;
        c.pane->newWindowHandler(QString::fromLatin1(c.url));
        QApplication::processEvents();
        EXPECT_EQ(platform.opened,
                  c.opened ? QStringList{QString::fromLatin1(c.url)} : QStringList());
        EXPECT_EQ(sponsor->stops - stops, c.sponsorStops);
        // A new window never loads anything inside the panes.
        EXPECT_TRUE(social->navigations.size() <= 1 && sponsor->navigations.isEmpty());
    }
    (void)w;
}

}  // namespace
