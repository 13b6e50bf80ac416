// "Open Dig…" and "Compare With…": a kept dig comes back into the list, with its thumbnails and
// without a request, and works there as a fresh one; a dig is deleted only once confirmed; the
// list compared with an earlier dig marks its rows new or kept and lists the gone ones apart; a
// history that cannot be used is said in the dialog and left as it is.
#include "support/window_fixture.h"

#include "app/graph_window.h"
#include "app/history_window.h"
#include "gui/result_list_view.h"
#include "gui/result_model.h"
#include "history/dig_marks.h"
#include "history/dig_store.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>

namespace {

class OpenDigTest : public WindowTest {
  protected:
    void SetUp() override {
        // A history of this test's own.
        oldHome = qgetenv("XDG_DATA_HOME");
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        site.setRelated("start", {"a1", "a2", "a3"});
        site.setRelated("a3", {"b1", "a1"});
        site.setRelated("other", {"o1"});
        open();
    }
    void TearDown() override {
        form.reset();
        qputenv("XDG_DATA_HOME", oldHome);
    }
    // Runs the Open Dig or Compare With item with work done in its dialog.
    void inDialog(QAction* item, const std::function<void(DigHistoryDialog&)>& work) {
        platform.onDialog = [&](QDialog& dialog) {
            auto* history = qobject_cast<DigHistoryDialog*>(&dialog);
            ASSERT_TRUE(history);
            work(*history);
        };
        item->trigger();
        platform.onDialog = nullptr;
    }
    std::vector<DigSummary> kept() {
        QString error;
        auto store = DigStore::open(DigStore::defaultPath(), &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store ? store->listDigs() : std::vector<DigSummary>{};
    }
    QString tipOf(int shown) const {
        return form->lv1Items->data(form->lv1Items->index(shown, 1), Qt::ToolTipRole).toString();
    }
    QVariant backgroundOf(int shown) const {
        return form->lv1Items->data(form->lv1Items->index(shown, 2), Qt::BackgroundRole);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray oldHome;
    QTemporaryDir home;
};

TEST_F(OpenDigTest, TheItemsFollowTheMenusOwnWithTheirKey) {
    const QList<QAction*> actions = form->bsm1->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[actions.size() - 2], form->OpenDig1);
    EXPECT_EQ(actions.back(), form->CompareWith1);
    EXPECT_EQ(form->OpenDig1->text(), QString::fromUtf8("Open Dig\xE2\x80\xA6"));
    EXPECT_EQ(form->CompareWith1->text(), QString::fromUtf8("Compare With\xE2\x80\xA6"));
    EXPECT_EQ(form->OpenDig1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(form->actions().contains(form->OpenDig1));

    // Nothing on show yet: nothing to compare.
    form->bsm1->popup(form->lv1->viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(form->OpenDig1->isEnabled());
    EXPECT_FALSE(form->CompareWith1->isEnabled());
    form->bsm1->hide();
    form->CompareWith1->trigger();
    EXPECT_TRUE(platform.dialogs.isEmpty());
}

// While a dig runs neither item is offered, and Ctrl+O or a stray trigger opens nothing.
TEST_F(OpenDigTest, NeitherWhileADigRuns) {
    dig("other", 1);
    bool openOffered = true, compareOffered = true;
    QObject::connect(form->lv1Items, &QAbstractItemModel::rowsInserted, form.get(), [&] {
        if (form->lv1Items->count() != 2)
            return;
        form->bsm1->popup(form->lv1->viewport()->mapToGlobal(QPoint(5, 5)));
        openOffered = form->OpenDig1->isEnabled();
        compareOffered = form->CompareWith1->isEnabled();
        form->bsm1->hide();
        form->OpenDig1->trigger();
        form->CompareWith1->trigger();
    });
    dig("start", 1);
    EXPECT_FALSE(openOffered);
    EXPECT_FALSE(compareOffered);
    EXPECT_TRUE(platform.dialogs.isEmpty());
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3"}));
}

TEST_F(OpenDigTest, AKeptDigOpensWithItsThumbnailsWithoutARequestAndWorksAsAFreshOne) {
    dig("start", 2);
    const QStringList first = listedIds();
    ASSERT_EQ(first, QStringList({"a1", "a2", "a3", "b1"}));
    const QByteArray picture = form->lastDig()->thumbnail("b1");
    ASSERT_FALSE(picture.isEmpty());
    dig("other", 1);
    ASSERT_EQ(listedIds(), QStringList({"o1"}));
    form->ShowGraph1->trigger();
    const std::vector<DigSummary> digs = kept();
    ASSERT_EQ(digs.size(), 2u);
    site.clearRequests();

    inDialog(form->OpenDig1, [&](DigHistoryDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Open Dig");
        EXPECT_TRUE(d.problem().isEmpty());
        EXPECT_EQ(d.listedIds(), (std::vector<qint64>{digs[0].id, digs[1].id}));
        const QTreeWidgetItem* row = d.list()->topLevelItem(1);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(0), "Some video");  // the start page's title
        EXPECT_EQ(row->text(2), "2");
        EXPECT_EQ(row->text(4), "4");
        EXPECT_EQ(row->text(5), "finished");
        ASSERT_TRUE(d.select(digs[1].id));
        d.openButton()->click();
    });

    EXPECT_EQ(platform.dialogs, QStringList({"Open Dig"}));
    EXPECT_TRUE(site.requests().isEmpty()) << site.requests().join(' ').toStdString();
    EXPECT_EQ(listedIds(), first);
    EXPECT_EQ(form->lastDig()->thumbnail("b1"), picture);
    for (const QString& id : first)
        EXPECT_FALSE(form->ImageList1.pixmapFor(id).isNull()) << id.toStdString();
    EXPECT_EQ(form->ImageList1.count(), first.size());
    EXPECT_FALSE(form->lv1Items->data(form->lv1Items->index(3, 0), Qt::DecorationRole).isNull());
    EXPECT_EQ(form->Label2->text(), "4 Videos Found");
    EXPECT_EQ(form->graphWindow->session(), form->lastDig());
    EXPECT_EQ(form->lastDig()->edges().size(), 5u);

    // Sorting and saving work on it as on a fresh dig, and opening it kept nothing new.
    form->SortbyTitle1Click(form->SortbyTitle1);
    EXPECT_EQ(listedIds().size(), 4);
    QTemporaryDir out;
    platform.saveAnswer = out.filePath("opened.csv");
    form->SaveListAs1->trigger();
    const QByteArray csv = read(platform.saveAnswer);
    EXPECT_TRUE(csv.startsWith("position,")) << csv.constData();
    EXPECT_EQ(csv.count('\n'), 5);
    EXPECT_TRUE(site.requests().isEmpty());
    EXPECT_EQ(kept().size(), 2u);

    // A dig afterwards is a fresh one, kept on its own.
    dig("start", 1);
    EXPECT_EQ(listedIds(), QStringList({"a1", "a2", "a3"}));
    EXPECT_EQ(kept().size(), 3u);
}

TEST_F(OpenDigTest, ADigIsDeletedOnlyOnceConfirmedAndTheListStays) {
    dig("start", 1);
    dig("other", 1);
    const std::vector<DigSummary> digs = kept();
    ASSERT_EQ(digs.size(), 2u);

    platform.confirmAnswer = false;
    inDialog(form->OpenDig1, [&](DigHistoryDialog& d) {
        ASSERT_TRUE(d.select(digs[1].id));
        d.deleteButton()->click();
        EXPECT_EQ(d.listedIds().size(), 2u);
        d.reject();
    });
    ASSERT_EQ(platform.confirmations.size(), 1);
    EXPECT_TRUE(platform.confirmations[0].contains(QStringLiteral("dig %1 of").arg(digs[1].id)));
    EXPECT_TRUE(platform.confirmations[0].contains("Some video"));
    EXPECT_EQ(kept().size(), 2u);

    platform.confirmAnswer = true;
    inDialog(form->OpenDig1, [&](DigHistoryDialog& d) {
        ASSERT_TRUE(d.select(digs[1].id));
        d.deleteButton()->click();
        EXPECT_EQ(d.listedIds(), (std::vector<qint64>{digs[0].id}));
        d.deleteSelected();
        EXPECT_TRUE(d.listedIds().empty());
        EXPECT_FALSE(d.openButton()->isEnabled());
        EXPECT_FALSE(d.note()->isHidden());
        EXPECT_TRUE(d.problem().isEmpty());
        d.reject();
    });
    EXPECT_TRUE(kept().empty());
    // Closed without a choice: the list is the dig that was on show.
    EXPECT_EQ(listedIds(), QStringList({"o1"}));
}

TEST_F(OpenDigTest, ComparedWithAnEarlierDigRowsAreMarkedAndTheGoneOnesListedApart) {
    dig("start", 2);  // a1 a2 a3 b1
    const qint64 earlier = kept().front().id;
    dig("other", 1);  // the newest kept dig of another start is not the one offered
    site.setRelated("start", {"a1", "n1", "a3"});
    site.setRelated("a3", {"n2", "a1"});
    dig("start", 2);  // a1 n1 a3 n2
    ASSERT_EQ(listedIds(), QStringList({"a1", "n1", "a3", "n2"}));
    form->SortbyTitle1Click(form->SortbyTitle1);  // marks follow the rows, not the places
    const QStringList shown = listedIds();

    qint64 offered = 0;
    inDialog(form->CompareWith1, [&](DigHistoryDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Compare With");
        EXPECT_EQ(d.openButton()->text(), "Compare");
        offered = d.list()->currentItem()->data(0, Qt::UserRole + 1).toLongLong();
        d.openSelected();
    });
    EXPECT_EQ(offered, earlier);
    ASSERT_TRUE(form->marks());
    EXPECT_EQ(listedIds(), shown);

    for (int i = 0; i < shown.size(); ++i) {
        const bool isNew = shown[i].startsWith('n');
        EXPECT_TRUE(tipOf(i).startsWith(isNew ? "New: not in dig " : "Kept: #")) << i;
        EXPECT_TRUE(tipOf(i).endsWith("Double click to watch video.")) << i;
        EXPECT_EQ(backgroundOf(i).isValid(), isNew) << i;
    }
    const int a3 = int(shown.indexOf("a3"));
    EXPECT_TRUE(tipOf(a3).startsWith(QStringLiteral("Kept: #3 in dig %1 of").arg(earlier)));
    EXPECT_TRUE(foundText().startsWith(
        QStringLiteral("4 Videos Found \u2014 2 new, 2 kept, 2 gone against dig %1 of")
            .arg(earlier)))
        << foundText().toStdString();
    ASSERT_TRUE(form->goneWindow);
    EXPECT_TRUE(form->goneWindow->isVisible());
    const QTreeWidget* gone = form->goneWindow->list();
    ASSERT_EQ(gone->topLevelItemCount(), 2);
    EXPECT_EQ(gone->topLevelItem(0)->text(0), "2");
    EXPECT_EQ(gone->topLevelItem(0)->text(1), "Title a2");
    EXPECT_EQ(gone->topLevelItem(1)->text(0), "4");
    EXPECT_EQ(gone->topLevelItem(1)->text(1), "Title b1");

    // Saved as the command line writes a comparison: the list's rows, then the gone ones.
    QTemporaryDir out;
    platform.saveAnswer = out.filePath("compared.csv");
    form->SaveListAs1->trigger();
    const QList<QByteArray> lines = read(platform.saveAnswer).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[0].contains(",change,position_before,times_listed_before"));
    EXPECT_TRUE(lines[5].contains(",a2,")) << lines[5].constData();
    EXPECT_TRUE(lines[5].contains(",gone,2,")) << lines[5].constData();
    EXPECT_TRUE(lines[6].contains(",gone,4,")) << lines[6].constData();

    // The next dig is shown plain.
    dig("start", 1);
    EXPECT_FALSE(form->marks());
    EXPECT_FALSE(form->goneWindow->isVisible());
    EXPECT_EQ(form->Label2->text(), "3 Videos Found");
    EXPECT_FALSE(backgroundOf(1).isValid());
    EXPECT_EQ(tipOf(1), "Double click to watch video.");
}

// A damaged history, or one of another program: one clear message in place of the list, the
// list on show stays, and the file is not touched.
TEST_F(OpenDigTest, AnUnusableHistoryIsSaidInTheDialogAndLeftAlone) {
    dig("start", 1);
    const QString path = DigStore::defaultPath();
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"garbage",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("SQLite format 3") + QByteArray(3000, 'q'));
         },
         "damaged"},
        {"foreign",
         [&] {
             {
                 QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
                 db.setDatabaseName(path);
                 ASSERT_TRUE(db.open());
                 QSqlQuery(db).exec("CREATE TABLE notes (body TEXT)");
             }
             QSqlDatabase::removeDatabase("foreign");
         },
         "not a dig history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();  // the window's own connection goes with it
        for (const QString& name : QDir(QFileInfo(path).path()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(QFileInfo(path).path() + '/' + name));
        c.spoil();
        const QByteArray before = read(path);
        open();
        dig("other", 1);
        platform.dialogs.clear();
        inDialog(form->OpenDig1, [&](DigHistoryDialog& d) {
            EXPECT_TRUE(d.problem().contains(c.says)) << d.problem().toStdString();
            EXPECT_TRUE(d.problem().contains(QDir::toNativeSeparators(path)));
            EXPECT_EQ(d.note()->text(), d.problem());
            EXPECT_TRUE(d.list()->isHidden());
            EXPECT_FALSE(d.openButton()->isEnabled());
            EXPECT_FALSE(d.deleteButton()->isEnabled());
            d.openSelected();
            d.deleteSelected();
            d.reject();
        });
        EXPECT_EQ(platform.dialogs, QStringList({"Open Dig"}));
        EXPECT_TRUE(platform.confirmations.isEmpty());
        EXPECT_EQ(listedIds(), QStringList({"o1"}));
        EXPECT_EQ(read(path), before);
    }
}

// Another program holds the history's write lock for too long: the delete fails with a message
// in the dialog, and the dig is still there afterwards.
TEST_F(OpenDigTest, ALockedHistoryDeletesNothingAndSaysSo) {
    dig("start", 1);
    form.reset();
    const QString path = DigStore::defaultPath();
    DigStore::Options impatient;
    impatient.busyTimeoutMs = 100;
    RecordingPlatform asking;
    asking.confirmAnswer = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        DigHistoryDialog d(path, DigHistoryDialog::Purpose::Open, asking, nullptr, impatient);
        ASSERT_EQ(d.listedIds().size(), 1u);
        ASSERT_TRUE(QSqlQuery(db).exec("BEGIN IMMEDIATE"));
        d.deleteSelected();
        QSqlQuery(db).exec("ROLLBACK");
        EXPECT_TRUE(d.problem().contains("locked")) << d.problem().toStdString();
        EXPECT_TRUE(d.list()->isHidden());
        EXPECT_FALSE(d.chosen());
        db.close();
    }
    QSqlDatabase::removeDatabase("holder");
    EXPECT_EQ(kept().size(), 1u);
}

}  // namespace
