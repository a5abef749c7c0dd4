// kvbench_dashboardplot: a day of graphing, 14 series at 5 samples a second
// (432,000 samples each), fed through the real DashboardPlot with its clock
// injected, so the day takes as long as the computer needs.
//
// A tick is what the sampling timer's tick costs the plot: one sample of
// every series, then the redraw it queued (run as the event loop would run
// it, on a widget of dashboard size), measured as this thread's CPU time so
// that other programs on the machine do not count. The median tick over the first and the
// last minute of the day is compared, and the peak memory of the process.
//
// Usage: kvbench_dashboardplot [hours]   (default 24)

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "dashboardplot.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "qcustomplot.h"

namespace {

// Fourteen of the dashboard's registers (the colour pool's size).
const int SERIES[] = { 265, 268, 266, 262, 259, 261, 270, 325, 271, 272, 263, 260, 331, 332 };
constexpr int TICKS_PER_MINUTE = 60 * 5;
constexpr int TICK_MS = 200;

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// CPU time of this thread: a tick's cost without the time other programs
// on a shared machine take from it.
double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1.0e3 + t.tv_nsec / 1.0e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const double hours = argc > 1 ? std::max(0.1, QByteArray(argv[1]).toDouble()) : 24.0;
    const long ticks = std::lround(hours * 3600.0 * 1000.0 / TICK_MS);

    Kestrovaine device;
    QCustomPlot customPlot;
    customPlot.resize(1500, 350);
    customPlot.show();
    DashboardPlot plot(nullptr, nullptr, &device, &customPlot);
    qint64 clockMs = 0;
    plot.setClock([&clockMs]() { return clockMs; });

    std::vector<std::unique_ptr<QWidget> > rows;
    for (int i = 0; i < 14; ++i) {
        auto row = std::make_unique<QWidget>();
        row->setProperty("address", SERIES[i]);
        auto* selector = new QComboBox(row.get());
        selector->addItems({ QStringLiteral("Don't Plot"), QStringLiteral("Left Axis"), QStringLiteral("Right Axis") });
        selector->setCurrentIndex(1 + i % 2);
        plot.dashboardAddRemovePlotParameter(row.get());
        rows.push_back(std::move(row));
    }
    QCoreApplication::processEvents();

    std::vector<Parameter*> parameters;
    for (int address : SERIES)
        parameters.push_back(device.getParameter(address));

    plot.onGraphStartStopClicked();
    std::vector<double> first;
    std::vector<double> last;
    // The tick's two parts: taking the sample, and the redraw (as the plot
    // reports it).
    std::vector<double> firstSampling, lastSampling, firstRedraw, lastRedraw;
    QElapsedTimer wall;
    wall.start();
    for (long tick = 0; tick < ticks; ++tick) {
        clockMs += TICK_MS;
        // What a block read leaves in the parameters: slow waves with a
        // little noise.
        for (size_t s = 0; s < parameters.size(); ++s) {
            const double wave = std::sin(tick * 0.001 * (s + 1)) + 0.1 * std::sin(tick * 1.7);
            parameters[s]->setRegisterValue(int(1000 + 800 * wave));
        }
        const bool measured = tick < TICKS_PER_MINUTE || tick >= ticks - TICKS_PER_MINUTE;
        if (!measured) {
            plot.readDashboardValues();
            continue;
        }
        const double start = threadMs();
        plot.readDashboardValues();
        const double sampleMs = threadMs() - start;
        QCoreApplication::processEvents();   // the queued redraw and its paint
        (tick < TICKS_PER_MINUTE ? firstSampling : lastSampling).push_back(sampleMs);
        (tick < TICKS_PER_MINUTE ? firstRedraw : lastRedraw).push_back(customPlot.replotTime());
        const double ms = threadMs() - start;
        (tick < TICKS_PER_MINUTE ? first : last).push_back(ms);
    }
    const double firstMedian = median(first);
    const double lastMedian = median(last);
    const double ratio = lastMedian / firstMedian;
    const double peak = peakMegabytes();

    std::printf("dashboard plot, %.1f h of 14 series at 5 samples/s (%ld samples each, fed in %.1f s)\n", hours, ticks,
                wall.elapsed() / 1000.0);
    std::printf("  envelope points per series:  %d (of %lld samples)\n", plot.series(SERIES[0])->dataCount(),
                static_cast<long long>(plot.sampleCount()));
    std::printf("  median tick, first minute:  %.3f ms\n", firstMedian);
    std::printf("  median tick, last minute:   %.3f ms\n", lastMedian);
    std::printf("    of which sampling:         %.3f ms first, %.3f ms last\n", median(firstSampling),
                median(lastSampling));
    std::printf("    of which redraw:           %.3f ms first, %.3f ms last\n", median(firstRedraw), median(lastRedraw));
    std::printf("  last / first:               %.2f   (target <= 2)    %s\n", ratio, ratio <= 2.0 ? "met" : "MISSED");
    std::printf("  peak memory:                %.1f MB (target < 200 MB) %s\n", peak,
                peak >= 0 && peak < 200.0 ? "met" : "MISSED");
    return ratio <= 2.0 && peak >= 0 && peak < 200.0 ? 0 : 1;
}
