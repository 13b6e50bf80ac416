#include "app/tform1.h"

#include "app/application.h"
#include "app/dig_target.h"
#include "app/graph_window.h"
#include "app/history_window.h"
#include "app/input_gate.h"
#include "app/remote_config.h"
#include "app/resize_panel.h"
#include "app/source_picker.h"
#include "base/errors.h"
#include "discovery/feel_lucky.h"
#include "discovery/pattern_reader.h"
#include "discovery/perl_regex.h"
#include "discovery/prefetching_fetcher.h"
#include "discovery/video_ref.h"
#include "gui/result_list_view.h"
#include "gui/result_model.h"
#include "gui/steady_scroll_bar.h"
#include "history/dig_marks.h"
#include "net/fetch.h"
#include "net/fetch_thread.h"
#include "panes/donation.h"
#include "panes/right_button_filter.h"
#include "panes/sponsor_links.h"
#include "panes/web_pane.h"
#include "results/dig_export.h"
#include "results/ordering.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace {

// While a dig runs: the shortest time between two paints of the window. A frame repaints the
// whole list (every row scrolls it by one line), and with rows coming faster than a list's height
// a frame, each frame paints a list of new rows whatever the rate. So while only the dig changes
// the window, eight frames a second show it move; while the user acts on the window, it paints
// twenty times a second where a fetch waits for the network anyway.
constexpr qint64 kFramePeriodMs = 125;
constexpr qint64 kActiveFramePeriodMs = 50;
constexpr qint64 kUserActiveMs = 1000;
constexpr qint64 kCountPeriodMs = 250;

const QString kCaption = QString::fromUtf8(kReleaseCaption);
const QString kDownloadError =
    QStringLiteral("Download error, please check your internet connection and retry");
const QString kWrongAddress = QStringLiteral("Please make sure you type correct Youtube URL.");

QFrame* raisedPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// Whether text is narrower than room without shaping it: the count is set many times a second
// during a dig, and eliding it would shape it whole every time, though it seldom comes near the
// edge. The characters' own advances, with a pixel each to spare for kerning, bound its width.
bool surelyFits(const QFontMetrics& metrics, const QString& text, int room) {
    int width = 0;
    for (const QChar c : text) {
        if (c.isSurrogate() || c.script() > QChar::Script_Latin)
            return false;
        width += metrics.horizontalAdvance(c) + 1;
        if (width > room)
            return false;
    }
    return true;
}

// Docked children sit inside the parent's frame (a QFrame's contents rectangle
// excludes it).
QBoxLayout* dock(QBoxLayout::Direction direction, QWidget* parent) {
    auto* layout = new QBoxLayout(direction, parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The list draws its own scroll bars through these two skinned bars, which
// follow its inner ones.
void attachScrollBar(QScrollBar* outer, QScrollBar* inner, bool hideWhenIdle) {
    outer->setFocusPolicy(Qt::NoFocus);
    QObject::connect(inner, &QAbstractSlider::rangeChanged, outer,
                     [outer, inner, hideWhenIdle](int min, int max) {
                         outer->setRange(min, max);
                         outer->setPageStep(inner->pageStep());
                         outer->setSingleStep(inner->singleStep());
                         if (hideWhenIdle)
                             outer->setVisible(max > min);
                     });
    QObject::connect(inner, &QAbstractSlider::valueChanged, outer, &QAbstractSlider::setValue);
    QObject::connect(outer, &QAbstractSlider::valueChanged, inner, &QAbstractSlider::setValue);
}

// Keeps "Dig" and "Feel Lucky" disabled for the life of a command and enables
// both again on every way out, errors included.
class BusyState {
  public:
    BusyState(QPushButton* dig, QPushButton* lucky) : dig_(dig), lucky_(lucky) {
        lucky_->setEnabled(false);
        dig_->setEnabled(false);
    }
    ~BusyState() {
        dig_->setEnabled(true);
        lucky_->setEnabled(true);
    }

  private:
    QPushButton* dig_;
    QPushButton* lucky_;
};

}  // namespace

TForm1::TForm1(SiteConfig site, Platform& platform, QWidget* parent)
    : QWidget(parent), site_(std::move(site)), platform_(platform) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    buildLayout();
    buildMenus();
    wireHandlers();
    // While a fetch waits, the window paints and "Stop" and a close request act; any other input
    // waits for the dig's next row.
    inputGate_ = std::make_unique<InputGate>(this, bsSkinButton1);
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    connect(frameTimer_, &QTimer::timeout, this, [this] { repaintNow(); });
    fetchThread_ = std::make_unique<FetchThread>(
        idhtp1, [dispatcher = QAbstractEventDispatcher::instance()] { dispatcher->wakeUp(); });
    FormCreate(this);
}

