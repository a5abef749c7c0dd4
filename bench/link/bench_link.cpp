// kvbench_link: how long a read-all takes against the simulated controller,
// at the default reply timeout and at a short one, next to the time its
// request and reply bytes need on the wire at 115200 bit/s (8N1: ten bit
// times per byte).
//
//   kvbench_link [runs]   (default 5 runs per timeout)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"

namespace {

// Figures for one timeout: wallMs holds every run's time, while requests and wireBytes are
// overwritten by each run, so they describe the last run only.
struct Result {
    int timeoutMs = 0;
    std::vector<double> wallMs;
    size_t requests = 0;
    size_t wireBytes = 0;
    bool failed = false;
};

// A fresh device model and link are built for each timeout. Each run clears the simulator's log,
// starts readAll, then spins an event loop until readAllComplete or 60 s. Afterwards it sums the
// request and reply bytes of every logged transaction.
Result measure(ksim::Simulator& sim, const QString& port, int timeoutMs, int runs)
{
    Result r;
    r.timeoutMs = timeoutMs;
    Kestrovaine device;
    KestrovaineCom com(&device);
    com.setCurrentPortName(port);
    com.setDefaultTimeout(timeoutMs);

    bool errored = false;
    QObject::connect(&com, &KestrovaineCom::comError, [&errored] { errored = true; });

    for (int i = 0; i < runs; ++i) {
        sim.clearLog();
        QEventLoop loop;
        // The loop is the connection's context, so the connection ends when this run's loop is
        // destroyed. Later runs then never quit a loop that no longer exists.
        QObject::connect(&com, &KestrovaineCom::readAllComplete, &loop, &QEventLoop::quit);
        // If the read-all never completes, the run still records about 60000 ms. Only a comError
        // marks the result as failed.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        com.readAll();
        loop.exec();
        r.wallMs.push_back(double(t.nsecsElapsed()) / 1e6);

        const std::vector<ksim::LogEntry> log = sim.log();
        size_t bytes = 0;
        for (const ksim::LogEntry& e : log)
            bytes += e.request.size() + e.reply.size();
        r.requests = log.size();
        r.wireBytes = bytes;
    }
    r.failed = errored;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    ksim::Simulator sim;
    std::string error;
    if (!sim.start(std::string(), &error)) {
        std::fprintf(stderr, "kvbench_link: cannot start the simulator: %s\n", error.c_str());
        return 1;
    }
    const QString port = QString::fromStdString(sim.portPath());

    std::printf("kvbench_link: read-all (registers 0-510, 1683, 1880-1881, 1919-2025) against ksim on %s\n",
                qPrintable(port));
    std::printf("%-12s %5s %9s %10s %9s %9s %10s %12s %9s\n", "timeout ms", "runs", "requests", "wall min",
                "median", "max", "wire bytes", "wire ms", "wall/wire");

    // The default 100 ms timeout is measured first, then the short 20 ms one.
    const int timeouts[] = {100, 20};
    bool anyFailed = false;
    for (int timeoutMs : timeouts) {
        Result r = measure(sim, port, timeoutMs, runs);
        std::sort(r.wallMs.begin(), r.wallMs.end());
        // For an even run count this takes the upper of the two middle values; runs is at least 1,
        // so the vector is never empty.
        const double median = r.wallMs[r.wallMs.size() / 2];
        // Ten bit times per byte at 115200 bit/s: 11520 bytes are 115200 bits, which is 1000 ms.
        const double wireMs = double(r.wireBytes) * 10.0 * 1000.0 / 115200.0;
        std::printf("%-12d %5d %9zu %10.1f %9.1f %9.1f %10zu %12.1f %9.1f%s\n", timeoutMs, runs, r.requests,
                    r.wallMs.front(), median, r.wallMs.back(), r.wireBytes, wireMs, median / wireMs,
                    r.failed ? "  (errors!)" : "");
        anyFailed = anyFailed || r.failed;
    }
    std::printf("Each transaction lasts exactly the reply timeout, however early the reply is complete;\n"
                "the wire time is what the same bytes need at 115200 bit/s.\n");
    sim.stop();
    // Exit 2 when any timeout saw a comError; a simulator that fails to start already returned 1.
    return anyFailed ? 2 : 0;
}
