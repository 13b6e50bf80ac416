/*
 * Runs the program without a window. It parses the arguments into CommandLineOptions, then prints
 * help or the version, reads the dig history (--history, --export, --compare), or runs a dig
 * (--dig, --resume) and writes its table. A dig wires a PageReader and a FetchPolicy, both chosen
 * by the target's source, into a PrefetchingFetcher and a DigSession. A CommandLineDig listener
 * handles progress, thumbnails and interrupts, and a DigRecorder feeds the history. SIGINT and
 * SIGTERM set one global flag through InterruptSignals; the listener copies it into the session's
 * stop flag after each row and page, and an idle hook turns it into an abort of the configuration
 * fetch.
 */
#include "app/command_line.h"

#include "app/dig_target.h"
#include "app/output_target.h"
#include "app/remote_config.h"
#include "app/thumbnail_files.h"
#include "app/usable_pattern.h"
#include "base/errors.h"
#include "build_config.h"
#include "discovery/dig_session.h"
#include "discovery/pattern_reader.h"
#include "discovery/perl_regex.h"
#include "discovery/prefetching_fetcher.h"
#include "discovery/video_ref.h"
#include "history/dig_recorder.h"
#include "history/stored_digs.h"
#include "net/http_client.h"
#include "results/dig_graph.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>
#include <cstdio>

namespace {

// The limits this text states, such as depth 1 to 5 and one action at a time, are the ones
// parseCommandLine and runCommandLine check.
const char kUsage[] =
    "Usage: clipvane --dig ADDRESS [--depth N] [--format csv|json|gexf] [--output FILE]\n"
    "                [--connections N] [--thumbnails DIR] [--max-rows N] [--csv-raw]\n"
    "                [--site SOURCE] [--lang LL] [--region CC] [--rate N]\n"
    "                [--no-layout] [--quiet] [--db FILE] [--no-store]\n"
    "       clipvane --resume DIG [--format F] [--output FILE] [--connections N]\n"
    "                [--thumbnails DIR] [--max-rows N] [--csv-raw] [--quiet] [--db FILE]\n"
    "       clipvane --history [--db FILE]\n"
    "       clipvane --export DIG [--format F] [--output FILE] [--csv-raw] [--db FILE]\n"
    "       clipvane --compare DIG DIG [--format F] [--output FILE] [--csv-raw] [--db FILE]\n"
    "       clipvane --help | --version\n"
    "Without any argument clipvane opens its window.\n"
    "\n"
    "Digs the related videos of a video without a window and writes them as a table.\n"
    "\n"
    "  --dig ADDRESS     the video to start from: anything the window's input box takes\n"
    "  --depth N         explorer depth, 1 to 5 (default 2)\n"
    "  --format F        csv, json or gexf (default: from the --output file's extension,\n"
    "                    else csv)\n"
    "  --output FILE     write the table to FILE (a regular file is written under a\n"
    "                    temporary name, then renamed; a device or FIFO is written into);\n"
    "                    without it the table goes to standard output\n"
    "  --connections N   fetch on up to N connections at once, 1 to 16 (default 4); the\n"
    "                    table is the same for every N\n"
    "  --thumbnails DIR  also fetch every thumbnail and save it as DIR/ID.jpg, as downloaded\n"
    "                    (characters of ID other than letters, digits and -._~ as %XX; a\n"
    "                    name longer than 255 bytes is its first part, \"+\", the SHA-256 of\n"
    "                    ID in hex and \".jpg\"); a video whose thumbnail cannot be fetched\n"
    "                    is left out, one that cannot be saved is kept and counted. Without\n"
    "                    it no thumbnail is fetched and every listed video is a row\n"
    "  --max-rows N      stop adding rows at N (default 100000)\n"
    "  --csv-raw         write CSV cells exactly as found. Without it a cell that begins\n"
    "                    with = + - @ ' a tab or a carriage return gets a ' in front, so that\n"
    "                    no spreadsheet runs it as a formula; take one leading ' off such a\n"
    "                    cell (or read the JSON) to get the exact text\n"
    "  --no-layout       leave out the graph's figures: without it the dig is laid out\n"
    "                    and clustered, every format gains community and pagerank\n"
    "                    columns and the GEXF each node's position and colour; for very\n"
    "                    large crawls, where that takes a while\n"
    "  --site SOURCE     where to dig: youtube, invidious:https://HOST[:PORT],\n"
    "                    piped:https://HOST[:PORT] or default (the build's site). Without\n"
    "                    it an address on youtube.com or youtu.be, or a bare 11-character\n"
    "                    identifier, digs YouTube, anything else the build's site\n"
    "  --lang LL         YouTube's interface language, e.g. en (default: the system's)\n"
    "  --region CC       YouTube's region, e.g. US (default: the system's)\n"
    "  --rate N          at most N requests a second (YouTube and instances: default 2,\n"
    "                    with 2 connections); a 429 or 503 waits (Retry-After, else 5 s\n"
    "                    doubling) and is tried 3 more times, then the dig ends and the\n"
    "                    rows found so far are written (exit status 1)\n"
    "  --quiet           no progress on standard error\n"
    "  --db FILE         the dig history to use (default\n"
    "                    $XDG_DATA_HOME/clipvane/digs.sqlite)\n"
    "  --no-store        keep nothing of this dig in the history\n"
    "  --history         list the kept digs, newest first: id, start time (UTC), source,\n"
    "                    start video, depth, rows, how it ended\n"
    "  --export DIG      write kept dig DIG (an id from --history) as a table\n"
    "  --compare A B     write the rows of dig B, each marked new or kept against dig A\n"
    "                    (with A's position and times listed), then the rows only A has,\n"
    "                    marked gone: the columns change, position_before and\n"
    "                    times_listed_before follow the usual ones\n"
    "  --resume DIG      go on with an interrupted crawl from where it stopped, fetching\n"
    "                    no page it had read; the table is the whole dig's\n"
    "  --help            print this help\n"
    "  --version         print the version\n"
    "\n"
    "Pages that cannot be fetched after the start page are skipped and counted.\n"
    "Every dig is kept in the history as it runs, page by page; when the history cannot\n"
    "be written one line says so and the dig goes on without it.\n"
    "Ctrl-C or SIGTERM ends the dig and writes the rows found so far.\n"
    "\n"
    "Exit status: 0 done; 1 the start page could not be fetched or read, the site\n"
    "kept refusing (the rows so far are written), or writing failed (one line on\n"
    "standard error says why);\n"
    "2 bad usage or no video address (nothing is written); 130 interrupted.\n";

// A usage error carries no options, which is how runCommandLine recognises it and returns
// kExitUsage.
ParsedCommandLine usageError(const QString& text) {
    return {std::nullopt, QStringLiteral("clipvane: ") + text + QStringLiteral(" (see --help)")};
}

// Whole decimal numbers only: "3", not "3x" or " 3".
std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // The first-character test turns away a sign or a leading space that toLongLong might
    // otherwise accept. ok being false covers trailing characters and values beyond qint64.
    if (!ok || text.isEmpty() || !text.at(0).isDigit())
        return std::nullopt;
    return value;
}