TForm1::~TForm1() {
    if (ApplicationEvents1)
        qApp->removeEventFilter(ApplicationEvents1);
    FormDestroy(this);
    // The line edit's own teardown still reaches the filter, when edt1 is no longer a combo box.
    edt1->lineEdit()->removeEventFilter(this);
    // The controls go first: the list still paints from ImageList1 while it is being torn down.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void TForm1::buildLayout() {
    // The layout was measured in 8-point Tahoma (the controls) and MS Sans Serif (the labels).
    // Liberation Sans (Arial's metrics; Debian's desktops have it, the package requires it) fits
    // every caption at that geometry: at 11 pixels for the controls, and at 10 pixels for the
    // labels, whose widths were taken from the narrower MS Sans Serif.
    QFont controlFont(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                  QStringLiteral("DejaVu Sans")});
    controlFont.setPixelSize(11);
    setFont(controlFont);
    QFont labelFont = controlFont;
    labelFont.setPixelSize(10);
    resize(850, 589);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* outer = dock(QBoxLayout::TopToBottom, this);
    Panel3 = new ResizePanel(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel3->setLineWidth(1);
    outer->addWidget(Panel3);
    auto* panel3Layout = dock(QBoxLayout::TopToBottom, Panel3);

    pnl1 = new QWidget(Panel3);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFixedHeight(105);
    panel3Layout->addWidget(pnl1);

    GroupBox2 = new QGroupBox(QStringLiteral("Copy/paste YouTube video URL, select "
                                             "explorer depth level, then click Dig "
                                             "button. Or just click Feel Lucky button."),
                              pnl1);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFlat(true);
    GroupBox2->setGeometry(0, 10, 848, 89);

    edt1 = new QComboBox(GroupBox2);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setEditable(true);
    edt1->setInsertPolicy(QComboBox::NoInsert);
    edt1->setMaxVisibleItems(8);
    edt1->setGeometry(8, 40, 273, 19);
    edt1->lineEdit()->installEventFilter(this);  // for presses: edt1Click

    auto button = [this](const char* name, const QString& caption, int left, int width) {
        auto* b = new QPushButton(caption, GroupBox2);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(left, 34, width, 25);
        return b;
    };
    bsSkinButton3 = button("bsSkinButton3", QStringLiteral("Feel Lucky"), 300, 81);
    btn5 = button("btn5", QStringLiteral("Dig"), 400, 81);
    bsSkinButton1 = button("bsSkinButton1", QStringLiteral("Stop"), 503, 81);
    btn1 = button("btn1", QStringLiteral("Make A Donation"), 606, 91);
    btn5->setDefault(false);

    WebBrowser1 = platform_.createWebPane(GroupBox2);
    WebBrowser1->widget()->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->widget()->setGeometry(710, 25, 110, 50);

    Label1 = new QLabel(QStringLiteral("Explorer Depth Level"), GroupBox2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(labelFont);
    Label1->setGeometry(8, 64, 99, 13);

    cbb2 = new QComboBox(GroupBox2);
    cbb2->setObjectName(QStringLiteral("cbb2"));
    cbb2->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    cbb2->setCurrentIndex(1);
    cbb2->setGeometry(128, 64, 81, 17);

    Label2 = new QLabel(QStringLiteral("Videos Found"), GroupBox2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(labelFont);
    Label2->setGeometry(232, 64, 65, 13);
    // The count changes many times a second during a dig: the label paints its own background
    // so that the group box behind it need not be painted again each time.
    Label2->setAutoFillBackground(true);
    Label2->hide();

    Panel1 = raisedPanel(Panel3, "Panel1");
    panel3Layout->addWidget(Panel1, 1);
    bsSkinScrollBar1 = new SteadyScrollBar(Qt::Horizontal, Panel3);
    bsSkinScrollBar1->setObjectName(QStringLiteral("bsSkinScrollBar1"));
    bsSkinScrollBar1->setFixedHeight(19);
    panel3Layout->addWidget(bsSkinScrollBar1);

    auto* panel1Layout = dock(QBoxLayout::LeftToRight, Panel1);
    Panel2 = raisedPanel(Panel1, "Panel2");
    panel1Layout->addWidget(Panel2, 1);
    Panel4 = raisedPanel(Panel1, "Panel4");
    Panel4->setFixedWidth(169);
    panel1Layout->addWidget(Panel4);

    auto* panel2Layout = dock(QBoxLayout::LeftToRight, Panel2);
    lv1 = new ResultListView(Panel2);
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1Items = new ResultModel(&ImageList1, lv1);
    lv1->setModel(lv1Items);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1->setIconSize(QSize(ImageList1.width(), ImageList1.height()));
    lv1->setToolTip(QStringLiteral("Double click to watch video."));
    lv1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lv1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lv1->setContextMenuPolicy(Qt::NoContextMenu);
    QFont listFont(QStringList{QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    listFont.setPixelSize(13);
    lv1->setFont(listFont);
    lv1->header()->setSectionsClickable(true);
    lv1->header()->setSectionsMovable(false);
    lv1->header()->setStretchLastSection(false);
    const int widths[] = {140, 350, 100, 100};
    for (int column = 0; column < 4; ++column)
        lv1->setColumnWidth(column, widths[column]);
    panel2Layout->addWidget(lv1, 1);
    bsSkinScrollBar2 = new SteadyScrollBar(Qt::Vertical, Panel2);
    bsSkinScrollBar2->setObjectName(QStringLiteral("bsSkinScrollBar2"));
    bsSkinScrollBar2->setFixedWidth(19);
    bsSkinScrollBar2->hide();
    panel2Layout->addWidget(bsSkinScrollBar2);
    attachScrollBar(bsSkinScrollBar1, lv1->horizontalScrollBar(), false);
    attachScrollBar(bsSkinScrollBar2, lv1->verticalScrollBar(), true);

    auto* panel4Layout = dock(QBoxLayout::TopToBottom, Panel4);
    Panel5 = new QLabel(QStringLiteral("Sponsor"), Panel4);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel5->setAlignment(Qt::AlignCenter);
    Panel5->setFixedHeight(24);
    panel4Layout->addWidget(Panel5);
    WebBrowser2 = platform_.createWebPane(Panel4);
    WebBrowser2->widget()->setObjectName(QStringLiteral("WebBrowser2"));
    panel4Layout->addWidget(WebBrowser2->widget(), 1);

    QWidget* order[] = {edt1,
                        btn5,
                        cbb2,
                        bsSkinButton1,
                        btn1,
                        bsSkinButton3,
                        WebBrowser1->widget(),
                        lv1,
                        WebBrowser2->widget()};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // Made last, so that it follows every control that was there before in the focus chain.
    Source = new SourcePicker(GroupBox2, platform_.settingsFile());
    Source->label->setFont(labelFont);
    Source->place(404, 64);
}

void TForm1::buildMenus() {
    // Popup menus are windows of their own and do not take the window's font.
    bsm1 = new QMenu(this);
    bsm1->setObjectName(QStringLiteral("bsm1"));
    bsm1->setFont(font());
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    WatchThisOnline1 = item(bsm1, "WatchThisOnline1", QStringLiteral("Watch This Online"));
    DigThis1 = item(bsm1, "DigThis1", QStringLiteral("Dig This!"));
    bsm1->addSeparator()->setObjectName(QStringLiteral("N1"));
    SortbyTitle1 = item(bsm1, "SortbyTitle1", QStringLiteral("Sort by Title"));
    SortbyVideoLength1 = item(bsm1, "SortbyVideoLength1", QStringLiteral("Sort by Video Length"));
    SortbyViewCounts1 = item(bsm1, "SortbyViewCounts1", QStringLiteral("Sort by View Counts"));
    bsm1->addSeparator()->setObjectName(QStringLiteral("N2"));
    SaveListAs1 = item(bsm1, "SaveListAs1", QStringLiteral("Save List As\u2026"));
    // The item shows the key and answers it while the menu is open; the window's own shortcut
    // serves the rest of the time.
    SaveListAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveListAs1->setShortcutContext(Qt::WidgetShortcut);
    SaveListAsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    SaveListAsKey->setObjectName(QStringLiteral("SaveListAsKey"));
    ShowGraph1 = item(bsm1, "ShowGraph1", QStringLiteral("Show Graph"));
    ShowGraph1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    addAction(ShowGraph1);
    OpenDig1 = item(bsm1, "OpenDig1", QStringLiteral("Open Dig\u2026"));
    OpenDig1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction(OpenDig1);
    CompareWith1 = item(bsm1, "CompareWith1", QStringLiteral("Compare With\u2026"));

    bsknpmn1 = new QMenu(this);
    bsknpmn1->setObjectName(QStringLiteral("bsknpmn1"));
    bsknpmn1->setFont(font());
    for (const DonationItem& donation : kDonationItems) {
        QAction* action = item(bsknpmn1, donation.objectName, QString::fromUtf8(donation.caption));
        const int amount = donation.amount;
        connect(action, &QAction::triggered, this,
                [this, amount] { guarded([&] { donate(amount); }); });
    }
}

void TForm1::wireHandlers() {
    auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this,
                [this, handler, sender] { guarded([&] { (this->*handler)(sender); }); });
    };
    on(btn5, &QPushButton::clicked, &TForm1::btn5Click);
    on(bsSkinButton1, &QPushButton::clicked, &TForm1::bsSkinButton1Click);
    on(bsSkinButton3, &QPushButton::clicked, &TForm1::bsSkinButton3Click);
    on(btn1, &QPushButton::clicked, &TForm1::btn1Click);
    on(WatchThisOnline1, &QAction::triggered, &TForm1::WatchThisOnline1Click);
    on(DigThis1, &QAction::triggered, &TForm1::DigThis1Click);
    on(SortbyTitle1, &QAction::triggered, &TForm1::SortbyTitle1Click);
    on(SortbyVideoLength1, &QAction::triggered, &TForm1::SortbyVideoLength1Click);
    on(SortbyViewCounts1, &QAction::triggered, &TForm1::SortbyViewCounts1Click);
    on(SaveListAs1, &QAction::triggered, &TForm1::SaveListAs1Click);
    on(SaveListAsKey, &QShortcut::activated, &TForm1::SaveListAs1Click);
    on(ShowGraph1, &QAction::triggered, &TForm1::ShowGraph1Click);
    on(OpenDig1, &QAction::triggered, &TForm1::OpenDig1Click);
    on(CompareWith1, &QAction::triggered, &TForm1::CompareWith1Click);
    connect(bsm1, &QMenu::aboutToShow, this, [this] {
        OpenDig1->setEnabled(!digging_);
        CompareWith1->setEnabled(!digging_ && lv1Items->count() > 0);
    });
    connect(lv1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = selectedRow();
        if (graphWindow && !selectingFromGraph_ && row >= 0)
            graphWindow->centreOn(lv1Items->row(row).video.id);
    });
    connect(bsm1, &QMenu::aboutToShow, this,
            [this] { SaveListAs1->setEnabled(!digging_ && lv1Items->count() > 0); });
    on(lv1, &ResultListView::doubleClickedAnywhere, &TForm1::lv1DblClick);
    // Key events reach the combo box and its line edit along several paths; the line edit's
    // notice of Return and Enter comes once per key.
    connect(edt1->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { guarded([&] { edt1KeyDown(edt1, Qt::Key_Return); }); });
    connect(Panel3, &ResizePanel::resized, this,
            [this] { guarded([&] { Panel3Resize(Panel3); }); });
    connect(lv1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { guarded([&] { lv1ColumnClick(lv1, column); }); });
    connect(lv1, &ResultListView::mousePressed, this,
            [this](Qt::MouseButton button, const QPoint& pos) {
                guarded([&] { lv1MouseDown(button, pos); });
            });
    WebBrowser2->setNavigationHandler([this](const QString& url) {
        bool accept = true;
        guarded([&] { accept = WebBrowser2BeforeNavigate2(url); });
        return accept;
    });
    WebBrowser1->setNewWindowHandler(
        [this](const QString& url) { guarded([&] { WebBrowser1NewWindow2(url); }); });
    WebBrowser2->setNewWindowHandler(
        [this](const QString& url) { guarded([&] { WebBrowser2NewWindow2(url); }); });
    ApplicationEvents1 = new RightButtonFilter(this);
    ApplicationEvents1->addPane(WebBrowser1->widget());
    ApplicationEvents1->addPane(WebBrowser2->widget());
    qApp->installEventFilter(ApplicationEvents1);
}

void TForm1::guarded(const std::function<void()>& body) {
    runGuarded(
        [&] {
            try {
                body();
            } catch (const FetchAborted&) {
                // "Stop" or a close request broke a fetch off: the command just ends.
            }
        },
        [this](const QString& text) { platform_.reportError(text); });
}

// ---- window life ----

void TForm1::FormCreate(QObject*) {
    // An error here skips the remaining steps; the window still opens and works.
    guarded([&] {
        // Linux has no clipboard viewer chain: Qt's change notice stands in for it,
        // and the first notice is given by hand so an address already on the
        // clipboard fills the input box.
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                [this] { guarded([&] { WMDrawClipBoard(); }); });
        NextClipHwnd = 0;
        WMDrawClipBoard();
        RegExpr = std::make_unique<TPerlRegEx>();
        applyRemoteConfiguration();
    });
}

