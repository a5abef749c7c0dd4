// The autotune wizard opened from the main window while another controller
// takes the port: launched right after a connection check (no silence, or a
// silence that falls between two checks), or during a static or a spinning
// test. Nothing of the test reaches the other controller: no settings, no
// motor command, no commit; the simulator's own rules see no write before it
// was read whole, the test ends on an error page and the window reads the
// other controller as a new one.

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "autotunewizard.h"
#include "connectedwindow.h"
#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "wizardinwindow.h"

namespace {

constexpr int LIMIT_MS = 30000;
constexpr int ACCESS_CODE_ADDR = 509;
constexpr int DISCOVERY_ADDR = 481;
constexpr int OTHER_SERIAL = 7001;

using kvtest::BoxAnswerer;
using wizardtest::inWizard;
using wizardtest::press;

// The first register a request of the log reads (function 3), -1 otherwise.
int readAddress(const ksim::LogEntry& entry)
{
    const std::vector<uint8_t>& r = entry.request;
    return entry.answered && r.size() >= 6 && r[1] == 0x03 ? (r[2] << 8) | r[3] : -1;
}

// Whether the log entry is an answered write of value to address alone.
bool writeOf(const ksim::LogEntry& entry, int address, int value)
{
    const std::vector<uint8_t>& r = entry.request;
    return entry.answered && r.size() >= 9 && r[1] == 0x10 && ((r[2] << 8) | r[3]) == address
        && ((r[4] << 8) | r[5]) == 1 && ((r[7] << 8) | r[8]) == value;
}

// The writes in the log from index from on, as "first count", leaving out
// the access level's close (0 to 509 alone), which always goes.
QStringList writesFrom(const std::vector<ksim::LogEntry>& log, size_t from)
{
    QStringList out;
    for (size_t i = from; i < log.size(); ++i) {
        const std::vector<uint8_t>& r = log[i].request;
        if (r.size() < 6 || (r[1] != 0x10 && r[1] != 0x06) || writeOf(log[i], ACCESS_CODE_ADDR, 0))
            continue;
        out << QStringLiteral("%1 %2").arg((r[2] << 8) | r[3]).arg(r[1] == 0x06 ? 1 : (r[4] << 8) | r[5]);
    }
    return out;
}

} // namespace

