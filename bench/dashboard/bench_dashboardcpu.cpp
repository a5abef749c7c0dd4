// kvbench_dashboardcpu: the whole program's CPU share while its Dashboard
// polls the simulated controller and plots the three default series.
//
// The main window runs in this process; the simulator runs as the separate
// ksim program, so its work is not counted. Its battery voltage, battery
// current and motor speed change every 200 ms through ksim's control socket.
// After connecting, the Dashboard is opened and graphing started; the CPU
// time the process uses over the measured span is divided by the span.
//
// Usage: kvbench_dashboardcpu [seconds]   (default 60)

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>

#include "dashboardplot.h"
#include "dashboardtab.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, QByteArray(argv[1]).toInt()) : 60;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath(QStringLiteral("resources"));
    QFile settings(QStringLiteral("resources/preferences.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[General]\nfirstRun=false\n");
    settings.close();

    const QString port = dir.filePath(QStringLiteral("ttyBench"));
    const QString control = dir.filePath(QStringLiteral("ksim.sock"));
    QProcess ksim;
    ksim.start(QStringLiteral(KV_KSIM_PATH), { QStringLiteral("--link"), port, QStringLiteral("--control"), control,
                                                QStringLiteral("--profile"), QStringLiteral(KV_KSIM_PROFILE) });
    if (!ksim.waitForStarted() || !waitFor([&]() { return QFile::exists(port) && QFile::exists(control); }, 5000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 2;
    }
    qputenv("KESTROVAINE_EXTRA_PORTS", port.toLocal8Bit());

    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    window.initControllerConnectionMonitor();
    QComboBox* box = window.portSelector();
    if (!waitFor([&]() { return box->findText(port) >= 0; }, 5000)) {
        std::fprintf(stderr, "the simulator's port is not listed\n");
        return 2;
    }
    int readAlls = 0;
    QObject::connect(window.linkEngine(), &KestrovaineCom::readAllComplete, [&]() { ++readAlls; });
    box->setCurrentIndex(box->findText(port));
    if (!waitFor([&]() { return window.controllerCountsConnected() && readAlls > 0; }, 15000)) {
        std::fprintf(stderr, "the program did not connect to the simulator\n");
        return 2;
    }

    Ui::MainWindow* ui = window.form();
    ui->tabWidget->setCurrentIndex(window.tabIndices().dashboard);
    ui->dashboardStartStopButton->click();
    DashboardPlot* plot = window.dashboard()->plot();

    // The controller's values move: three waves through the control socket.
    int step = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        QLocalSocket socket;
        socket.connectToServer(control);
        if (!socket.waitForConnected(500))
            return;
        const int volts = 1600 + int(100 * std::sin(step / 20.0));
        const int amps = 400 + int(300 * std::sin(step / 7.0));
        const int rpm = 1500 + int(1400 * std::sin(step / 30.0));
        socket.write(QStringLiteral("set 265 %1\nset 266 %2\nset 263 %3\n").arg(volts).arg(amps).arg(rpm).toLatin1());
        socket.waitForBytesWritten(500);
        socket.disconnectFromServer();
        ++step;
    });
    feeder.start(200);

    runFor(3000);   // settle
    const qint64 samplesBefore = plot->sampleCount();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double span = wall.elapsed() / 1000.0;
    const qint64 samples = plot->sampleCount() - samplesBefore;
    feeder.stop();

    const double share = 100.0 * cpu / span;
    std::printf("whole program, Dashboard polling the simulator and plotting 3 series (%s platform)\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("  span %.1f s, %lld plot samples (%.1f per second), still connected: %s\n", span,
                static_cast<long long>(samples), samples / span, window.controllerCountsConnected() ? "yes" : "no");
    std::printf("  CPU time %.2f s = %.1f %% of one core (target < 10 %%) %s\n", cpu, share,
                share < 10.0 ? "met" : "MISSED");

    ksim.terminate();
    ksim.waitForFinished(3000);
    return share < 10.0 ? 0 : 1;
}