// Writes one line to the error device as UTF-8.
void say(const CommandLineIo& io, const QString& line) {
    io.err->write((line + QLatin1Char('\n')).toUtf8());
}

QString seconds(double value) {
    return value < 10 ? QString::number(value, 'f', 1) : QString::number(qRound64(value));
}

// Tells the user how the dig goes, saves thumbnails, and turns an interrupt into a stop.
class CommandLineDig : public DigListener {
  public:
    // Only references are held, so options, io, the interrupt flag and the stop flag must outlive
    // the listener. The overall clock starts here, so the rate and the total time include the
    // start page.
    CommandLineDig(const CommandLineOptions& options, const CommandLineIo& io,
                   const std::atomic<bool>& interrupt, bool& stop)
        : options_(options), io_(io), interrupt_(interrupt), stop_(stop) {
        clock_.start();
    }

    // Must be called before the session runs. levelStarted, failed and finish use session_ and
    // fetcher_ without checking them, while show tolerates them being null.
    void attach(const DigSession& session, const PrefetchingFetcher& fetcher) {
        session_ = &session;
        fetcher_ = &fetcher;
    }

    bool startPageFailed() const { return startPageFailed_; }

    // The start page is the first explored page; afterPage adds to the count only from level 2 on.
    void startPageLoaded() override { pagesExplored_ = 1; }

    void levelStarted(int level) override {
        level_ = level;
        // The level's page count is taken as the number of rows present when the level starts.
        levelPages_ = qsizetype(session_->rows().size());
        explored_ = 0;
        levelClock_.start();
        // The per-level line is written only when the error device is not a terminal; on a
        // terminal the updating line carries the same figures.
        if (!options_.quiet && !io_.errIsTerminal)
            say(io_, QStringLiteral("level %1 of %2: %3 pages to explore, %4 rows so far")
                         .arg(level)
                         .arg(options_.depth)
                         .arg(levelPages_)
                         .arg(session_->rows().size()));
        show(true);
    }

    void rowAdded(const DigRow& row, qsizetype, const QByteArray& thumbnail) override {
        if (options_.thumbnails.isEmpty())
            return;
        // One thumbnail that cannot be saved must not cost the whole dig.
        if (QString error; !saveThumbnail(options_.thumbnails, row.video.id, thumbnail, &error)) {
            if (unsaved_++ == 0)
                firstUnsaved_ = error;
        }
    }

    // The fetcher's last failure supplies the reason. A start-page failure is only stored, because
    // finish prints it and runCommandLine then ends with kExitFailed. Any later failure is printed
    // at once and the dig goes on.
    void failed(Failure what, const QString& url) override {
        const QString reason = fetcher_->lastFailure();
        if (what == Failure::StartPage) {
            startPageFailed_ = true;
            startFailure_ =
                QStringLiteral("clipvane: cannot fetch the start page %1: %2").arg(url, reason);
            return;
        }
        message(QStringLiteral("clipvane: cannot fetch %1 (%2); skipped").arg(url, reason));
    }

    void unreadable(Failure what, const QString& url, const QString& reason) override {
        if (what == Failure::StartPage) {
            startPageFailed_ = true;
            startFailure_ =
                QStringLiteral("clipvane: cannot read the start page %1: %2").arg(url, reason);
            return;
        }
        // Only pages after the start page are counted here. finish subtracts this count from the
        // session's failed pages to report fetch failures and read failures apart.
        ++unreadable_;
        message(QStringLiteral("clipvane: cannot read %1 (%2); skipped").arg(url, reason));
    }