void TForm1::applyRemoteConfiguration() {
    RemoteConfigOutcome outcome{};
    const QString folder = platform_.scratchFolder();
    onFetchThread([&] { outcome = loadRemoteConfig(idhtp1, site_, folder); });
    regx = outcome.regx;
    if (outcome.versionCheck && outcome.outdated &&
        platform_.confirm(QString::fromUtf8(kOutdatedVersionQuestion)))
        platform_.openUrl(site_.vendorAddress(QStringLiteral("/")));
    if (!outcome.keepSponsor) {
        Panel4->setFixedWidth(0);
        Panel4->setVisible(false);
        lv1->setColumnWidth(3, 300);
    }
}

void TForm1::FormShow(QObject*) {
    lucky = 0;
    WebBrowser1->navigate(site_.vendorAddress(QStringLiteral("/facebook.php")));
}

void TForm1::FormClose(QObject*) {
    // Leaving the clipboard watch is the counterpart of leaving the viewer chain.
    disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, nullptr);
    // A running dig would otherwise keep filling a window the user has closed.
    if (digging_)
        stopflag = true;
    // Nor may a fetch that waits for the network keep it.
    fetchThread_->requestAbort();
    sourceAbort_ = true;
}

void TForm1::FormDestroy(QObject*) {
    RegExpr.reset();
}