class TstAutotuneSwap : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyTuneSwap"))));
    }

    void cleanup() { fx.reset(); }

    void swapAroundATest_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("silenceMs");
        // How long the simulator's spin lasts (0: as it is set up).
        QTest::addColumn<int>("spinMs");
        QTest::newRow("static, launched right after a check") << false << "before" << 0 << 0;
        QTest::newRow("static, launched after a silence between two checks") << false << "before" << 400 << 0;
        QTest::newRow("static, swap after the first run, 0.3 s silent") << false << "during" << 300 << 0;
        QTest::newRow("spinning, launched right after a check") << true << "before" << 0 << 0;
        QTest::newRow("spinning, launched after a silence between two checks") << true << "before" << 400 << 0;
        QTest::newRow("spinning, swap 1.5 s into the spin") << true << "during" << 0 << 0;
        // The checks see the other controller and the window reads it whole
        // while the motor still turns: the test launched for the first one
        // must end, and write nothing (no result, no setting set back).
        QTest::newRow("spinning, swap 1.5 s into a 6 s spin") << true << "during" << 0 << 6000;
    }

    // "before": just after a connection check's identity read was answered,
    // another controller takes the port (after silenceMs of silence, shorter
    // than the gap to the next check) and the user launches the test.
    // "during": the test runs; after the static test's first run (481 back
    // to 0) or 1.5 s into the spin, the other controller takes the port.
    void swapAroundATest()
    {
        QFETCH(bool, spinning);
        QFETCH(QString, when);
        QFETCH(int, silenceMs);
        QFETCH(int, spinMs);
        if (spinMs > 0)
            fx->sim.command(QStringLiteral("autotune spin %1 240").arg(spinMs).toStdString());
        const auto spinBack = qScopeGuard([&]() {
            if (spinMs > 0)
                fx->sim.command("autotune spin 1200 240");
        });
        MainWindow window;
        QVERIFY(fx->connectIdentified(window));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        ksim::Simulator& sim = fx->sim;
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        const int serialAddress = SERIAL_NUM_ADDR;
        const int lastIdentityRead = device->identityReads().constLast().second;
        const QString launchText = spinning ? QStringLiteral("Launch Motor Spinning Test")
                                            : QStringLiteral("Launch Static Test");
        BoxAnswerer boxes;
        bool swapped = false;
        size_t swapIndex = 0;
        const auto swap = [&]() {
            sim.command(QStringLiteral("set %1 %2").arg(serialAddress).arg(OTHER_SERIAL).toStdString());
            swapIndex = sim.log().size();
            swapped = true;
        };
        // Takes the port for the other controller, silent for silenceMs first;
        // then runs after (the launch, or nothing).
        const auto swapWithSilence = [&](const std::function<void()>& after) {
            if (silenceMs == 0) {
                swap();
                QTimer::singleShot(0, this, after);
                return;
            }
            sim.command("noreply on");
            QTimer::singleShot(silenceMs, this, [&, after]() {
                swap();
                sim.command("noreply off");
                after();
            });
        };

        inWizard(window, [&](AutotuneWizard* wizard) {
            if (spinning) {
                QVERIFY(press(wizard, QStringLiteral("Next >")));
                QVERIFY(press(wizard, QStringLiteral("Next >")));
            }
            bool started = false;
            bool firstRunSeen = false;
            connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
                if (started)
                    return;
                const std::vector<ksim::LogEntry> log = sim.log();
                if (log.empty())
                    return;
                if (when == QLatin1String("before")) {
                    if (readAddress(log.back()) != lastIdentityRead)
                        return;
                    started = true;
                    swapWithSilence([&, wizard]() { QVERIFY(press(wizard, launchText)); });
                    return;
                }
                if (!spinning) {
                    // The first run of the static test has ended.
                    firstRunSeen = firstRunSeen || writeOf(log.back(), DISCOVERY_ADDR, 1);
                    if (firstRunSeen && sim.reg(DISCOVERY_ADDR) == 0) {
                        started = true;
                        swapWithSilence([] {});
                    }
                    return;
                }
                if (writeOf(log.back(), DISCOVERY_ADDR, 2)) {
                    started = true;
                    QTimer::singleShot(1500, this, [&]() { swap(); });
                }
            });
            if (when == QLatin1String("during"))
                QVERIFY(press(wizard, launchText));
            QTRY_VERIFY_WITH_TIMEOUT(swapped, LIMIT_MS);
            disconnect(link, nullptr, this, nullptr);
            // The test ends, and the window reads the other controller whole
            // and takes it as a new one.
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified()
                                         && device->reportedWord(SERIAL_NUM_ADDR) == OTHER_SERIAL,
                                     LIMIT_MS);
            QVERIFY(kvtest::waitIdle(window));
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::CommErrorPage));
            if (spinning && when == QLatin1String("during")) {
                // The controller tested still runs the spin's sensorless
                // start, which nothing set back: the page says so.
                auto* advice = wizard->findChild<QLabel*>(QStringLiteral("label_2"));
                QVERIFY(advice);
                const QString notSetBack = QStringLiteral(
                    "\n\nThe settings the test changed could not be set back: the controller refused, or another "
                    "controller answered in its place. Until it is switched off and on, the controller tested "
                    "runs these settings of the test:\n");
                QTRY_VERIFY2_WITH_TIMEOUT(advice->text().contains(notSetBack), qPrintable(advice->text()), LIMIT_MS);
                QVERIFY2(advice->text().contains(QStringLiteral("\n*Motor Position Sensor Type: 2 (Sensorless)\n")),
                         qPrintable(advice->text()));
            }
        });
        if (QTest::currentTestFailed())
            return;
        // The spin the simulator was running (started before the swap) has
        // ended before its writes are counted.
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(DISCOVERY_ADDR)), 0, LIMIT_MS);
        QVERIFY(kvtest::waitIdle(window));
        const std::vector<ksim::LogEntry> log = sim.log();
        QCOMPARE(writesFrom(log, swapIndex), QStringList());
        QCOMPARE(QString::fromStdString(sim.invariantReport()), QStringLiteral("none"));
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstAutotuneSwap)
#include "tst_autotuneswap.moc"