    // The site asked the dig to wait.
    void waiting(const FetchWait& wait) {
        // Called from the fetch policy's onWait hook rather than by the session; with --quiet the
        // wait is not mentioned.
        if (!options_.quiet)
            message(QStringLiteral("clipvane: %1").arg(describeWait(wait)));
    }

    void afterRow() override { step(); }

    void afterPage() override {
        // Level 1 is the start page alone, so only later levels advance the page counters.
        if (level_ > 1) {
            ++explored_;
            ++pagesExplored_;
        }
        step();
    }

    // The closing line of the progress display, and the notes that hold even with --quiet.
    void finish() {
        // A failed start page prints only its reason. Otherwise come the summary (unless --quiet)
        // and then each nonzero failure count in a fixed order. The --max-rows stop is noted last.
        if (startPageFailed_) {
            endLine();
            say(io_, startFailure_);
            return;
        }
        if (!options_.quiet) {
            endLine();
            say(io_, QStringLiteral("%1 rows from %2 pages in %3 s (%4 fetches)")
                         .arg(session_->rows().size())
                         .arg(pagesExplored_)
                         .arg(seconds(clock_.elapsed() / 1000.0))
                         .arg(fetcher_->fetchesDone()));
        }
        // The session's failed pages minus the unreadable ones are those that could not be
        // fetched: 5 failed with 2 unreadable prints 3.
        if (const int n = session_->failedPages() - unreadable_; n > 0)
            say(io_, n == 1
                         ? QStringLiteral("clipvane: 1 page could not be fetched and was skipped")
                         : QStringLiteral("clipvane: %1 pages could not be fetched and were "
                                          "skipped")
                               .arg(n));
        if (const int n = unreadable_; n > 0)
            say(io_, n == 1 ? QStringLiteral("clipvane: 1 page could not be read and was skipped")
                            : QStringLiteral("clipvane: %1 pages could not be read and were "
                                             "skipped")
                                  .arg(n));
        if (const int n = fetcher_->failedThumbnails(); n > 0)
            say(io_, n == 1 ? QStringLiteral("clipvane: 1 thumbnail could not be fetched; its "
                                             "video was left out")
                            : QStringLiteral("clipvane: %1 thumbnails could not be fetched; "
                                             "their videos were left out")
                                  .arg(n));
        if (unsaved_ > 0)
            say(io_, unsaved_ == 1
                         ? QStringLiteral("clipvane: 1 thumbnail could not be saved (%1); its "
                                          "row is kept")
                               .arg(firstUnsaved_)
                         : QStringLiteral("clipvane: %1 thumbnails could not be saved (%2, ...); "
                                          "their rows are kept")
                               .arg(unsaved_)
                               .arg(firstUnsaved_));
        if (session_->end() == DigEnd::MaxRows)
            say(io_,
                QStringLiteral("clipvane: stopped at %1 rows (--max-rows)").arg(options_.maxRows));
    }

    // Ends the updating line so that what follows starts on a line of its own.
    void endLine() {
        // Without a drawn line nothing is written, so a non-terminal run gets no stray blank
        // lines.
        if (lineShown_)
            io_.err->write("\n");
        lineShown_ = false;
    }

  private:
    void step() {
        // Copying the interrupt into the session's stop flag makes the dig stop at its next row or
        // page.
        if (interrupt_.load())
            stop_ = true;
        show(false);
    }

    void message(const QString& text) {
        // A carriage return followed by an erase-to-end-of-line clears the updating line so the
        // message takes its place. The line is then redrawn beneath the message.
        if (lineShown_)
            io_.err->write("\r\x1b[K");
        lineShown_ = false;
        say(io_, text);
        show(true);
    }

    void show(bool now) {
        // Draws only on a terminal without --quiet, and at most every 100 ms unless forced.
        if (options_.quiet || !io_.errIsTerminal)
            return;
        if (!now && shown_.isValid() && shown_.elapsed() < 100)
            return;
        shown_.start();
        const double elapsed = clock_.elapsed() / 1000.0;
        const qint64 fetches = fetcher_ ? fetcher_->fetchesDone() : 0;
        QString line = QStringLiteral("level %1/%2").arg(level_).arg(options_.depth);
        if (level_ > 1)
            line += QStringLiteral("  %1/%2 pages").arg(explored_).arg(levelPages_);
        line += QStringLiteral("  %1 rows").arg(session_ ? session_->rows().size() : 0);
        // The rate appears only after 0.2 s have passed, so it never rests on a near-zero divisor.
        if (elapsed > 0.2)
            line += QStringLiteral("  %1 fetches/s").arg(qRound64(fetches / elapsed));
        if (level_ > 1 && explored_ > 0 && explored_ < levelPages_) {
            // The time left is the level's elapsed time per explored page times the pages still to
            // go: 20 of 50 pages in 8 s gives 30 × 8 / 20 = 12 s.
            const double left =
                (levelPages_ - explored_) * (levelClock_.elapsed() / 1000.0) / double(explored_);
            line += QStringLiteral("  ~%1 s left").arg(seconds(left));
            if (level_ < options_.depth)
                line += QStringLiteral(" in this level");
        }
        // The carriage return redraws over the same line, and the trailing erase removes leftovers
        // from a longer earlier line.
        io_.err->write(("\r" + line + "\x1b[K").toUtf8());
        lineShown_ = true;
    }