void TForm1::Panel3Resize(QObject*) {
    GroupBox2->resize(pnl1->width() - 2, GroupBox2->height());
}

bool TForm1::event(QEvent* event) {
    // A dig lists rows faster than anybody reads them and lets events through after each one;
    // painting the window for every row would cost more than the rest of the dig. While a dig
    // runs, the window is painted at most once a frame period, preferably while a fetch waits for
    // the network, where it does not hold the dig up. A deferred repaint request is sent again
    // when its period is over, and the paint then covers everything that changed meanwhile.
    if (event->type() == QEvent::UpdateRequest) {
        const qint64 since = msSinceLastPaint();
        const qint64 period = framePeriod();
        if (digging_ && since < period) {
            if (!repaintPending_) {
                repaintPending_ = true;
                frameTimer_->start(int(std::max<qint64>(1, period - since)));
            }
            return true;
        }
        lastPaintMs_ = frameClock_.elapsed();
        // The list follows the rows once a frame, in the paint that shows them; the count, which
        // nobody reads at every frame, every few frames.
        if (digging_) {
            followRows();
            if (lastPaintMs_ - lastCountMs_ >= kCountPeriodMs) {
                lastCountMs_ = lastPaintMs_;
                updateFoundLabel();
            }
        }
    }
    return QWidget::event(event);
}

qint64 TForm1::framePeriod() const {
    return inFetchWait_ && inputGate_->msSinceInput() < kUserActiveMs ? kActiveFramePeriodMs
                                                                      : kFramePeriodMs;
}

qint64 TForm1::msSinceLastPaint() {
    if (!frameClock_.isValid())
        frameClock_.start();
    return frameClock_.elapsed() - lastPaintMs_;
}

