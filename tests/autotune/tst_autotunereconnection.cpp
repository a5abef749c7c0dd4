// The autotune wizard opened from the main window, against a simulated
// controller that falls silent during the motor check and answers again: the
// window finds the controller, reads everything again, and no motor test
// starts from that.

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTest>

#include <memory>

#include "autotunewizard.h"
#include "connectedwindow.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "wizardinwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// The level-3 access code register: the window closes that gate (writes 0)
// after each read-all of its own.
constexpr int ACCESS_CODE_ADDR = 509;

using kvtest::BoxAnswerer;
using wizardtest::press;

// Whether the simulator saw the last read of a read-all (107 registers from
// 1919).
bool readAllSeen(const ksim::Simulator& sim)
{
    for (const ksim::LogEntry& entry : sim.log()) {
        const std::vector<uint8_t>& r = entry.request;
        if (entry.answered && r.size() >= 6 && r[1] == 0x03 && ((r[2] << 8) | r[3]) == 1919
            && ((r[4] << 8) | r[5]) == 107)
            return true;
    }
    return false;
}

} // namespace

class TstAutotuneReconnection : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyTune"))));
    }

    void cleanup() { fx.reset(); }

    void failedCheckStartsNothing_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("page 2 stays") << QString();
        QTest::newRow("back to page 1") << QStringLiteral("< Back");
    }

    // Launch on page 2 with the controller silent: the check's read fails
    // ("Read Fail"), the window counts the controller lost. The controller
    // answers again; once the window's read-all has run, nothing was written.
    void failedCheckStartsNothing()
    {
        QFETCH(QString, leave);
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        BoxAnswerer boxes;
        QPointer<AutotuneWizard> wizard;
        bool done = false;

        QTimer::singleShot(0, this, [&]() {
            const auto finish = qScopeGuard([&]() {
                done = true;
                if (wizard)
                    wizard->done(QDialog::Rejected);
            });
            wizard = window.findChild<AutotuneWizard*>();
            QVERIFY(wizard);
            QVERIFY(press(wizard, QStringLiteral("Next >")));
            QVERIFY(press(wizard, QStringLiteral("Next >")));
            QCOMPARE(fx->sim.command("noreply on"), std::string("ok"));
            QVERIFY(press(wizard, QStringLiteral("Launch Motor Spinning Test")));
            QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            QVERIFY(wizard->isIdle());
            if (!leave.isEmpty())
                QVERIFY(press(wizard, leave));

            fx->sim.clearLog();
            QCOMPARE(fx->sim.command("noreply off"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(!link->isReadAllQueued(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            // Time for a test that started to send its first writes.
            QTest::qWait(500);
            QVERIFY(readAllSeen(fx->sim));
            QCOMPARE(wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR), QStringList());
            QVERIFY(wizard->isIdle());
        });
        window.launchAutotune();
        QVERIFY(done);
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstAutotuneReconnection)
#include "tst_autotunereconnection.moc"