    const CommandLineOptions& options_;
    const CommandLineIo& io_;
    const std::atomic<bool>& interrupt_;
    // The session's stop flag, which step sets once the interrupt is seen.
    bool& stop_;
    int unsaved_ = 0;
    int unreadable_ = 0;
    QString firstUnsaved_;
    const DigSession* session_ = nullptr;
    const PrefetchingFetcher* fetcher_ = nullptr;
    QElapsedTimer clock_;
    QElapsedTimer levelClock_;
    // Holds when the line was last drawn; it is invalid until the first draw, which is why an
    // unforced first call still draws.
    QElapsedTimer shown_;
    int level_ = 1;
    qsizetype levelPages_ = 1;
    qsizetype explored_ = 0;
    qsizetype pagesExplored_ = 0;
    bool lineShown_ = false;
    bool startPageFailed_ = false;
    QString startFailure_;
};

// The remote configuration's pattern, as the window takes it; an outdated release is one line.
QString remotePattern(const SiteConfig& site, const QString& folder, const CommandLineIo& io,
                      const std::atomic<bool>& interrupt) {
    HttpClient client;
    // The client checks the interrupt whenever it is idle, so Ctrl-C also aborts the configuration
    // fetch.
    client.setIdleHook([&interrupt, &client] {
        if (interrupt.load())
            client.requestAbort();
    });
    const RemoteConfigOutcome outcome = loadRemoteConfig(client, site, folder);
    // The outdated note needs both a version check that ran and its verdict.
    if (outcome.versionCheck && outcome.outdated)
        say(io, QStringLiteral("clipvane: this version is outdated; the newest is on %1")
                    .arg(site.vendorAddress(QStringLiteral("/"))));
    return outcome.regx;
}

// Checked before anything is fetched, so that a long dig does not end with nowhere to go.
QString checkBeforeDigging(const CommandLineOptions& options) {
    return outputProblem(options.output, options.thumbnails);
}

// The one line that tells why the table could not be written, or nothing.
QString writeTable(const CommandLineOptions& options, const CommandLineIo& io,
                   const QByteArray& table) {
    QString error;
    // An empty --output means standard output. Either path's failure becomes one line, and an
    // empty string means the table was written.
    if (options.output.isEmpty()) {
        if (!writeToDevice(*io.out, table, &error))
            return QStringLiteral("clipvane: cannot write the table to standard output: %1")
                .arg(error);
    } else if (!writeOutputFile(options.output, table, &error)) {
        return QStringLiteral("clipvane: cannot write %1: %2").arg(options.output, error);
    }
    return {};
}

QString historyPath(const CommandLineOptions& options) {
    // An empty --db falls back to the store's default path.
    return options.db.isEmpty() ? DigStore::defaultPath() : options.db;
}

std::unique_ptr<DigStore> openHistory(const CommandLineOptions& options, QString* error) {
    return DigStore::open(historyPath(options), error);
}

// --history, --export and --compare: read the history, fetch nothing.
int runHistoryAction(const CommandLineOptions& options, const SiteConfig& site,
                     const CommandLineIo& io) {
    QString error;
    const std::unique_ptr<DigStore> store = openHistory(options, &error);
    // A history that cannot be opened ends the action with kExitFailed before anything is written.
    if (!store) {
        say(io, QStringLiteral("clipvane: ") + error);
        return kExitFailed;
    }
    QByteArray out;
    if (options.action == CommandLineOptions::Action::History) {
        out = historyListing(store->listDigs());
    } else {
        TPerlRegEx matcher;
        OfflineFetcher offline;
        bool stop = false;
        // A kept dig is rebuilt offline: an OfflineFetcher and a reader for the dig's recorded
        // source let restoreSession replay it into a fresh DigSession, from which digTable builds
        // the table. A missing id gives nothing.
        auto tableOf = [&](qint64 digId) -> std::optional<DigTable> {
            const std::optional<StoredDig> dig = store->loadDig(digId);
            if (!dig)
                return std::nullopt;
            DigSession session(
                keptDigReader(dig->meta.source, matcher, site.watchUrlPrefix()), offline, stop);
            restoreSession(session, *dig);
            return digTable(session);
        };
        std::optional<DigTable> table = tableOf(options.dig);
        if (table && options.action == CommandLineOptions::Action::Compare) {
            const std::optional<DigTable> later = tableOf(options.laterDig);
            // For --compare, a later dig that does not load empties the whole result.
            // comparisonTable takes the earlier dig first.
            table = later ? std::optional(comparisonTable(*table, *later)) : std::nullopt;
        }
        // A kept dig is written as the dig itself was: laid out unless asked not to.
        if (table && options.layout)
            table->graph = analyseTable(*table);
        if (table)
            out = exportDig(*table, options.format,
                            options.csvRaw ? CsvCells::Raw : CsvCells::Guarded);
    }
    // out stays empty when a dig did not load. Together with a store error, or with a store that
    // has turned off, that ends with the store's error and kExitFailed.
    if (store->isOff() || (out.isEmpty() && !store->lastError().isEmpty())) {
        say(io, QStringLiteral("clipvane: ") + store->lastError());
        return kExitFailed;
    }
    if (const QString problem = writeTable(options, io, out); !problem.isEmpty()) {
        say(io, problem);
        return kExitFailed;
    }
    return kExitDone;
}

