// The Dashboard's live plot running on a newer (V6) controller: the
// controller is still watched once a second while the plot polls. A silence
// counts a loss as it does idle, and another controller put on the port
// (another serial number) is seen by the checks and read as a new one, with
// nothing written to it before it was read whole.

#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "connectedwindow.h"
#include "constants.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 30000;
constexpr int DASHBOARD = 4;
constexpr int FIRST_SERIAL = 1001;
constexpr int OTHER_SERIAL = 1002;

} // namespace

class TstDashboardWatch : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyWatch")),
                          kvtest::profilePath(QStringLiteral("model_kestrovaine_v6_l10_6023.txt"))));
        fx->sim.setRegAndFlash(SERIAL_NUM_V6_ADDR, FIRST_SERIAL);
    }

    void cleanup() { fx.reset(); }

    void plotWatched_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("nothing happens") << QString();
        QTest::newRow("a silence") << QStringLiteral("silence");
        QTest::newRow("another serial number") << QStringLiteral("swap");
    }

    // The user opens the Dashboard and starts the plot. While it polls, the
    // checks read the identity registers (the serial number among them)
    // again and again; then the event. A silence is counted by the checks as
    // it is while nothing polls: the window counts the controller lost and
    // reads it whole once it answers again.
    void plotWatched()
    {
        QFETCH(QString, event);
        MainWindow window;
        QVERIFY(fx->connectIdentified(window));
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        ksim::Simulator& sim = fx->sim;
        kvtest::BoxAnswerer boxes;
        ui->tabWidget->setCurrentIndex(DASHBOARD);
        ui->dashboardStartStopButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.dashboard()->plot()->sampleCount() > 0, LIMIT_MS);

        // Replies that take a while keep the link busy with the plot's and
        // the tab's polls most of the time. The connection checks go on all
        // the same: five gaps between identity reads, none of them much
        // longer than the checks' second. (The delay stays well inside the
        // tests' reply timeout: a reply due at the very end of it comes too
        // late on a busy machine, and a check whose live block goes
        // unanswered rightly reads no identity.)
        QCOMPARE(sim.command(QStringLiteral("delay %1").arg(kvtest::TEST_COMM_TIMEOUT_MS.toInt() / 2).toStdString()),
                 std::string("ok"));
        const size_t from = sim.log().size();
        QList<double> identityReadTimes;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                identityReadTimes.clear();
                const std::vector<ksim::LogEntry> log = sim.log();
                for (size_t i = from; i < log.size(); ++i) {
                    const std::vector<uint8_t>& r = log[i].request;
                    if (r.size() >= 6 && r[1] == 0x03 && ((r[2] << 8) | r[3]) <= SERIAL_NUM_V6_ADDR
                        && SERIAL_NUM_V6_ADDR < ((r[2] << 8) | r[3]) + ((r[4] << 8) | r[5]))
                        identityReadTimes << log[i].timeMs;
                }
                return identityReadTimes.size() >= 6;
            }(),
            LIMIT_MS);
        for (int i = 1; i < identityReadTimes.size(); ++i)
            QVERIFY2(identityReadTimes[i] - identityReadTimes[i - 1] < 3000,
                     qPrintable(QStringLiteral("%1 ms without an identity read")
                                    .arg(identityReadTimes[i] - identityReadTimes[i - 1])));
        QCOMPARE(sim.command("delay 0"), std::string("ok"));
        QVERIFY(window.dashboard()->plot()->sampleCount() > 1);

        if (event == QLatin1String("silence")) {
            QSignalSpy readAgain(window.linkEngine(), &KestrovaineCom::readAllComplete);
            QCOMPARE(sim.command("noreply on"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            QCOMPARE(sim.command("noreply off"), std::string("ok"));
            QVERIFY(kvtest::waitForIdentified(window));
            // Found again, it is read whole again.
            QVERIFY(readAgain.size() > 0);
        } else if (event == QLatin1String("swap")) {
            QCOMPARE(sim.command(QStringLiteral("set %1 %2").arg(SERIAL_NUM_V6_ADDR).arg(OTHER_SERIAL).toStdString()),
                     std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified() && device->reportedWord(SERIAL_NUM_V6_ADDR) == OTHER_SERIAL,
                                     LIMIT_MS);
            QVERIFY(kvtest::waitIdle(window));
            // Read as a new controller: a record of its own.
            QCOMPARE(device->controllerRecords().count(), 2);
            QCOMPARE(device->controllerRecords().currentIndex(), 1);
        }
        QCOMPARE(QString::fromStdString(sim.invariantReport()), QStringLiteral("none"));
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstDashboardWatch)
#include "tst_dashboardwatch.moc"
