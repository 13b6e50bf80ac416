// Opening a kept dig of 8,420 rows into the window's list (the history dialog read, the dig
// loaded, its 8,420 thumbnails decoded into the image list, the list shown and painted), and
// comparing the list with another kept dig of the same size. Goal: the dig opens in under 1 s.
//
//   bench_open_dig [--scratch DIR]   (DIR on a real disk; default: the current folder)
#include "app/history_window.h"
#include "app/platform.h"
#include "app/tform1.h"
#include "gui/result_model.h"
#include "history/dig_marks.h"
#include "history/dig_store.h"
#include "panes/web_pane.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Pages hold 20 rows, so a dig of 8,420 rows is 421 pages.
constexpr int kRows = 8420;
constexpr int kRowsPerPage = 20;
// Each figure is the median over five rounds of open and compare.
constexpr int kRounds = 5;
constexpr double kGoalOpenMs = 1000;

// A web pane that shows a bare widget and ignores navigation, so the window opens without a
// browser.
class PlainPane : public WebPane {
  public:
    // The widget is given the window's parent, which deletes it with the window.
    explicit PlainPane(QWidget* parent) : widget_(new QWidget(parent)) {}
    QWidget* widget() override { return widget_; }
    void navigate(const QString&) override {}
    void stop() override {}
    void setNavigationHandler(std::function<bool(const QString&)>) override {}

  private:
    QWidget* widget_;
};

// The history dialog picks the dig asked for and opens it at once.
class OpeningPlatform : public Platform {
  public:
    explicit OpeningPlatform(QString folder) : folder_(std::move(folder)) {}
    void showMessage(const QString&) override {}
    // Declines any question the window asks.
    bool confirm(const QString&) override { return false; }
    void reportError(const QString& text) override { errors.append(text); }
    void openUrl(const QString&) override {}
    QString scratchFolder() const override { return folder_; }
    // Instead of showing the history dialog, selects the dig in pick and opens it. Any other
    // dialog returns without doing anything.
    void runDialog(QDialog& dialog) override {
        auto* history = qobject_cast<DigHistoryDialog*>(&dialog);
        if (history && history->select(pick))
            history->openSelected();
    }
    std::unique_ptr<WebPane> createWebPane(QWidget* parent) override {
        return std::make_unique<PlainPane>(parent);
    }

    // Set by main before each trigger to choose which kept dig gets opened.
    qint64 pick = 0;
    QStringList errors;

  private:
    QString folder_;
};

