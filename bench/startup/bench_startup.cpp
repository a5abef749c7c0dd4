// kvbench_startup: how long the program takes to come up.
//
//   window shown   the program's own start-up code in a fresh process, from
//                  starting the process to the main window's first expose
//                  (offscreen unless a display is set)
//   -h             the program binary from start to exit after printing its
//                  usage (construction of the window included)
//   -i ... -r      the program binary reading one register of the simulated
//                  controller: one full read plus the request, start to exit
//
// Usage: kvbench_startup [runs]   (default 5). Each figure is min / median /
// max in milliseconds over the runs.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

#include "benchsimulator.h"
#include "ksim.h"
#include "startup.h"

namespace {

const char* const PROBE_FLAG = "KVBENCH_STARTUP_PROBE";

// In the probe child: report the first expose of the main window and end.
class ExposeProbe : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The main window is the only top-level window the start shows.
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow*>(watched)->isExposed()) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            ::_exit(0);
        }
        return false;
    }
};

void installProbe()
{
    if (qEnvironmentVariableIsSet(PROBE_FLAG))
        QCoreApplication::instance()->installEventFilter(new ExposeProbe);
}
Q_COREAPP_STARTUP_FUNCTION(installProbe)

struct Figures {
    double min = 0, median = 0, max = 0;
    int failures = 0;
};

Figures summarise(std::vector<double> samples, int failures)
{
    Figures f;
    f.failures = failures;
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    f.min = samples.front();
    f.max = samples.back();
    f.median = samples[samples.size() / 2];
    return f;
}

void report(const char* what, const Figures& f, int runs)
{
    std::printf("%-34s min %8.1f  median %8.1f  max %8.1f ms  (%d runs, %d failed)\n", what, f.min, f.median,
                f.max, runs, f.failures);
    std::fflush(stdout);
}

QProcessEnvironment childEnvironment(const QString& workDir, const QString& port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workDir);
    env.insert(QStringLiteral("KESTROVAINE_EXTRA_PORTS"), port);
    return env;
}

// Milliseconds from starting the program until it prints `marker` (or ends,
// when marker is empty); -1 when it fails.
double timeRun(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& workDir, const QByteArray& marker, int expectedCode)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    if (!marker.isEmpty()) {
        QByteArray seen;
        while (!seen.contains(marker)) {
            if (!process.waitForReadyRead(30000))
                return -1;
            seen += process.readAllStandardOutput();
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        process.waitForFinished(10000);
        return ms;
    }
    if (!process.waitForFinished(30000))
        return -1;
    const double ms = clock.nsecsElapsed() / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != expectedCode)
        return -1;
    return ms;
}

Figures measure(int runs, const std::function<double()>& once)
{
    std::vector<double> samples;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        const double ms = once();
        if (ms < 0)
            ++failures;
        else
            samples.push_back(ms);
    }
    return summarise(samples, failures);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(PROBE_FLAG)) {
        // The child: the program's own start-up, stopped by the probe.
        char* childArgv[] = { argv[0], nullptr };
        return runKestrovaineSuite(1, childArgv);
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir workDir;
    ksim::Simulator sim;
    const QString port = startBenchSimulator(workDir, sim, QStringLiteral("ttyKVbench"), KV_KSIM_PROFILE, "kvbench_startup");
    if (port.isEmpty())
        return 1;

    QProcessEnvironment env = childEnvironment(workDir.path(), port);
    QProcessEnvironment probeEnv = env;
    probeEnv.insert(QString::fromLatin1(PROBE_FLAG), QStringLiteral("1"));

    std::printf("kvbench_startup: %d runs each\n", runs);
    report("start -> window shown", measure(runs, [&]() {
               return timeRun(QCoreApplication::applicationFilePath(), {}, probeEnv, workDir.path(), "shown", 0);
           }), runs);

#ifdef KV_PROGRAM_PATH
    const QString program = QStringLiteral(KV_PROGRAM_PATH);
    report("start -> exit, -h", measure(runs, [&]() {
               return timeRun(program, { QStringLiteral("-h") }, env, workDir.path(), QByteArray(), 0);
           }), runs);
    report("start -> exit, -i -a 73 -r", measure(runs, [&]() {
               return timeRun(program,
                              { QStringLiteral("-i"), QStringLiteral("-s"), port, QStringLiteral("-a"),
                                QStringLiteral("73"), QStringLiteral("-r") },
                              env, workDir.path(), QByteArray(), 0);
           }), runs);
    report("start -> exit, -i -a 73 -w 1500", measure(runs, [&]() {
               return timeRun(program,
                              { QStringLiteral("-i"), QStringLiteral("-s"), port, QStringLiteral("-a"),
                                QStringLiteral("73"), QStringLiteral("-w"), QStringLiteral("1500") },
                              env, workDir.path(), QByteArray(), 0);
           }), runs);
#endif
    sim.stop();
    return 0;
}