// Shared with the signal handler, which only stores into it. The saved dispositions let
// ~InterruptSignals restore what was there before.
std::atomic<bool> gInterrupted{false};
struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;

// Only sets the flag; the code that polls it does the rest.
extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

bool isHistoryOption(const QString& name) {
    // parseHistoryOption handles these names, and parseCommandLine uses the list again to skip
    // them once they are handled.
    static const QStringList names = {QStringLiteral("--history"), QStringLiteral("--no-store"),
                                      QStringLiteral("--db"),      QStringLiteral("--export"),
                                      QStringLiteral("--resume"),  QStringLiteral("--compare")};
    return names.contains(name);
}

std::optional<qint64> digNumber(const QString& text) {
    const auto n = wholeNumber(text);
    // Dig ids start at 1, so 0 is refused like any non-number.
    return n && *n >= 1 ? n : std::nullopt;
}

// The history's options; a usage error when one is wrong, else nothing (handled or not one).
std::optional<ParsedCommandLine> parseHistoryOption(const QStringList& arguments, qsizetype& i,
                                                    const QString& name,
                                                    const std::optional<QString>& attached,
                                                    CommandLineOptions& options) {
    using Action = CommandLineOptions::Action;
    if (!isHistoryOption(name))
        return std::nullopt;
    // --history and --no-store take no value. --history clashes with an action already chosen,
    // while --no-store only sets a flag.
    if (name == QLatin1String("--history") || name == QLatin1String("--no-store")) {
        if (attached)
            return usageError(QStringLiteral("%1 takes no value").arg(name));
        if (name == QLatin1String("--no-store"))
            options.noStore = true;
        else if (options.action != Action::Dig)
            return usageError(QStringLiteral("--history goes alone"));
        else
            options.action = Action::History;
        return std::nullopt;
    }
    // --compare takes two ids and the others take one. An attached value counts as the first, and
    // the rest are taken from the following arguments by advancing i: --compare=3 5 gives 3 and 5.
    const int count = name == QLatin1String("--compare") ? 2 : 1;
    QStringList values;
    if (attached)
        values << *attached;
    while (values.size() < count) {
        if (i + 1 >= arguments.size())
            return usageError(QStringLiteral("%1 needs %2")
                                  .arg(name, count == 2 ? QStringLiteral("two digs")
                                                        : QStringLiteral("a value")));
        values << arguments[++i];
    }
    if (name == QLatin1String("--db")) {
        // An empty value, as in --db=, is refused; a missing one was caught by the loop above.
        if (values[0].isEmpty())
            return usageError(QStringLiteral("--db needs a value"));
        options.db = values[0];
        return std::nullopt;
    }
    std::vector<qint64> digs;
    for (const QString& v : values) {
        const auto n = digNumber(v);
        if (!n)
            return usageError(
                QStringLiteral("%1 takes the id of a kept dig (see --history)").arg(name));
        digs.push_back(*n);
    }
    // An earlier history action makes a second one an error. --dig leaves action at Dig, so its
    // clash with these is caught after the loop in parseCommandLine.
    if (options.action != Action::Dig)
        return usageError(QStringLiteral("%1 goes alone").arg(name));
    options.action = name == QLatin1String("--export")   ? Action::Export
                     : name == QLatin1String("--resume") ? Action::Resume
                                                         : Action::Compare;
    options.dig = digs[0];
    if (count == 2)
        options.laterDig = digs[1];
    return std::nullopt;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    CommandLineOptions options;
    bool dig = false;
    bool formatGiven = false;
    QStringList seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> attached;
        // Every argument must be an option; values are consumed by the handlers advancing i.
        if (!name.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("unexpected argument \"%1\"").arg(name));
        // The value is split off at the first '=', so --output=a=b gives the value a=b.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq > 0) {
            attached = name.mid(eq + 1);
            name.truncate(eq);
        }
        // --help and --version end parsing at once. Arguments after them are not checked, but a
        // bad one before them has already returned an error.
        if (name == QLatin1String("--help") || name == QLatin1String("--version")) {
            if (attached)
                return usageError(QStringLiteral("%1 takes no value").arg(name));
            options.action = name == QLatin1String("--help") ? CommandLineOptions::Action::Help
                                                             : CommandLineOptions::Action::Version;
            return {options, {}};
        }
        // Each option may appear once; seen also feeds the conflict checks after the loop.
        if (seen.contains(name))
            return usageError(QStringLiteral("%1 is given twice").arg(name));
        seen << name;
        if (name == QLatin1String("--quiet") || name == QLatin1String("--csv-raw") ||
            name == QLatin1String("--no-layout")) {
            if (attached)
                return usageError(QStringLiteral("%1 takes no value").arg(name));
            if (name == QLatin1String("--no-layout"))
                options.layout = false;
            else
                (name == QLatin1String("--quiet") ? options.quiet : options.csvRaw) = true;
            continue;
        }
        // parseHistoryOption returns something only for an error, so a handled history option
        // falls through to the skip below.
        if (const auto handled = parseHistoryOption(arguments, i, name, attached, options))
            return *handled;
        if (isHistoryOption(name))
            continue;
        static const QStringList withValue = {
            QStringLiteral("--dig"),         QStringLiteral("--depth"),
            QStringLiteral("--format"),      QStringLiteral("--output"),
            QStringLiteral("--connections"), QStringLiteral("--thumbnails"),
            QStringLiteral("--max-rows"),    QStringLiteral("--site"),
            QStringLiteral("--lang"),        QStringLiteral("--region"),
            QStringLiteral("--rate")};
        if (!withValue.contains(name))
            return usageError(QStringLiteral("unknown option %1").arg(name));
        QString value;
        if (attached) {
            value = *attached;
        } else {
            // A value-taking option at the very end has nothing to take.
            if (i + 1 >= arguments.size())
                return usageError(QStringLiteral("%1 needs a value").arg(name));
            value = arguments[++i];
        }
        if (name == QLatin1String("--dig")) {
            dig = true;
            options.address = value;
        } else if (name == QLatin1String("--depth")) {
            const auto n = wholeNumber(value);
            if (!n || *n < 1 || *n > 5)
                return usageError(QStringLiteral("--depth is a number from 1 to 5"));
            options.depth = int(*n);
        } else if (name == QLatin1String("--connections")) {
            const auto n = wholeNumber(value);
            // The upper bound is the fetcher's own maximum, so the message and the check cannot
            // disagree.
            if (!n || *n < 1 || *n > PrefetchingFetcher::kMaxConnections)
                return usageError(QStringLiteral("--connections is a number from 1 to %1")
                                      .arg(PrefetchingFetcher::kMaxConnections));
            options.connections = int(*n);
            options.connectionsGiven = true;
        } else if (name == QLatin1String("--site")) {
            QString why;
            options.source = SourceChoice::parse(value, &why);
            if (!options.source)
                return usageError(QStringLiteral("--site: %1").arg(why));
        } else if (name == QLatin1String("--lang") || name == QLatin1String("--region")) {
            // Two or three letters, optionally followed by - or _ and 2 to 8 letters or digits:
            // en, US, pt-BR and zh_Hant pass, while e and english do not.
            static const QRegularExpression code(
                QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})?$"));
            if (!code.match(value).hasMatch())
                return usageError(QStringLiteral("%1 is a code such as en or US").arg(name));
            (name == QLatin1String("--lang") ? options.language : options.region) = value;
        } else if (name == QLatin1String("--rate")) {
            bool ok = false;
            const double rate = value.toDouble(&ok);
            // !(rate > 0) also refuses NaN, which fails every comparison; rates above 1000 are
            // refused too.
            if (!ok || !(rate > 0) || rate > 1000)
                return usageError(
                    QStringLiteral("--rate is a number of requests a second above 0"));
            options.rate = rate;
        } else if (name == QLatin1String("--max-rows")) {
            const auto n = wholeNumber(value);
            if (!n || *n < 1)
                return usageError(QStringLiteral("--max-rows is a number from 1 up"));
            options.maxRows = *n;
        } else if (name == QLatin1String("--format")) {
            const auto format = exportFormatNamed(value);
            if (!format)
                return usageError(QStringLiteral("--format is csv, json or gexf"));
            options.format = *format;
            formatGiven = true;
        } else if (value.isEmpty()) {
            return usageError(QStringLiteral("%1 needs a value").arg(name));
        } else if (name == QLatin1String("--output")) {
            options.output = value;
        } else {
            options.thumbnails = value;
        }
    }
    // --dig counts as an action of its own because it leaves action at Dig. Two actions, or a
    // history action given options that only a dig uses, are refused. --resume may still take
    // --connections, --thumbnails and --max-rows.
    const int actions = int(dig) + int(options.action != CommandLineOptions::Action::Dig);
    if (actions > 1 || (options.action != CommandLineOptions::Action::Dig &&
                        options.action != CommandLineOptions::Action::Resume &&
                        (seen.contains(QStringLiteral("--depth")) ||
                         seen.contains(QStringLiteral("--connections")) ||
                         seen.contains(QStringLiteral("--thumbnails")) ||
                         seen.contains(QStringLiteral("--max-rows")) ||
                         seen.contains(QStringLiteral("--no-store")))))
        return usageError(
            QStringLiteral("--dig, --resume, --history, --export and --compare "
                           "each go alone"));
    // A resumed dig keeps its recorded depth and is always stored, so --depth and --no-store are
    // refused with it.
    if (options.action == CommandLineOptions::Action::Resume &&
        (seen.contains(QStringLiteral("--depth")) || options.noStore))
        return usageError(QStringLiteral("--resume takes the depth of the dig and stores it"));
    if (!dig && options.action == CommandLineOptions::Action::Dig)
        return usageError(QStringLiteral("--dig ADDRESS is missing"));
    // An explicit --format wins. Otherwise the output file's extension chooses, and standard
    // output keeps the default.
    if (!formatGiven && !options.output.isEmpty())
        options.format = exportFormatForPath(options.output);
    return {options, {}};
}