// A 120×90 picture of one colour, with the hue stepping 37 degrees a row, saved as JPEG at quality
// 85.
QByteArray jpeg(int n) {
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// A finished dig of kRows rows from "start"; rows from `shift` on have ids of their own.
qint64 keepDig(DigStore& store, int shift) {
    DigMeta meta;
    meta.startId = QStringLiteral("start");
    meta.source = QStringLiteral("default");
    meta.depth = 3;
    const qint64 id = store.beginDig(meta);
    for (int p = 0; p * kRowsPerPage < kRows; ++p) {
        StoredPage page;
        page.pageId = p == 0 ? QStringLiteral("start") : QStringLiteral("v%1").arg(p);
        page.level = p == 0 ? 1 : 2;
        for (int i = 0; i < kRowsPerPage; ++i) {
            const int n = p * kRowsPerPage + i;
            DigRow row;
            row.video.id = n < shift ? QStringLiteral("v%1").arg(n)
                                     : QStringLiteral("w%1-%2").arg(n).arg(shift);
            row.video.title = QStringLiteral("A video about topic number %1").arg(n);
            // The minutes part is zero-padded to two digits, as in 12:05.
            row.video.length = QStringLiteral("12:%1").arg(n % 60, 2, 10, QLatin1Char('0'));
            row.video.views = QStringLiteral("%1 views").arg(n * 37 + 11);
            row.level = page.level;
            row.foundVia = page.pageId;
            row.timesListed = 1;
            page.rows.push_back(row);
            page.edges.push_back({page.pageId, row.video.id});
            page.thumbnails.insert(row.video.id, jpeg(n));
        }
        if (!store.storePage(id, page))
            return 0;
    }
    return store.finishDig(id, StoredEnd::Finished, 2) ? id : 0;
}

// Takes a copy so the caller's order stays as it is. For an even count it returns the upper
// middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString scratchParent = QDir::currentPath();
    const QStringList args = QCoreApplication::arguments();
    // --scratch is honoured only after the program name, and it needs a value after it; otherwise
    // usage is printed and the program exits with 2.
    if (const qsizetype at = args.indexOf(QStringLiteral("--scratch")); at > 0) {
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "usage: bench_open_dig [--scratch DIR]\n");
            return 2;
        }
        scratchParent = args[at + 1];
    }
    QTemporaryDir home(scratchParent + QStringLiteral("/bench_open_dig-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_open_dig: cannot make a folder in %s\n",
                     qPrintable(scratchParent));
        return 1;
    }
    // Points the user data folder at the temporary folder before the store is opened at its
    // default path.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    qint64 earlier = 0, later = 0;
    {
        QString error;
        auto store = DigStore::open(DigStore::defaultPath(), &error);
        if (store) {
            earlier = keepDig(*store, kRows);        // all v…
            later = keepDig(*store, kRows * 3 / 4);  // a quarter new
        }
        if (!earlier || !later) {
            std::fprintf(stderr, "bench_open_dig: cannot keep the digs: %s\n",
                         qPrintable(store ? store->lastError() : error));
            return 1;
        }
    }

    OpeningPlatform platform(home.path() + QLatin1Char('/'));
    // Nothing listens on port 9 of the loopback: the remote configuration fails at once.
    TForm1 form(SiteConfig{QStringLiteral("127.0.0.1:9"), QStringLiteral("youtu.be"),
                           QStringLiteral("127.0.0.1:9"), QStringLiteral("pay.example"),
                           QStringLiteral("gifts@clipvane.example")},
                platform);
    form.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    std::vector<double> openMs, compareMs;
    // Each round opens the later dig and then compares it with the earlier one. Each timing
    // includes a repaint and one pass of events.
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer clock;
        platform.pick = later;
        clock.start();
        form.OpenDig1->trigger();
        form.repaint();
        QCoreApplication::processEvents();
        openMs.push_back(clock.nsecsElapsed() / 1e6);
        // An opened dig must list every row and have every thumbnail in the image list.
        if (form.lv1Items->count() != kRows || form.ImageList1.count() != kRows) {
            std::fprintf(stderr, "bench_open_dig: the dig opened with %d rows, %d pictures\n",
                         form.lv1Items->count(), form.ImageList1.count());
            return 1;
        }

        platform.pick = earlier;
        clock.start();
        form.CompareWith1->trigger();
        form.repaint();
        QCoreApplication::processEvents();
        compareMs.push_back(clock.nsecsElapsed() / 1e6);
        // The later dig has 2,105 ids the earlier lacks and lacks 2,105 of the earlier's, so both
        // counts must be kRows/4.
        if (!form.marks() || form.marks()->newCount() != kRows / 4 ||
            int(form.marks()->gone().size()) != kRows / 4) {
            std::fprintf(stderr, "bench_open_dig: the comparison came out wrong\n");
            return 1;
        }
    }

    const double open = median(openMs), compare = median(compareMs);
    std::printf("open a kept dig of %d rows into the list   median %8.1f ms  (%d rounds)\n", kRows,
                open, kRounds);
    std::printf("compare it with another of %d rows         median %8.1f ms\n", kRows, compare);
    const bool met = open < kGoalOpenMs;
    std::printf("goal: opens in < %.0f ms: %s\n", kGoalOpenMs, met ? "met" : "MISSED");
    // A missed goal exits with 3, apart from 1 for failures and 2 for usage.
    return met ? 0 : 3;
}
