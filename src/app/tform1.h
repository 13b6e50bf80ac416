#pragma once

#include "app/platform.h"
#include "app/site_config.h"
#include "discovery/dig_session.h"
#include "gui/image_list.h"
#include "net/http_client.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class DigMarks;
class FetchThread;
class GoneVideosWindow;
class GraphWindow;
class InputGate;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QScrollBar;
class QShortcut;
class QTimer;
class PrefetchingFetcher;
class ResizePanel;
class SourcePicker;
struct SourceChoice;
class ResultListView;
class ResultModel;
class RightButtonFilter;
class TPerlRegEx;
class WebPane;
class WindowDigKeeper;

// The main window. Its handlers keep the names of the events they answer; the
// work itself lives in the discovery, results, panes and net modules.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Creates the controls and runs the creation steps (clipboard, matcher,
    // remote configuration).
    TForm1(SiteConfig site, Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;

    // State that lives across events.
    QString regx;
    bool stopflag = false;
    int depth = 0;  // counted down per level as the window always has; nothing reads it now
    int lucky = 0;
    int nSortCol = 0;
    bool bsort = false;
    quintptr NextClipHwnd = 0;  // no viewer chain on this platform: stays 0
    std::unique_ptr<TPerlRegEx> RegExpr;

    // Controls, by their designer names.
    ResizePanel* Panel3 = nullptr;
    QWidget* pnl1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QComboBox* edt1 = nullptr;
    QPushButton* bsSkinButton3 = nullptr;  // "Feel Lucky"
    QPushButton* btn5 = nullptr;           // "Dig"
    QPushButton* bsSkinButton1 = nullptr;  // "Stop"
    QPushButton* btn1 = nullptr;           // "Make A Donation"
    std::unique_ptr<WebPane> WebBrowser1;  // social pane
    QLabel* Label1 = nullptr;
    QComboBox* cbb2 = nullptr;
    QLabel* Label2 = nullptr;
    QScrollBar* bsSkinScrollBar1 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    ResultListView* lv1 = nullptr;
    QScrollBar* bsSkinScrollBar2 = nullptr;
    QFrame* Panel4 = nullptr;
    QLabel* Panel5 = nullptr;
    std::unique_ptr<WebPane> WebBrowser2;  // sponsor pane
    ImageList ImageList1;
    ResultModel* lv1Items = nullptr;
    QMenu* bsm1 = nullptr;
    QAction* WatchThisOnline1 = nullptr;
    QAction* DigThis1 = nullptr;
    QAction* SortbyTitle1 = nullptr;
    QAction* SortbyVideoLength1 = nullptr;
    QAction* SortbyViewCounts1 = nullptr;
    QAction* SaveListAs1 = nullptr;
    QShortcut* SaveListAsKey = nullptr;  // Ctrl+S on the window
    QAction* ShowGraph1 = nullptr;       // Ctrl+G
    GraphWindow* graphWindow = nullptr;  // made when first shown
    QAction* OpenDig1 = nullptr;         // Ctrl+O
    QAction* CompareWith1 = nullptr;
    GoneVideosWindow* goneWindow = nullptr;  // made at the first comparison
    QMenu* bsknpmn1 = nullptr;
    // The window's own downloads; they run on fetchThread_, where its hooks are called too.
    HttpClient idhtp1;
    RightButtonFilter* ApplicationEvents1 = nullptr;
    SourcePicker* Source = nullptr;  // YouTube and its front-ends beside the build's site

    // Window life.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void Panel3Resize(QObject* Sender);

    // Discovery.
    void btn5Click(QObject* Sender);
    void edt1KeyDown(QObject* Sender, int Key);
    void edt1Click(QObject* Sender);
    void bsSkinButton1Click(QObject* Sender);
    void bsSkinButton3Click(QObject* Sender);
    void explorer(const QString& aurl);  // kept by name; the dig session explores its own pages
    void makethumb(const QString& id, const QByteArray& picture);
    void WMDrawClipBoard();
    void WMChangeCBChain(quintptr removed, quintptr next);  // kept by name; Qt has no chain

    // Result list.
    void lv1ColumnClick(QObject* Sender, int Column);
    void SortbyTitle1Click(QObject* Sender);
    void SortbyVideoLength1Click(QObject* Sender);
    void SortbyViewCounts1Click(QObject* Sender);
    int lv1Compare(const DigRow& Item1, const DigRow& Item2) const;
    void lv1MouseDown(Qt::MouseButton Button, const QPoint& pos);
    void lv1DblClick(QObject* Sender);
    void WatchThisOnline1Click(QObject* Sender);
    void DigThis1Click(QObject* Sender);
    void SaveListAs1Click(QObject* Sender);
    void ShowGraph1Click(QObject* Sender);
    void OpenDig1Click(QObject* Sender);
    void CompareWith1Click(QObject* Sender);
    // The comparison the list is marked with, or nullptr.
    const DigMarks* marks() const { return marks_.get(); }

    // Panes and donations.
    bool WebBrowser2BeforeNavigate2(const QString& URL);
    void WebBrowser1NewWindow2(const QString& URL);
    void WebBrowser2NewWindow2(const QString& URL);
    void btn1Click(QObject* Sender);
    void donate(int amount);

    const SiteConfig& site() const { return site_; }
    bool digRunning() const { return digging_; }
    // The last dig (its rows, thumbnails, levels and edges), or nullptr before the first.
    const DigSession* lastDig() const { return session_.get(); }
    // The selected row's index in lv1Items, or -1.
    int selectedRow() const;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildLayout();
    void buildMenus();
    void wireHandlers();
    void applyRemoteConfiguration();
    // Runs a handler body; an error leaving it goes to the error report.
    void guarded(const std::function<void()>& body);
    // Downloads url into the named scratch file and hands back its content. The file cannot be
    // created: AppError.
    DigFetcher::Outcome download(const QString& url, BodyKind kind, const QString& scratchName,
                                 QByteArray& body);
    // Runs work (a fetch with idhtp1) on the fetch thread; meanwhile the window paints and lets
    // "Stop" and a close request act. False when a fetch already runs.
    // site: the host and port work fetches from, which the window may fetch from itself while it
    // answers at once; empty: always on the fetch thread.
    bool onFetchThread(const std::function<void()>& work, const QString& site = {});
    // The found-count label follows the rows a few times a second while a dig runs.
    void updateFoundLabel();
    void showFoundText(const QString& text);
    void sortBy(int column);
    // The graph window's way into the list: a node's row selected, watched or dug from.
    void selectRowOf(const QString& id);
    void graphNodeChosen(const QString& id, bool dig);
    // Every row scrolls the list by a line; the lines are scrolled together once a frame.
    void scrollOneLine();
    void followRows();
    qint64 msSinceLastPaint();
    // The shortest time between two paints while a dig runs.
    qint64 framePeriod() const;
    // Sends the window the repaint request that was put off.
    void repaintNow();

    class DigDriver;
    friend class DigDriver;

    // Digs of YouTube and its front-ends: their own polite fetcher, aborted by Stop and close.
    PrefetchingFetcher& sourceFetcher(const SourceChoice& source);
    std::unique_ptr<DigSession> sourceSession(const SourceChoice& source);
    // Feel Lucky when a source other than the build's site is chosen; false: not chosen.
    bool luckyFromSource(QObject* Sender);
    // The address a row is dug or watched at: its source's own, else the build's site's.
    QString rowAddress(const QString& id) const;
    std::unique_ptr<PrefetchingFetcher> sourceFetcher_;
    std::atomic<bool> sourceAbort_{false};
    bool sourceDig_ = false;

    SiteConfig site_;
    Platform& platform_;
    std::unique_ptr<InputGate> inputGate_;
    bool digging_ = false;
    std::unique_ptr<DigDriver> dig_;
    std::unique_ptr<DigSession> session_;
    bool labelPending_ = false;
    int linesPending_ = 0;
    // The last thumbnail downloaded, and its drawing started by the thread that fetched it.
    QByteArray drawingOf_;
    QFuture<QImage> drawing_;
    QElapsedTimer frameClock_;
    qint64 lastPaintMs_ = 0;
    qint64 lastCountMs_ = 0;  // the found count's last change during a dig
    bool repaintPending_ = false;
    bool inFetchWait_ = false;                  // a fetch waits for the network
    QTimer* frameTimer_ = nullptr;              // sends a put-off repaint request again
    std::unique_ptr<FetchThread> fetchThread_;  // after idhtp1: goes before it
    std::unique_ptr<WindowDigKeeper> keeper_;   // every dig kept in the history
    bool selectingFromGraph_ = false;
    // A kept dig opened, or the list compared: left when another dig comes on show.
    void leaveShownDig();
    std::unique_ptr<DigMarks> marks_;
    qint64 openedDigId_ = 0;
};
