// The autotune wizard opened from the main window, against a simulated
// controller that falls silent during the motor check and answers again: the
// window finds the controller, reads everything again, and no motor test
// starts from that.

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "autotunewizard.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "parameter.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "wizardinwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// The level-3 access code register: the window closes that gate (writes 0)
// after each read-all of its own.
constexpr int ACCESS_CODE_ADDR = 509;

using kvtest::BoxAnswerer;
using wizardtest::inWizard;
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

        inWizard(window, [&](AutotuneWizard* wizard) {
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
    }

    // The user sets Kv and pole pairs on page 1 and launches the static
    // test; the controller takes the test's write of them and stops
    // answering. Nothing was committed: on the failure page and once the
    // window has found the controller again (and set the test's write back),
    // both are unsaved ("**") at the user's values, and Save sends and
    // commits them.
    // While it is away nothing marks them: the controller found is judged
    // by what it reports until it is identified. Switched off and on while
    // it was away, it runs its flash again and is the same controller: the
    // values are the user's unsaved edits again, never set aside.
    void lostStaticTestLeavesWrittenValuesUnsaved_data()
    {
        QTest::addColumn<bool>("powerCycled");
        QTest::newRow("found again") << false;
        QTest::newRow("switched off and on") << true;
    }

    void lostStaticTestLeavesWrittenValuesUnsaved()
    {
        QFETCH(bool, powerCycled);
        constexpr int KV = 72;
        constexpr int POLE_PAIRS = 78;
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        Ui::MainWindow* ui = window.form();
        ksim::Simulator& sim = fx->sim;
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        BoxAnswerer boxes;
        const int kvFlash = sim.flashReg(KV);
        const int polesFlash = sim.flashReg(POLE_PAIRS);
        int kvEdit = 0;
        int polesEdit = 0;
        const auto verifyUnsaved = [&](const char* when) {
            for (const auto& [address, edit] : { std::pair{ KV, kvEdit }, std::pair{ POLE_PAIRS, polesEdit } }) {
                QVERIFY2(device->getParameter(address)->getRegisterValue() == edit, when);
                QVERIFY2(device->getUnsavedValues().contains(address), when);
                QVERIFY2(kvtest::marked(kvtest::row(ui, address, -1)), when);
            }
            QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));
            QCOMPARE(int(sim.flashReg(KV)), kvFlash);
            QCOMPARE(int(sim.flashReg(POLE_PAIRS)), polesFlash);
        };

        inWizard(window, [&](AutotuneWizard* wizard) {
            for (QDoubleSpinBox* box : wizard->findChildren<QDoubleSpinBox*>()) {
                if (!box->isVisible())
                    continue;
                if (box->property("address").toInt() == KV)
                    box->setValue(12.0);
                else if (box->property("address").toInt() == POLE_PAIRS)
                    box->setValue(21.0);
            }
            kvEdit = device->getParameter(KV)->getRegisterValue();
            polesEdit = device->getParameter(POLE_PAIRS)->getRegisterValue();
            QVERIFY(kvEdit != kvFlash);
            QVERIFY(polesEdit != polesFlash);
            QVERIFY(device->getUnsavedValues().contains(KV));
            QVERIFY(device->getUnsavedValues().contains(POLE_PAIRS));

            // The controller falls silent once it has taken the test's write
            // of Kv and pole pairs.
            bool silenced = false;
            connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
                if (!silenced && link->getStatus() == KestrovaineCom::StatusSuccess && sim.reg(KV) == kvEdit
                    && sim.reg(POLE_PAIRS) == polesEdit) {
                    silenced = true;
                    sim.command("noreply on");
                }
            });
            QVERIFY(press(wizard, QStringLiteral("Launch Static Test")));
            QTRY_VERIFY_WITH_TIMEOUT(silenced, LIMIT_MS);
            disconnect(link, nullptr, this, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::CommErrorPage));
            verifyUnsaved("after the failure page");
            if (QTest::currentTestFailed())
                return;

            // Counted lost, the controller is still judged by what it was
            // last known to hold: the test's values in working memory only.
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            verifyUnsaved("once the controller is lost");
            if (QTest::currentTestFailed())
                return;
            if (powerCycled)
                sim.powerCycle();
            QCOMPARE(sim.command("noreply off"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->lastReadAllSucceeded() && !link->isReadAllQueued(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            QCoreApplication::processEvents();
            // Once found again, the controller gets back what it held before
            // the test (its write set back, nothing committed), or after the
            // power cycle holds that already.
            QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(KV)), kvFlash, LIMIT_MS);
            QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(POLE_PAIRS)), polesFlash, LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            verifyUnsaved("once the controller is found again");
            QCOMPARE(boxes.titles.filter(QStringLiteral("Set Aside")), QStringList());
        });
        if (QTest::currentTestFailed())
            return;

        QSignalSpy saved(link, &KestrovaineCom::flashSaveComplete);
        QTRY_VERIFY_WITH_TIMEOUT(ui->saveParamsBasic->isEnabled(), LIMIT_MS);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, LIMIT_MS);
        QCOMPARE(int(sim.flashReg(KV)), kvEdit);
        QCOMPARE(int(sim.flashReg(POLE_PAIRS)), polesEdit);
        QVERIFY(!device->getUnsavedValues().contains(KV));
        QVERIFY(!device->getUnsavedValues().contains(POLE_PAIRS));
        QVERIFY(!kvtest::marked(kvtest::row(ui, KV, -1)));
    }

    // Newer firmware, whose own discovery measures Ls and Rs while the motor
    // spins. The cable is pulled some seconds into the spin and put back
    // after the wizard has closed: the window reads the controller again and
    // finds the values the discovery left in its working memory. The failed
    // test's set-back, which outlives the wizard, would put back the words
    // from before; here the controller refuses that write, and a box names
    // what it still runs. Its flash still holds the words from before, so
    // the values are unsaved ("**") and listed, and Save commits them.
    void lostSpinLeavesMeasuredValuesUnsaved()
    {
        constexpr int LS = 74;
        constexpr int RS = 75;
        ksim::Simulator& sim = fx->sim;
        std::string error;
        QVERIFY2(sim.loadProfile(kvtest::profilePath(QStringLiteral("model_kestrovaine_v6_l10_6023.txt")).toStdString(),
                                 &error),
                 error.c_str());
        sim.setRegAndFlash(2019, 1);
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        Ui::MainWindow* ui = window.form();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        BoxAnswerer boxes;
        const int lsFlash = sim.flashReg(LS);
        const int rsFlash = sim.flashReg(RS);

        inWizard(window, [&](AutotuneWizard* wizard) {
            QVERIFY(press(wizard, QStringLiteral("Next >")));
            QVERIFY(press(wizard, QStringLiteral("Next >")));
            QVERIFY(press(wizard, QStringLiteral("Launch Motor Spinning Test")));
            // The discovery has measured: Ls and Rs hold new words.
            QTRY_VERIFY_WITH_TIMEOUT(sim.reg(LS) != lsFlash && sim.reg(RS) != rsFlash, LIMIT_MS);
            QCOMPARE(sim.command("gone on"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
        });
        if (QTest::currentTestFailed())
            return;
        // Once the discovery has ended, the cable goes back in.
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(481)), 0, 30000);
        QCOMPARE(sim.command(QStringLiteral("exception 4 %1 writes").arg(LS).toStdString()), std::string("ok"));
        QCOMPARE(sim.command("gone off"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Test Settings Not Set Back")), LIMIT_MS);
        const QString setBackText = boxes.texts.at(boxes.titles.indexOf(QStringLiteral("Test Settings Not Set Back")));
        for (int address : { LS, RS }) {
            QVERIFY2(setBackText.contains(QStringLiteral("\n*") + device->getParameter(address)->getName()
                                          + QStringLiteral(": ")),
                     qPrintable(setBackText));
        }
        QCOMPARE(sim.command("exception 0"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(link->lastReadAllSucceeded() && !link->isReadAllQueued(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCoreApplication::processEvents();
        QCOMPARE(int(sim.flashReg(LS)), lsFlash);
        for (int address : { LS, RS }) {
            QCOMPARE(device->getParameter(address)->getRegisterValue(), int(sim.reg(address)));
            QVERIFY2(device->getUnsavedValues().contains(address), qPrintable(QString::number(address)));
            QVERIFY2(kvtest::marked(kvtest::row(ui, address, -1)), qPrintable(QString::number(address)));
        }

        QSignalSpy saved(link, &KestrovaineCom::flashSaveComplete);
        QTRY_VERIFY_WITH_TIMEOUT(ui->saveParamsBasic->isEnabled(), LIMIT_MS);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 30000);
        for (int address : { LS, RS }) {
            QCOMPARE(int(sim.flashReg(address)), device->getParameter(address)->getRegisterValue());
            QVERIFY(!device->getUnsavedValues().contains(address));
        }
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstAutotuneReconnection)
#include "tst_autotunereconnection.moc"
