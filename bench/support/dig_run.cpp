/*
 * Runs the window's Dig command once under measurement and collects the results in a DigFigures.
 * runDig hooks the HTTP component's request observer to log each requested address with its time
 * and kind, and to sample resident memory every 32 requests. It also hooks the list model's
 * rowsInserted signal to sample processor time against the row count. Stalls come either from a
 * precise QTimer on the window's thread or from a StallProbe on its own thread, chosen by tickMs.
 * Both hooks capture this function's locals, so they are removed before it returns; the DigFigures
 * methods then derive per-row and per-gap figures from the samples.
 */
#include "support/dig_run.h"

#include "app/tform1.h"
#include "gui/image_list.h"
#include "gui/result_model.h"
#include "support/stall_probe.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

namespace bench {

// Takes the samples in the order they were taken and returns the first one holding at least a
// tenth of the final rows but not all of them. With 500 final rows, the first sample at 50 to 499
// rows is returned. A sample at zero rows never qualifies, and a dig whose samples all came at the
// final count gets nothing.
std::optional<MemorySample> DigFigures::marginalFrom() const {
    for (const MemorySample& m : memory)
        if (m.rows > 0 && m.rows >= rows / 10 && m.rows < rows)
            return m;
    return std::nullopt;
}

std::optional<double> DigFigures::cpuPerRowEarly() const {
    if (!cpuAtFlatFrom)
        return std::nullopt;
    // The divisor is at least kFlatFrom here, so it is never zero, and cpuMs being a double keeps
    // the division fractional.
    return cpuAtFlatFrom->cpuMs / cpuAtFlatFrom->rows;
}

std::optional<double> DigFigures::cpuPerRowLate() const {
    // A few rows past the first ones would compare little more than noise.
    if (!cpuAtFlatFrom || cpuAtLastRow.rows - cpuAtFlatFrom->rows < kFlatFrom)
        return std::nullopt;
    // Divides the processor time spent between the two samples by the rows added between them: 400
    // ms at 2000 rows and 2000 ms at 10000 rows give 1600 / 8000 = 0.2 ms a row.
    return (cpuAtLastRow.cpuMs - cpuAtFlatFrom->cpuMs) / (cpuAtLastRow.rows - cpuAtFlatFrom->rows);
}

std::pair<int, int> DigFigures::fetchesInLongestGap() const {
    // Rebuilds the gap's start by stepping back longestGapMs from its end, converting the double
    // milliseconds into the clock's own tick. Marks on either edge count as inside.
    const auto start = longestGapEnd - std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double, std::milli>(longestGapMs));
    std::pair<int, int> counts{0, 0};
    for (const FetchMark& m : marks)
        if (m.at >= start && m.at <= longestGapEnd)
            ++(m.watch ? counts.first : counts.second);
    return counts;
}

int DigFigures::gapsAbove(double ms) const {
    int count = 0;
    for (double g : gapsMs)
        count += g > ms;
    return count;
}

DigFigures runDig(TForm1& form, const QString& start, int depth, int tickMs) {
    DigFigures f;
    double cpuStart = 0;
    // Watch pages are the requests whose address carries /watch?v=. When the second watch page is
    // requested, the list's current row count is stored as rowsAfterStartPage.
    form.idhtp1.setRequestObserver([&f, &form](const QString& url) {
        const bool watch = url.contains(QLatin1String("/watch?v="));
        f.urls.append(url);
        f.marks.push_back({Clock::now(), watch});
        if (watch && ++f.watchFetches == 2)
            f.rowsAfterStartPage = form.lv1Items->count();
        if (!watch)
            ++f.thumbFetches;
        // Every 32nd request pairs the list's row count with the resident set at that moment.
        if (f.urls.size() % 32 == 0)
            f.memory.push_back({form.lv1Items->count(), statusKiB("VmRSS")});
    });
    bool pastFlatTo = false;
    // The connection is kept so that it can be disconnected before returning. cpuAtFlatFrom is set
    // once, at the first insertion that brings the list to kFlatFrom rows or more. cpuAtLastRow
    // follows each insertion until one reaches kFlatTo, which is the last one recorded.
    const QMetaObject::Connection rowsCounted = QObject::connect(
        form.lv1Items, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int, int) {
            // cpuStart is captured by reference and set just before btn5Click, so each sample is
            // the thread's processor time since the dig began.
            const CpuSample now{form.lv1Items->count(), threadCpuMs() - cpuStart};
            if (!f.cpuAtFlatFrom && now.rows >= kFlatFrom)
                f.cpuAtFlatFrom = now;
            if (!pastFlatTo) {
                f.cpuAtLastRow = now;
                pastFlatTo = now.rows >= kFlatTo;
            }
        });
    // The input box gets the site's watch prefix followed by start, as a user would type it.
    form.edt1->setEditText(form.site().watchUrlPrefix() + start);
    form.cbb2->setCurrentText(QString::number(depth));

    // Fires whenever the event loop gets a turn; gaps between firings are the stalls.
    QTimer ticker;
    // A precise timer keeps the gaps close to the event loop's real turns rather than to the
    // timer's coarsening.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(tickMs);
    Clock::time_point last;
    double lastCpu = 0;
    // Each firing records the wall time since the previous firing as a gap. When that gap is the
    // longest so far, it also records where the gap ended and the thread's processor time within
    // it.
    auto mark = [&](Clock::time_point now) {
        const double cpu = threadCpuMs();
        const double gap = msBetween(last, now);
        f.gapsMs.push_back(gap);
        if (gap > f.longestGapMs) {
            f.longestGapMs = gap;
            f.longestGapEnd = now;
            f.longestGapCpuMs = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] { mark(Clock::now()); });
    StallProbe probe;

    // Resident memory is read before the peak is reset, so VmHWM at the end covers only the dig
    // when peakWasReset is true.
    f.rssBeforeKiB = statusKiB("VmRSS");
    f.peakWasReset = resetPeakRss();
    // Only one stall source runs: the ticker when tickMs > 0, the probe otherwise.
    if (tickMs > 0)
        ticker.start();
    else
        probe.start();
    // last, lastCpu and cpuStart are set after the probe or ticker has started, so the first gap
    // runs from just before the command.
    const auto began = Clock::now();
    last = began;
    lastCpu = threadCpuMs();
    cpuStart = lastCpu;
    // The dig is timed from this call to its return; the ticker can only fire while the command
    // lets the event loop turn.
    form.btn5Click(form.btn5);
    const auto end = Clock::now();
    f.cpuMs = threadCpuMs() - cpuStart;
    if (tickMs > 0) {
        // The tail after the last turn counts as well.
        mark(end);
        ticker.stop();
    } else {
        // The probe's stalls fill gapsMs, and the longest one is tracked exactly as mark does for
        // the ticker.
        for (const Stall& stall : probe.stop()) {
            f.gapsMs.push_back(stall.ms);
            if (stall.ms > f.longestGapMs) {
                f.longestGapMs = stall.ms;
                f.longestGapEnd = stall.end;
                f.longestGapCpuMs = stall.cpuMs;
            }
        }
        f.probeSamples = probe.samples();
        f.lateProbeSamples = probe.lateSamples();
    }
    f.wallMs = msBetween(began, end);
    f.peakKiB = statusKiB("VmHWM");
    f.rssAfterKiB = statusKiB("VmRSS");
    f.rows = form.lv1Items->count();
    f.imageBytes = form.ImageList1.storedBytes();
    // Both hooks are removed before f is returned, because they reference this function's locals.
    form.idhtp1.setRequestObserver({});
    QObject::disconnect(rowsCounted);
    return f;
}

}  // namespace bench
