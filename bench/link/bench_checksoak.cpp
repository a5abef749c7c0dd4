// kvbench_checksoak: a controller that answers just before the reply
// timeout ends, watched by the connection check once a second for a while,
// with a Save now and then. Counts what would make the window drop the
// controller (a check's reply processed with the status "Controller
// disconnected"), the losses the link reports, the resends, and the Saves
// that ended confirmed.
//
//   kvbench_checksoak [seconds] [delay ms ...]   (default 60 s; 95 97 99 ms)
//
// The reply timeout is 100 ms. How often the machine delivers a reply after
// its window ended depends on how busy it is; a check's live block whose
// reply comes whole within one more timeout, before anything else is sent,
// still counts answered.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "parameter.h"

namespace {

constexpr int TIMEOUT_MS = 100;
constexpr int SAVE_EVERY_MS = 5000;
constexpr int SAVED_REGISTER = 230;

struct Counts {
    int checks = 0;
    int shownLost = 0;          // replies processed with "Controller disconnected"
    int lost = 0;               // controllerDisconnected() of the link
    int resends = 0;
    int saves = 0;
    int savesConfirmed = 0;
    int errors = 0;
};

// Runs the event loop (sleeping between events, as the program does) until
// done, or timeoutMs has passed.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

Counts soak(ksim::Simulator& sim, const QString& port, int delayMs, int seconds, bool* ready)
{
    Counts c;
    Kestrovaine device;
    KestrovaineCom com(&device);
    com.setCurrentPortName(port);
    com.setDefaultTimeout(TIMEOUT_MS);
    sim.clearFaults();
    sim.setReg(481, 0);
    sim.setReg(263, 0);

    // Identified first, as the window reads a controller found.
    bool readDone = false;
    QObject::connect(&com, &KestrovaineCom::readAllComplete, [&readDone] { readDone = true; });
    com.readAll();
    *ready = waitFor([&] { return readDone && com.getMode() == KestrovaineCom::ModeIdle; }, 30000)
             && device.isIdentified();
    if (!*ready)
        return c;
    com.oneRead(258, 1);
    waitFor([&] { return com.getMode() == KestrovaineCom::ModeIdle && com.getReadQueue().isEmpty(); }, 5000);

    sim.command("delay " + std::to_string(delayMs));
    sim.clearLog();
    QObject::connect(&com, &KestrovaineCom::replyProcessed, [&] {
        if (com.getStatus() == KestrovaineCom::StatusControllerDisconnected)
            ++c.shownLost;
    });
    QObject::connect(&com, &KestrovaineCom::controllerDisconnected, [&c] { ++c.lost; });
    QObject::connect(&com, &KestrovaineCom::timeoutOccured, [&c] { ++c.resends; });
    QObject::connect(&com, &KestrovaineCom::flashSaveComplete, [&c] { ++c.savesConfirmed; });
    QObject::connect(&com, &KestrovaineCom::comError, [&c] { ++c.errors; });

    QTimer monitor;
    QObject::connect(&monitor, &QTimer::timeout, &com, &KestrovaineCom::checkConnection);
    monitor.start(1000);
    QTimer saver;
    int word = 1792;
    QObject::connect(&saver, &QTimer::timeout, [&] {
        word = word == 1792 ? 2048 : 1792;
        device.getParameter(SAVED_REGISTER)->setRegisterValue(word);
        ++c.saves;
        com.writeAll();
    });
    saver.start(SAVE_EVERY_MS);

    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() >= 1000LL * seconds; }, 1000 * seconds + 1000);
    monitor.stop();
    saver.stop();
    waitFor([&] { return com.getMode() == KestrovaineCom::ModeIdle && com.getWriteQueue().isEmpty(); }, 10000);

    const std::vector<uint8_t> check = { 0x01, 0x03, 0x01, 0x02, 0x00, 0x2A };
    for (const ksim::LogEntry& entry : sim.log()) {
        if (entry.request.size() >= check.size() && std::equal(check.begin(), check.end(), entry.request.begin()))
            ++c.checks;
    }
    sim.clearFaults();
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::vector<int> delays;
    for (int i = 2; i < argc; ++i)
        delays.push_back(std::max(0, std::atoi(argv[i])));
    if (delays.empty())
        delays = { 95, 97, 99 };

    ksim::Simulator sim;
    std::string error;
    if (!sim.start(std::string(), &error)
        || !sim.loadProfile(KV_KSIM_PROFILE, &error)) {
        std::fprintf(stderr, "kvbench_checksoak: cannot start the simulator: %s\n", error.c_str());
        return 1;
    }
    const QString port = QString::fromStdString(sim.portPath());
    std::printf("kvbench_checksoak: %d s per delay, reply timeout %d ms, a Save every %d ms\n", seconds, TIMEOUT_MS,
                SAVE_EVERY_MS);
    std::printf("%-9s %7s %11s %6s %8s %6s %10s %7s\n", "delay ms", "checks", "shown lost", "lost", "resends",
                "saves", "confirmed", "errors");
    int status = 0;
    for (int delayMs : delays) {
        bool ready = false;
        const Counts c = soak(sim, port, delayMs, seconds, &ready);
        if (!ready) {
            std::printf("%-9d the controller was not identified\n", delayMs);
            status = 1;
            continue;
        }
        std::printf("%-9d %7d %11d %6d %8d %6d %10d %7d\n", delayMs, c.checks, c.shownLost, c.lost, c.resends,
                    c.saves, c.savesConfirmed, c.errors);
    }
    std::printf("\"shown lost\": a check's reply processed as \"Controller disconnected\" (the window drops the\n"
                "controller and reads it whole once it answers again): only a live block left unanswered\n"
                "(no whole reply within twice the timeout, or a request asked meanwhile).\n");
    sim.stop();
    return status;
}