void TForm1::repaintNow() {
    frameTimer_->stop();
    repaintPending_ = false;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        guarded([&] { FormShow(this); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    guarded([&] { FormClose(this); });
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt1->lineEdit()) {
        if (event->type() == QEvent::MouseButtonPress)
            guarded([&] { edt1Click(edt1); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---- downloads ----

DigFetcher::Outcome TForm1::download(const QString& url, BodyKind kind, const QString& scratchName,
                                     QByteArray& body) {
    const QString folder = platform_.scratchFolder();
    const QColor base = lv1->palette().color(QPalette::Base);
    FetchResult result;
    QFuture<QImage> drawing;
    if (!onFetchThread(
            [&] {
                result = fetchInto(idhtp1, url, kind, folder, scratchName);
                // Its thumbnail is drawn from here, by whichever thread fetched it.
                if (kind == BodyKind::Thumbnail && result.status == FetchStatus::Ok)
                    drawing = ImageList::drawPicture(result.body, base);
            },
            QUrl(url).authority()))
        return DigFetcher::Outcome::Failed;
    if (result.status == FetchStatus::Ok)
        body = std::move(result.body);
    drawing_ = std::move(drawing);
    drawingOf_ = body;
    return result.status;
}

bool TForm1::onFetchThread(const std::function<void()>& work, const QString& site) {
    // A paint put off earlier is best done while the network keeps us waiting anyway.
    const auto bringPaintForward = [this] {
        if (!repaintPending_)
            return;
        const qint64 due = framePeriod() - msSinceLastPaint();
        if (due <= 0)
            repaintNow();
        else if (!frameTimer_->isActive() || frameTimer_->remainingTime() > due)
            frameTimer_->start(int(due));
    };
    // What the window does while its fetch runs: paint when due, and take Stop and close.
    const auto whileFetching = [this, &bringPaintForward](const auto& turn) {
        const QScopedValueRollback<bool> waiting(inFetchWait_, true);
        bringPaintForward();
        turn();
    };
    return fetchThread_->run(
        work,
        [&](const std::function<bool()>& ended) {
            whileFetching([&] { inputGate_->processEventsUntil(ended); });
        },
        site.isEmpty() ? std::function<void()>() : std::function<void()>([&] {
            whileFetching([this] { inputGate_->processEvents(); });
        }),
        site);
}

// ---- the Dig command ----

// Connects the dig engine to the window: downloads go through the scratch files, rows into the
// list with their thumbnails, failures into message boxes.
class TForm1::DigDriver : public DigFetcher, public DigListener {
  public:
    explicit DigDriver(TForm1& form) : f(form) {}

    Outcome fetchPage(const QString& url, QByteArray& body) override {
        return f.download(url, BodyKind::Page, QStringLiteral("youtube.0"), body);
    }
    Outcome fetchThumbnail(const QString& url, QByteArray& body) override {
        return f.download(url, BodyKind::Thumbnail, QStringLiteral("default.0"), body);
    }

    void startPageLoaded() override {
        f.WebBrowser2->navigate(f.site_.vendorAddress(QStringLiteral("/ads.php")));
        f.ImageList1.clear();
    }
    void levelStarted(int) override { --f.depth; }
    // Told before the list: the new row shows its image from its first paint.
    void rowAdded(const DigRow& row, qsizetype, const QByteArray& thumbnail) override {
        f.makethumb(row.video.id, thumbnail);
        f.labelPending_ = true;
        f.scrollOneLine();
    }
    void failed(Failure, const QString& url) override {
        if (!f.sourceDig_)
            f.platform_.showMessage(kDownloadError);
        else if (!f.sourceFetcher_->blocked())
            f.platform_.showMessage(QStringLiteral("Could not fetch %1:\n%2")
                                        .arg(url, f.sourceFetcher_->lastFailure()));
    }
    void unreadable(Failure what, const QString& url, const QString& reason) override {
        if (!f.sourceDig_)
            return DigListener::unreadable(what, url, reason);
        f.platform_.showMessage(QStringLiteral("Could not read %1:\n%2").arg(url, reason));
    }
    // The one place where the user acts during a dig.
    void afterRow() override { QCoreApplication::processEvents(); }
    // A page that adds nothing must not freeze the window; input other than "Stop" and a close
    // request still waits for the next row.
    void afterPage() override { f.inputGate_->processEvents(); }

  private:
    TForm1& f;
};

void TForm1::btn5Click(QObject*) {
    // One dig at a time: Enter in the input box or "Dig This!" during a dig are
    // ignored.
    if (digging_)
        return;
    lv1Items->clear();
    stopflag = false;
    Label2->hide();
    QString sourceError;
    const std::optional<SourceChoice> chosen = Source->chosen(&sourceError);
    if (!sourceError.isEmpty()) {
        platform_.showMessage(
            QStringLiteral("Please type the instance's address: %1.").arg(sourceError));
        return;
    }
    const std::optional<DigTarget> target =
        digTarget(edt1->currentText(), chosen, site_.shortLinkToken());
    if (!target) {
        platform_.showMessage(kWrongAddress);
        return;
    }
    const QString id = target->id;
    depth = cbb2->currentText().toInt();

    BusyState busy(btn5, bsSkinButton3);
    const QScopedValueRollback<bool> digFlag(digging_, true);
    if (!dig_)
        dig_ = std::make_unique<DigDriver>(*this);
    sourceDig_ = target->source.modern();
    auto session = sourceDig_
                       ? sourceSession(target->source)
                       : std::make_unique<DigSession>(std::make_unique<PatternPageReader>(
                                                          *RegExpr, regx, site_.watchUrlPrefix()),
                                                      *dig_, stopflag);
    session->addObserver(dig_.get());
    lv1Items->show(session.get());
    if (graphWindow)
        graphWindow->follow(session.get());
    leaveShownDig();
    session_ = std::move(session);
    if (!keeper_)
        keeper_ = std::make_unique<WindowDigKeeper>(DigStore::defaultPath(), [this] {
            labelPending_ = true;
            updateFoundLabel();
        });
    keeper_->record(*session_, id, depth);
    lv1->setFollowing(true);
    const auto followLast = qScopeGuard([this] {
        followRows();
        lv1->setFollowing(false);
        updateFoundLabel();
    });
    session_->run(id, depth);
    if (sourceDig_ && sourceFetcher_->blocked())
        platform_.showMessage(QStringLiteral("The site kept refusing requests (%1).\nThe dig has "
                                             "ended; the videos found so far are kept.")
                                  .arg(sourceFetcher_->blockReason()));
}

PrefetchingFetcher& TForm1::sourceFetcher(const SourceChoice& source) {
    sourceAbort_ = false;
    FetchPolicy policy = sourceFetchPolicy(source, site_.sources, SourceLocale::system());
    policy.whileWaiting = [this] {
        const QScopedValueRollback<bool> waiting(inFetchWait_, true);
        if (repaintPending_ && msSinceLastPaint() >= framePeriod())
            repaintNow();
        inputGate_->processEvents();
    };
    policy.onWait = [this](const FetchWait& wait) {
        showFoundText(QStringLiteral("Waiting %1 s: the site answered %2")
                          .arg(wait.delay.count())
                          .arg(wait.status));
    };
    // The last dig's fetcher goes first, with its connections.
    sourceFetcher_.reset();
    sourceFetcher_ = std::make_unique<PrefetchingFetcher>(
        kPoliteConnections, platform_.scratchFolder(), &sourceAbort_, std::move(policy));
    return *sourceFetcher_;
}

std::unique_ptr<DigSession> TForm1::sourceSession(const SourceChoice& source) {
    PrefetchingFetcher& fetcher = sourceFetcher(source);
    return std::make_unique<DigSession>(
        makeSourceReader(source, site_.sources, SourceLocale::system()), fetcher, stopflag);
}

bool TForm1::luckyFromSource(QObject* Sender) {
    QString error;
    const std::optional<SourceChoice> chosen = Source->chosen(&error);
    if (!error.isEmpty()) {
        platform_.showMessage(QStringLiteral("Please type the instance's address: %1.").arg(error));
        return true;
    }
    if (!chosen)
        return false;
    if (chosen->kind != SourceChoice::Kind::Invidious) {
        platform_.showMessage(QStringLiteral("%1 has no list of videos to pick from. Paste a "
                                             "video's address and click Dig.")
                                  .arg(Source->combo->currentText()));
        return true;
    }
    BusyState busy(btn5, bsSkinButton3);
    PrefetchingFetcher& fetcher = sourceFetcher(*chosen);
    QString problem;
    const QStringList ids = instanceVideoList(
        chosen->instance,
        [&fetcher](const QString& url, QByteArray& body) {
            return fetcher.fetchPage(url, body) == DigFetcher::Outcome::Ok;
        },
        &problem);
    if (ids.isEmpty()) {
        if (!sourceAbort_)
            platform_.showMessage(
                QStringLiteral("The instance offers no list of videos to pick from (%1).")
                    .arg(problem));
        return true;
    }
    if (lucky >= ids.size())
        return true;
    edt1->setEditText(chosen->instance + QStringLiteral("/watch?v=") + ids[lucky]);
    lucky += 2;
    btn5Click(Sender);
    return true;
}

QString TForm1::rowAddress(const QString& id) const {
    const QString own = session_ ? session_->reader().watchAddress(id) : QString();
    return own.isEmpty() ? site_.watchUrlPrefix() + id : own;
}

void TForm1::explorer(const QString& aurl) {
    if (session_)
        session_->explorePage(aurl.mid(site_.watchUrlPrefix().size()));
}

void TForm1::makethumb(const QString& id, const QByteArray& picture) {
    QFuture<QImage> drawing;
    if (!picture.isEmpty() && picture.constData() == drawingOf_.constData())
        drawing = std::exchange(drawing_, {});
    ImageList1.addPicture(picture, lv1->palette().color(QPalette::Base), id, std::move(drawing));
}

void TForm1::updateFoundLabel() {
    if (!labelPending_)
        return;
    labelPending_ = false;
    QString found = QString::number(lv1Items->count()) + QStringLiteral(" Videos Found");
    if (keeper_ && !keeper_->message().isEmpty())
        found += QStringLiteral(" \u2014 ") + keeper_->message();
    if (marks_)
        found += QStringLiteral(" \u2014 ") + marks_->summary();
    showFoundText(found);
}

void TForm1::showFoundText(const QString& text) {
    // The label ends where the source choice begins; what does not fit is in its tooltip.
    const int room = Source->label->x() - Label2->x() - 8;
    const QFontMetrics metrics = Label2->fontMetrics();
    const QString shown =
        surelyFits(metrics, text, room) ? text : metrics.elidedText(text, Qt::ElideRight, room);
    Label2->setText(shown);
    Label2->setToolTip(shown == text ? QString() : text);
    Label2->adjustSize();
    Label2->show();
}

void TForm1::scrollOneLine() {
    // Asks for the frame that scrolls them.
    if (linesPending_++ == 0)
        lv1->viewport()->update();
}

void TForm1::followRows() {
    lv1->scrollLinesDown(std::exchange(linesPending_, 0));
}

void TForm1::edt1KeyDown(QObject* Sender, int Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        btn5Click(Sender);
}

void TForm1::edt1Click(QObject*) {
    if (edt1->currentText() == QStringLiteral("Type Any Keywords Here."))
        edt1->setEditText(QString());
}

void TForm1::bsSkinButton1Click(QObject*) {
    stopflag = true;
    sourceAbort_ = true;
    // Also breaks off a fetch that waits for the network; between fetches this lapses.
    fetchThread_->requestAbort();
}

void TForm1::bsSkinButton3Click(QObject* Sender) {
    if (luckyFromSource(Sender))
        return;
    BusyState busy(btn5, bsSkinButton3);
    QByteArray page;
    switch (download(site_.homePageAddress(), BodyKind::Page, QStringLiteral("youtube.0"), page)) {
        case DigFetcher::Outcome::Ok:
            break;
        case DigFetcher::Outcome::Failed:
            platform_.showMessage(kDownloadError);
            return;
        case DigFetcher::Outcome::Aborted:
            return;
    }
    const QString surl = pickLuckyReference(decodePageText(page), lucky);
    if (surl.isEmpty())
        return;
    edt1->setEditText(site_.bareWatchUrlPrefix() + surl);
    lucky += 2;
    btn5Click(Sender);
}

void TForm1::WMDrawClipBoard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    // A YouTube address stays one, so that Dig digs YouTube.
    if (const auto onYouTube = youTubeAddressId(data->text()); onYouTube && !onYouTube->isEmpty()) {
        edt1->setEditText(QStringLiteral("https://www.youtube.com/watch?v=") + *onYouTube);
        return;
    }
    const QString id = find_video_id(data->text(), site_.shortLinkToken());
    if (!id.isEmpty())
        edt1->setEditText(site_.watchUrlPrefix() + id);
}

void TForm1::WMChangeCBChain(quintptr removed, quintptr next) {
    // Kept for the viewer-chain protocol; Qt's clipboard notice has no chain to
    // follow.
    if (removed == NextClipHwnd)
        NextClipHwnd = next;
}

// ---- the result list ----

int TForm1::lv1Compare(const DigRow& Item1, const DigRow& Item2) const {
    return compareRows(Item1.video, Item2.video, nSortCol, bsort);
}

void TForm1::sortBy(int column) {
    // Rows never change under a sort: requests are refused while a command runs.
    if (!btn5->isEnabled())
        return;
    bsort = !bsort;
    nSortCol = column;
    if (nSortCol > 0)
        lv1Items->sortRows([this](const DigRow& a, const DigRow& b) { return lv1Compare(a, b); });
}

void TForm1::lv1ColumnClick(QObject*, int Column) {
    sortBy(Column);
}
void TForm1::SortbyTitle1Click(QObject*) {
    sortBy(1);
}
void TForm1::SortbyVideoLength1Click(QObject*) {
    sortBy(2);
}
void TForm1::SortbyViewCounts1Click(QObject*) {
    sortBy(3);
}

int TForm1::selectedRow() const {
    const QModelIndexList rows = lv1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TForm1::lv1MouseDown(Qt::MouseButton Button, const QPoint& pos) {
    if (Button == Qt::RightButton) {
        bsm1->popup(lv1->viewport()->mapToGlobal(pos));
    } else if (Button == Qt::LeftButton) {
        const int row = selectedRow();
        if (row >= 0)
            edt1->setEditText(rowAddress(lv1Items->row(row).video.id));
    }
}

void TForm1::lv1DblClick(QObject*) {
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString& id = lv1Items->row(row).video.id;
    const QString own = session_ ? session_->reader().watchAddress(id) : QString();
    platform_.openUrl(own.isEmpty() ? site_.vendorWatchAddress(id) : own);
}

void TForm1::WatchThisOnline1Click(QObject* Sender) {
    lv1DblClick(Sender);
}

void TForm1::DigThis1Click(QObject* Sender) {
    const int row = selectedRow();
    if (row < 0 || digging_)
        return;
    edt1->setEditText(rowAddress(lv1Items->row(row).video.id));
    btn5Click(Sender);
}

void TForm1::SaveListAs1Click(QObject*) {
    // Checked again here: the key bypasses the menu, and a menu left open may be out of date.
    if (digging_ || lv1Items->count() == 0)
        return;
    const QStringList filters = {QStringLiteral("CSV (*.csv)"), QStringLiteral("JSON (*.json)"),
                                 QStringLiteral("GEXF graph (*.gexf)")};
    constexpr ExportFormat kFilterFormats[] = {ExportFormat::Csv, ExportFormat::Json,
                                               ExportFormat::Gexf};
    int filter = 0;
    const QString path = platform_.chooseSaveFile(QStringLiteral("Save List As"), filters, &filter);
    if (path.isEmpty())
        return;
    const ExportFormat format =
        exportFormatNamed(QFileInfo(path).suffix()).value_or(kFilterFormats[qBound(0, filter, 2)]);

    // The rows as the list shows them.
    DigTable table = digTable(*lv1Items->session(), &lv1Items->order());
    if (marks_)
        table = marks_->comparedTable(table);
    table.graph = graphFiguresFor(table, graphWindow);
    QString error;
    if (!writeFileAtomically(path, exportDig(table, format), &error))
        platform_.showMessage(QStringLiteral("Could not save the list to %1: %2")
                                  .arg(QDir::toNativeSeparators(path), error));
}

// ---- the graph ----

void TForm1::ShowGraph1Click(QObject*) {
    if (!graphWindow) {
        graphWindow = new GraphWindow(platform_, this);
        graphWindow->setFont(font());
        connect(graphWindow, &GraphWindow::nodeSelected, this,
                [this](const QString& id) { guarded([&] { selectRowOf(id); }); });
        connect(graphWindow, &GraphWindow::watchRequested, this,
                [this](const QString& id) { guarded([&] { graphNodeChosen(id, false); }); });
        connect(graphWindow, &GraphWindow::digRequested, this,
                [this](const QString& id) { guarded([&] { graphNodeChosen(id, true); }); });
    }
    graphWindow->follow(session_.get());
    graphWindow->show();
    graphWindow->raise();
    graphWindow->activateWindow();
}

void TForm1::selectRowOf(const QString& id) {
    const QScopedValueRollback<bool> fromGraph(selectingFromGraph_, true);
    for (int i = 0; i < lv1Items->count(); ++i) {
        if (lv1Items->row(i).video.id == id) {
            lv1->selectRow(i);
            lv1->scrollTo(lv1Items->index(i, 0));
            return;
        }
    }
    lv1->clearSelection();
}

void TForm1::graphNodeChosen(const QString& id, bool dig) {
    if (!dig) {
        platform_.openUrl(site_.vendorWatchAddress(id));
    } else if (!digging_) {
        edt1->setEditText(site_.watchUrlPrefix() + id);
        btn5Click(graphWindow);
    }
}

// ---- kept digs ----

void TForm1::OpenDig1Click(QObject*) {
    if (digging_)
        return;
    DigHistoryDialog dialog(DigStore::defaultPath(), DigHistoryDialog::Purpose::Open, platform_,
                            this);
    platform_.runDialog(dialog);
    if (!dialog.chosen())
        return;
    auto session = storedDigSession(
        *dialog.chosen(),
        std::make_unique<PatternPageReader>(*RegExpr, regx, site_.watchUrlPrefix()), stopflag);
    ImageList1.clear();
    for (const DigRow& row : session->rows())
        makethumb(row.video.id, session->thumbnail(row.video.id));
    lv1Items->show(session.get());
    if (graphWindow)
        graphWindow->follow(session.get());
    leaveShownDig();
    session_ = std::move(session);
    openedDigId_ = dialog.chosen()->id;
    labelPending_ = true;
    updateFoundLabel();
}

void TForm1::CompareWith1Click(QObject*) {
    if (digging_ || !session_ || lv1Items->count() == 0)
        return;
    DigHistoryDialog dialog(DigStore::defaultPath(), DigHistoryDialog::Purpose::Compare, platform_,
                            this);
    dialog.selectEarlierOf(session_->startId(), openedDigId_ ? openedDigId_
                                                : keeper_    ? keeper_->digId()
                                                             : 0);
    platform_.runDialog(dialog);
    if (!dialog.chosen())
        return;
    const StoredDig& before = *dialog.chosen();
    bool noStop = false;
    const auto earlier = storedDigSession(
        before, std::make_unique<PatternPageReader>(*RegExpr, regx, site_.watchUrlPrefix()),
        noStop);
    marks_ = std::make_unique<DigMarks>(storedDigName(before.id, before.meta), digTable(*earlier),
                                        digTable(*session_));
    lv1Items->setMarks(listMarks(*marks_, session_->rows().size()));
    if (!goneWindow)
        goneWindow = new GoneVideosWindow(this);
    goneWindow->showGone(*marks_);
    goneWindow->show();
    labelPending_ = true;
    updateFoundLabel();
}

void TForm1::leaveShownDig() {
    if (keeper_)
        keeper_->leave();
    marks_.reset();
    openedDigId_ = 0;
    if (goneWindow)
        goneWindow->hide();
}

// ---- panes and donations ----

bool TForm1::WebBrowser2BeforeNavigate2(const QString& URL) {
    if (!shouldHandOff(URL))
        return true;
    QMetaObject::invokeMethod(
        this, [this] { WebBrowser2->stop(); }, Qt::QueuedConnection);
    if (isSafeExternalUrl(URL))
        platform_.openUrl(URL);
    return false;
}

void TForm1::WebBrowser1NewWindow2(const QString& URL) {
    // What the browser view did with a new window by itself: the default browser shows it.
    if (isSafeExternalUrl(URL))
        platform_.openUrl(URL);
}

void TForm1::WebBrowser2NewWindow2(const QString& URL) {
    // A new window is a navigation of the sponsor pane as well: "tid=" is handed off by the
    // rule; any other address goes to the default browser, as from the social pane.
    if (WebBrowser2BeforeNavigate2(URL) && isSafeExternalUrl(URL))
        platform_.openUrl(URL);
}

void TForm1::btn1Click(QObject*) {
    const QPoint at = QCursor::pos();
    raise();
    activateWindow();
    bsknpmn1->popup(at);
}

void TForm1::donate(int amount) {
    platform_.openUrl(paymentUrl(site_.paymentHost, site_.donationAccount, amount));
}
