// kvbench_cli: how long one command-line read of a register takes, next to
// mbpoll (a plain Modbus RTU master) reading the same register of the same
// simulated controller on the same pseudo-terminal.
//
//   KestrovaineSuite -i -s PORT -a 73 -r      process start to exit
//   mbpoll -m rtu ... -r 73 -c 1 -1 PORT      process start to exit
//
// Usage: kvbench_cli [runs [program]]   (default 7 runs of the program built
// with the benchmark; another build of it, an older one say, may be named).
// Each column is the median over the runs, with min and max. mbpoll's column is left out, with a note, where
// mbpoll is not installed (Debian package mbpoll).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchsimulator.h"
#include "ksim.h"

namespace {

// The register read by both programs: Max Power Limit, 1000 in the profile.
constexpr int REGISTER = 73;
// The figure to beat: one -r call took this long before the call read the
// controller once instead of twice.
constexpr double TARGET_MS = 2400.0;

struct Figures {
    double min = 0, median = 0, max = 0;
    int failures = 0;
    bool measured = false;
};

Figures summarise(std::vector<double> samples, int failures)
{
    Figures f;
    f.failures = failures;
    if (samples.empty())
        return f;
    f.measured = true;
    std::sort(samples.begin(), samples.end());
    f.min = samples.front();
    f.max = samples.back();
    f.median = samples[samples.size() / 2];
    return f;
}

// Milliseconds from starting the process to its exit; -1 when it did not end
// with status 0 or did not print what a good read prints.
double timeOnce(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& workDir, const QByteArray& expectedOutput)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000))
        return -1;
    const double ms = clock.nsecsElapsed() / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
        || !process.readAllStandardOutput().contains(expectedOutput))
        return -1;
    return ms;
}

Figures measure(int runs, const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& workDir, const QByteArray& expectedOutput)
{
    std::vector<double> samples;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        const double ms = timeOnce(program, args, env, workDir, expectedOutput);
        if (ms < 0)
            ++failures;
        else
            samples.push_back(ms);
    }
    return summarise(samples, failures);
}

QString column(const Figures& f)
{
    if (!f.measured)
        return QStringLiteral("failed");
    return QString::asprintf("%8.1f ms  (min %.1f, max %.1f%s)", f.median, f.min, f.max,
                             f.failures ? qPrintable(QStringLiteral(", %1 failed").arg(f.failures)) : "");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString programPath = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(KV_PROGRAM_PATH);

    QTemporaryDir workDir;
    ksim::Simulator sim;
    const QString port = startBenchSimulator(workDir, sim, QStringLiteral("ttyKVcli"), KV_KSIM_PROFILE, "kvbench_cli");
    if (port.isEmpty())
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workDir.path());
    env.insert(QStringLiteral("KESTROVAINE_EXTRA_PORTS"), port);

    const QString reg = QString::number(REGISTER);
    std::printf("kvbench_cli: one read of register %d of the simulated controller, %d runs each (median)\n",
                REGISTER, runs);
    std::fflush(stdout);

    const Figures program = measure(runs, programPath,
                                    { QStringLiteral("-i"), QStringLiteral("-s"), port, QStringLiteral("-a"), reg,
                                      QStringLiteral("-r") },
                                    env, workDir.path(), "1000");
    std::printf("  %-34s %s\n", "KestrovaineSuite -i -a 73 -r", qPrintable(column(program)));

    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        std::printf("  %-34s not measured: mbpoll is not installed (Debian package mbpoll)\n", "mbpoll");
    } else {
        // Holding register 73 (PDU addressing), once, 8N1 at the program's rate.
        const Figures reference = measure(runs, mbpoll,
                                          { QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"),
                                            QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("115200"),
                                            QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-t"),
                                            QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-r"), reg,
                                            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-1"), port },
                                          env, workDir.path(), "1000");
        std::printf("  %-34s %s\n", "mbpoll -r 73 -c 1 -1", qPrintable(column(reference)));
        if (program.measured && reference.measured && reference.median > 0)
            std::printf("  %-34s %.1f x mbpoll\n", "KestrovaineSuite / mbpoll", program.median / reference.median);
    }
    std::printf("  %-34s %8.1f ms  (one -r call before it read the controller once instead of twice)\n",
                "target: below", TARGET_MS);
    if (program.measured)
        std::printf("  %-34s %s\n", "result", program.median < TARGET_MS ? "below the target" : "NOT below the target");
    sim.stop();
    return 0;
}