bool wantsCommandLine(const QStringList& arguments) {
    // Any argument at all, even a bad one, selects the command line; a bad one then ends in a
    // usage error rather than the window.
    return !arguments.isEmpty();
}

int runCommandLine(const QStringList& arguments, const SiteConfig& site, const CommandLineIo& io) {
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.options) {
        say(io, parsed.error);
        return kExitUsage;
    }
    const CommandLineOptions& parsedOptions = *parsed.options;
    switch (parsedOptions.action) {
        case CommandLineOptions::Action::Help:
            io.out->write(kUsage);
            return kExitDone;
        case CommandLineOptions::Action::Version:
            io.out->write("clipvane " CLIPVANE_VERSION "\n");
            return kExitDone;
        case CommandLineOptions::Action::History:
        case CommandLineOptions::Action::Export:
        case CommandLineOptions::Action::Compare:
            return runHistoryAction(parsedOptions, site, io);
        case CommandLineOptions::Action::Dig:
        case CommandLineOptions::Action::Resume:
            break;
    }
    // A copy, because a resumed dig overrides the depth.
    CommandLineOptions options = parsedOptions;
    std::unique_ptr<DigStore> store;
    std::optional<DigResumeState> resumed;
    std::optional<DigTarget> target;
    if (options.action == CommandLineOptions::Action::Resume) {
        QString error;
        store = openHistory(options, &error);
        std::optional<StoredDig> dig;
        // When the store is missing, the open error is printed. When the dig loaded but
        // resumeStateOf refused it, its own error follows the store's.
        if (store)
            dig = store->resumeState(options.dig);
        if (dig)
            resumed = resumeStateOf(*dig, &error);
        if (!resumed) {
            say(io, QStringLiteral("clipvane: ") + (store ? store->lastError() : error));
            if (store && dig)
                say(io, QStringLiteral("clipvane: ") + error);
            return kExitFailed;
        }
        options.depth = resumed->depth;
        // The dig goes on where it was dug; an instance is named again with --site.
        const std::optional<SourceChoice> kept =
            options.source ? options.source : SourceChoice::parse(dig->meta.source);
        if (!kept) {
            say(io, QStringLiteral("clipvane: dig %1 was dug from %2: name the instance with "
                                   "--site to resume it")
                        .arg(options.dig)
                        .arg(dig->meta.source));
            return kExitUsage;
        }
        // The resumed dig starts again from its recorded start video.
        target = DigTarget{*kept, resumed->startId};
    } else {
        target = digTarget(options.address, options.source, site.shortLinkToken());
    }
    // Only digTarget can leave target empty here, because a failed resume has already returned.
    if (!target) {
        say(io, QStringLiteral("clipvane: no video address in \"%1\"").arg(options.address));
        return kExitUsage;
    }
    const QString& id = target->id;
    const bool modern = target->source.modern();
    // Output and thumbnail destinations are checked before any fetch.
    if (const QString problem = checkBeforeDigging(options); !problem.isEmpty()) {
        say(io, QStringLiteral("clipvane: ") + problem);
        return kExitFailed;
    }

    const std::atomic<bool> never{false};
    // With no flag in io, an always-false atomic is read instead, so the code below never tests
    // for null.
    const std::atomic<bool>& interrupt = io.interrupt ? *io.interrupt : never;
    // The bodies pass through files of the HTTP client's; they live only as long as the run.
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        say(io, QStringLiteral("clipvane: cannot make a temporary folder: %1")
                    .arg(scratch.errorString()));
        return kExitFailed;
    }
    // The trailing slash makes the folder a prefix that file names can follow directly.
    const QString folder = scratch.path() + QLatin1Char('/');

    bool stop = false;
    // The listener is built outside the try so that the catch can end its progress line.
    CommandLineDig listener(options, io, interrupt, stop);
    try {
        TPerlRegEx matcher;
        std::unique_ptr<PageReader> reader;
        FetchPolicy policy;
        int connections = options.connections;
        // A source the reader knows uses the system locale, with --lang and --region overriding
        // each part. Without --rate it gets the polite rate, and without --connections the polite
        // connection count.
        if (modern) {
            SourceLocale locale = SourceLocale::system();
            if (!options.language.isEmpty())
                locale.language = options.language;
            if (!options.region.isEmpty())
                locale.region = options.region;
            reader = makeSourceReader(target->source, site.sources, locale);
            policy = sourceFetchPolicy(target->source, site.sources, locale,
                                       options.rate.value_or(kPoliteRequestsPerSecond));
            // Waits the policy announces go through the listener, which clears the progress line
            // before the note.
            policy.onWait = [&listener](const FetchWait& wait) { listener.waiting(wait); };
            if (!options.connectionsGiven)
                connections = kPoliteConnections;
        } else {
            QString patternWarning;
            // The build's site reads pages with the pattern from the remote configuration, or with
            // whatever usablePattern settles on, and prints its warning if it gives one.
            const QString pattern =
                usablePattern(remotePattern(site, folder, io, interrupt), &patternWarning);
            if (!patternWarning.isEmpty())
                say(io, patternWarning);
            // A page that is not UTF-8 is named and counted, not read as an empty one.
            reader = std::make_unique<PatternPageReader>(matcher, pattern, site.watchUrlPrefix(),
                                                         true);
            // Without --rate the policy gets 0.
            policy.requestsPerSecond = options.rate.value_or(0);
        }
        PrefetchingFetcher fetcher(connections, folder, &interrupt, std::move(policy));
        // A crawl keeps no half pages or half pictures: a body cut short is a failed fetch.
        fetcher.setRequireCompleteBodies(true);
        DigSession session(std::move(reader), fetcher, stop);
        session.addObserver(&listener);
        // Attached right after the session exists and before it runs, because the listener reads
        // both from its first callback.
        listener.attach(session, fetcher);
        // The resumed dig's state is read; from here a connection of the writer's own stores.
        store.reset();
        std::unique_ptr<StoreWriter> writer;
        // A history that cannot be written costs only this note; the dig still runs without a
        // writer.
        if (!options.noStore) {
            QString storeError;
            writer = StoreWriter::open(historyPath(options), {}, &storeError);
            if (!writer)
                say(io, QStringLiteral("clipvane: %1; this dig is not kept").arg(storeError));
        }
        // The recorder's messages first end the progress line so that each stands on a line of its
        // own.
        DigRecorder recorder(writer.get(), session, StoredEnd::Interrupted,
                             [&](const QString& message) {
                                 listener.endLine();
                                 say(io, QStringLiteral("clipvane: ") + message);
                             });
        // The writer catches up while the table is made and written.
        recorder.setWaitAtEnd(false);
        session.addObserver(&recorder);
        DigChoices choices;
        // A failed start thumbnail or a failed page does not end the dig. Thumbnails are fetched
        // only with --thumbnails.
        choices.startThumbnailFailureEndsDig = false;
        choices.pageFailureStopsDig = false;
        choices.fetchThumbnails = !options.thumbnails.isEmpty();
        choices.maxRows = options.maxRows;
        // A resumed dig continues under its old id with its saved state. A new dig first records
        // its metadata, then runs from the start id.
        if (resumed) {
            recorder.carryOn(options.dig);
            session.resume(*resumed, choices);
        } else {
            DigMeta meta;
            meta.startId = id;
            meta.source = target->source.text();
            meta.depth = options.depth;
            recorder.begin(meta);
            session.run(id, options.depth, choices);
        }
        // The closing notes come before the table, so they appear even when writing fails.
        listener.finish();
        // A failed start page writes no table; the recorder still settles before the exit.
        if (listener.startPageFailed()) {
            recorder.settle();
            return kExitFailed;
        }

        // The interrupt is read before the table is made, so a signal arriving after this point
        // does not change the status.
        const bool interrupted = interrupt.load();
        DigTable dug = digTable(session);
        if (options.layout)
            dug.graph = analyseTable(dug);
        const QByteArray table =
            exportDig(dug, options.format, options.csvRaw ? CsvCells::Raw : CsvCells::Guarded);
        const QString problem = writeTable(options, io, table);
        // The recorder settles only after the table is out.
        recorder.settle();
        // A write failure outranks an interrupt, which in turn outranks the site's refusals when
        // the status is chosen.
        if (!problem.isEmpty()) {
            say(io, problem);
            return kExitFailed;
        }
        if (interrupted) {
            say(io, QStringLiteral("clipvane: interrupted; the %1 rows found so far are written")
                        .arg(session.rows().size()));
            return kExitInterrupted;
        }
        if (fetcher.blocked()) {
            say(io, QStringLiteral("clipvane: the site kept refusing requests (%1); the dig ended "
                                   "and the %2 rows found so far are written")
                        .arg(fetcher.blockReason())
                        .arg(session.rows().size()));
            return kExitFailed;
        }
    } catch (const AppError& error) {
        // Any AppError thrown while setting up or running the dig ends it with one line and
        // kExitFailed, after the progress line is closed.
        listener.endLine();
        say(io, QStringLiteral("clipvane: ") + error.message());
        return kExitFailed;
    }
    return kExitDone;
}

InterruptSignals::InterruptSignals() {
    // Clearing the flag keeps a signal from an earlier run from carrying over.
    gInterrupted.store(false);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // A second signal ends the process at once, should the first not be enough.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // The previous dispositions are kept so the destructor can put them back.
    sigaction(SIGINT, &action, &gPreviousInt);
    sigaction(SIGTERM, &action, &gPreviousTerm);
}

InterruptSignals::~InterruptSignals() {
    // Restoring both handlers ends the flag's role once the run is over.
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

const std::atomic<bool>& InterruptSignals::flag() const {
    return gInterrupted;
}

int commandLineMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const InterruptSignals interrupts;
    QFile out;
    QFile err;
    // Both QFiles wrap the standard descriptors. The error device is unbuffered so that progress
    // shows at once, while standard output is flushed before returning.
    out.open(STDOUT_FILENO, QIODevice::WriteOnly);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    // Progress is drawn only when standard error is a terminal.
    const CommandLineIo io{&out, &err, ::isatty(STDERR_FILENO) == 1, &interrupts.flag()};
    const int status = runCommandLine(arguments, SiteConfig::fromBuild(), io);
    // The table may still sit in the output buffer, so it is flushed before the status is
    // returned.
    out.flush();
    return status;
}
