// The supported-firmware check, the hardware-error report and the one-time
// device repairs, against simulated controllers through the real link. The
// repairs' frames come out of the simulator's request log; the simulator
// guards its protected registers with the access code, so a repair whose
// code did not go first would be refused.

#include "accessrig.h"
#include "connectedwindow.h"

#include <QAction>
#include <QPushButton>

#include "accesslevel.h"
#include "firmwarecheck.h"
#include "parameter.h"
#include "ui_mainwindow.h"

using rig::Rig;
using rig::WriteFrame;

namespace {

// Connects to simulator i and waits until the read-all has ended, any
// report it caused has been answered and the repairs have run.
void connectAndSettle(Rig& r, int i = 0)
{
    QSignalSpy readDone(r.window->linkEngine(), &KestrovaineCom::readAllComplete);
    r.startMonitor();
    r.pick(i);
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!r.window->firmwareCheck()->isReportPending(), 10000);
    r.waitIdle();
    // Notices open a moment after the read-back that triggers them.
    QTest::qWait(100);
}

const QString UNRECOGNIZED = QStringLiteral("Hardware Error");
const QString NON_COMPATIBLE = QStringLiteral("Hardware Error v1.8.4beta");

} // namespace

class TstFirmwareCheck : public QObject
{
    Q_OBJECT

private slots:
    void modelRows_data();
    void modelRows();
    void compatibility_data();
    void compatibility();
    void errorCode_data();
    void errorCode();
    void reportSideEffects();
    void unsupportedNeverBecomesTheSnapshot();
    void fixUps_data();
    void fixUps();
    void currentRatingNotTaken();
    void fixUpsInFactoryMode();
    void v4SwapSurvivesALostLink_data();
    void v4SwapSurvivesALostLink();
    void repairLinksEndWithTheController_data();
    void repairLinksEndWithTheController();
    void rev5931VoltageLimits_data();
    void rev5931VoltageLimits();
};

// Every row of the controller model table, as its simulator profile: the
// model is recognised and the controller passes the check.
void TstFirmwareCheck::modelRows_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("model");

    const QList<std::pair<const char*, const char*> > rows = {
        { "model_controller.txt", "Controller" },
        { "model_kestrovaine_5838.txt", "Kestrovaine" },
        { "model_kestrovaine_5857.txt", "Kestrovaine" },
        { "model_kestrovaine_5875.txt", "Kestrovaine" },
        { "model_mirovander.txt", "Mirovander" },
        { "model_mirovander_l10.txt", "Mirovander L10" },
        { "model_mirovander_v4_z9.txt", "Mirovander V4 Z9" },
        { "model_mirovander_v4_l10.txt", "Mirovander V4 L10" },
        { "model_mirovander_v4_dualport.txt", "Mirovander V4 DualPort" },
        { "model_mirovander_v4_tsm.txt", "Mirovander V4 TSM" },
        { "model_dravenspindle_l10.txt", "Dravenspindle L10" },
        { "model_dravenspindle_mt.txt", "Dravenspindle MT" },
        { "model_mirovander_v5_l10.txt", "Mirovander V5 L10" },
        { "model_kestrovaine_v6_l10_6019.txt", "Kestrovaine V6 L10" },
        { "model_kestrovaine_v6_l10_6021.txt", "Kestrovaine V6 L10" },
        { "model_kestrovaine_v6_l10_6023.txt", "Kestrovaine V6 L10" },
        { "model_mirovander_v6_l10.txt", "Mirovander V6 L10" },
        { "model_mirovander_v5_z9.txt", "Mirovander V5 Z9" },
        { "model_mirovander_v6_z9.txt", "Mirovander V6 Z9" },
        { "model_kestrovaine_v6_mt.txt", "Kestrovaine V6 MT" },
    };
    for (const auto& row : rows)
        QTest::newRow(row.first) << QString::fromLatin1(row.first) << QString::fromLatin1(row.second);
}

void TstFirmwareCheck::modelRows()
{
    QFETCH(QString, profile);
    QFETCH(QString, model);

    Rig r;
    ksim::Simulator& sim = r.addSimulator({ profile });
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(window.firmwareCheck()->isCompatible());
    QVERIFY(window.device()->isValid());
    QCOMPARE(window.device()->getControllerType().name, model);
    // No repair wrote anything but the gate's closing 0.
    for (const WriteFrame& f : rig::writeFrames(sim))
        QCOMPARE(rig::describe({ f }).first(), QStringLiteral("509:0"));
}

// Supported and refused revisions and model ids; a refusal shows one box,
// chosen by revision and model id.
void TstFirmwareCheck::compatibility_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("factoryMode");
    QTest::addColumn<QString>("box");  // title of the report, empty for none
    QTest::addColumn<QString>("textStart");

    const QString unrecognized = QStringLiteral("Unrecognized controller detected. If this is a Mirovander");
    const QString nonCompatible = QStringLiteral("Non-compatible Tovrek controller detected.");
    QTest::newRow("5838") << "rev_5838_supported.txt" << false << QString() << QString();
    QTest::newRow("5857") << "rev_5857_supported.txt" << false << QString() << QString();
    QTest::newRow("5875") << "rev_5875_supported.txt" << false << QString() << QString();
    QTest::newRow("5921, model id 1") << "rev_5921_supported.txt" << false << QString() << QString();
    QTest::newRow("5931, model id 6") << "rev_5931_supported.txt" << false << QString() << QString();
    QTest::newRow("6001") << "rev_6001_supported.txt" << false << QString() << QString();
    QTest::newRow("6000") << "rev_6000_refused.txt" << false << NON_COMPATIBLE << nonCompatible;
    QTest::newRow("5999") << "rev_5999_refused.txt" << false << NON_COMPATIBLE << nonCompatible;
    QTest::newRow("5920") << "rev_5920_refused.txt" << false << NON_COMPATIBLE << nonCompatible;
    QTest::newRow("5900") << "rev_5900_refused.txt" << false << NON_COMPATIBLE << nonCompatible;
    QTest::newRow("5000") << "rev_5000_refused.txt" << false << NON_COMPATIBLE << nonCompatible;
    QTest::newRow("5921, unknown model id 13")
        << "rev_5921_unknown_model.txt" << false << UNRECOGNIZED << unrecognized;
    QTest::newRow("5921, model id 0") << "rev_5921_no_model.txt" << false << NON_COMPATIBLE << nonCompatible;
    QTest::newRow("5931, model id 21") << "rev_5931_model_21.txt" << false << NON_COMPATIBLE
                                       << nonCompatible;
    QTest::newRow("V5 identity repaired before the model-id test")
        << "fixup_v5_identity.txt" << false << QString() << QString();
    QTest::newRow("factory mode: 5999") << "rev_5999_refused.txt" << true << QString() << QString();
    QTest::newRow("factory mode: unknown model id")
        << "rev_5921_unknown_model.txt" << true << QString() << QString();
}

void TstFirmwareCheck::compatibility()
{
    QFETCH(QString, profile);
    QFETCH(bool, factoryMode);
    QFETCH(QString, box);
    QFETCH(QString, textStart);

    Rig r;
    r.addSimulator({ profile });
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    if (factoryMode) {
        window.accessLevel()->setPasswordPrompt([](QWidget*) { return QStringLiteral("quartzbog"); });
        window.form()->factory_Mode->trigger();
        QVERIFY(window.accessLevel()->isFactoryMode());
    }
    connectAndSettle(r);

    if (box.isEmpty()) {
        QCOMPARE(answerer.seen.size(), 0);
        QVERIFY(window.firmwareCheck()->isCompatible());
        QVERIFY(window.device()->isValid());
        QVERIFY(window.portSelector()->currentIndex() >= 0);
        return;
    }
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, box);
    QVERIFY2(answerer.seen.first().text.startsWith(textStart), qPrintable(answerer.seen.first().text));
    QVERIFY(answerer.seen.first().text.contains(QStringLiteral("\n\nError code: \nD00D ")));
    QVERIFY(!window.firmwareCheck()->isCompatible());
    QVERIFY(!window.device()->isValid());
    QVERIFY(!window.controllerCountsConnected());
}

// The error code: the identity registers as the device model holds them
// when the report is built. The newest generation adds a second line whose
// registers the failing read-all has not reached by then: they hold what the
// read-all before it brought.
void TstFirmwareCheck::errorCode_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("code");

    QTest::newRow("5999") << "rev_5999_refused.txt" << 5999
                          << "D00D 00A1 176F 16E1 0BAD BEEF 0C80 FFFFF380 D0FF";
    QTest::newRow("6000: second line") << "rev_6000_refused.txt" << 6000
                                       << "D00D 00A1 1770 16E1 0BAD BEEF 0C80 FFFFF380 D0FF\n"
                                          "0B07 1234 004D 0003 00AB 000C 0005 4BID";
}

void TstFirmwareCheck::errorCode()
{
    QFETCH(QString, profile);
    QFETCH(int, revision);
    QFETCH(QString, code);

    Rig r;
    ksim::Simulator& sim = r.addSimulator({ profile });
    sim.setReg(455, 0xA1);
    sim.setReg(67, 5857);
    sim.setReg(453, 0x0BAD);
    sim.setReg(454, 0xBEEF);
    sim.setReg(14, 3200);
    sim.setReg(16, uint16_t(-3200));
    // First read as a supported controller, then refused on the next read.
    sim.setReg(256, 5921);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    QCOMPARE(answerer.seen.size(), 0);
    sim.setReg(256, uint16_t(revision));
    window.form()->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 20000);
    const QString text = answerer.seen.first().text;
    QVERIFY2(text.endsWith(QStringLiteral("Error code: \n") + code), qPrintable(text));
}

// The report drops the port, empties the link's queues, puts the first
// values read back and opens one box only, also when the check fails again
// while it is open.
void TstFirmwareCheck::reportSideEffects()
{
    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    // The first values read: a 1500 W power limit (the reference PAS power
    // follows it).
    sim.setReg(73, 1500);
    sim.setReg(122, 1500);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    Kestrovaine* model = window.device();
    QVERIFY(model->areFirstReadValuesSaved());
    QCOMPARE(model->getParameter(73)->getRegisterValue(), 1500);

    // The read-all below is what meets the changed controller: a check that
    // read the new revision would see another controller, and the window
    // would rightly forget the first values read. The checks are held before
    // the simulator changes: none is asked for any more, and the one that
    // came due while the link was busy (it would go before the read-all) is
    // run out now.
    QTimer* monitor = kvtest::connectionMonitor(window);
    QVERIFY(monitor);
    monitor->stop();
    QVERIFY(kvtest::waitIdle(window));
    window.linkEngine()->checkConnection();
    QVERIFY(kvtest::waitIdle(window));

    // The same port now answers as an unsupported controller with other values.
    sim.setReg(256, 5999);
    sim.setReg(73, 1234);
    int portIndex = -2;
    bool queuesEmpty = false;
    int valueWhileOpen = -1;
    bool validWhileOpen = true;
    answerer.whileOpen = [&]() {
        portIndex = window.portSelector()->currentIndex();
        queuesEmpty = window.linkEngine()->getReadQueue().isEmpty() && window.linkEngine()->getWriteQueue().isEmpty();
        valueWhileOpen = model->getParameter(73)->getRegisterValue();
        // A second failure while the box is open: invalid again, no box.
        model->getParameter(256)->setRegisterValue(5998);
        validWhileOpen = model->isValid();
        QTest::qWait(3 * window.linkEngine()->getTimeoutTime() + 50);
    };
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.form()->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.firmwareCheck()->isReportPending(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
    QTest::qWait(200);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, NON_COMPATIBLE);
    QCOMPARE(portIndex, -1);
    QVERIFY(queuesEmpty);
    QCOMPARE(valueWhileOpen, 1500);  // the first values read, not the 1234 just read
    QVERIFY(!validWhileOpen);
    QVERIFY(!model->isValid());
    QVERIFY(!window.controllerCountsConnected());
    QVERIFY(window.linkEngine()->getPortName().isEmpty());
}

// Regression: a controller that fails the check never becomes the Restore
// snapshot, and a read-all whose check failed leaves the model invalid even
// when it still completes with a good last reply. Here the report's box is
// open (from the first read-all) when a second read-all of the refused
// controller runs to its end.
void TstFirmwareCheck::unsupportedNeverBecomesTheSnapshot()
{
    Rig r;
    ksim::Simulator& sim = r.addSimulator({ QStringLiteral("rev_5999_refused.txt") });
    sim.setReg(73, 1234);
    MainWindow& window = r.makeWindow();
    Kestrovaine* model = window.device();
    KestrovaineCom* link = window.linkEngine();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    bool secondReadSucceeded = false;
    bool validAfterSecondRead = true;
    bool snapshotAfterSecondRead = true;
    answerer.whileOpen = [&]() {
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 10000);
        QSignalSpy done(link, &KestrovaineCom::readAllComplete);
        QSignalSpy good(link, &KestrovaineCom::comSuccess);
        link->setCurrentPortName(r.paths.at(0));
        link->readAll();
        QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 1, 20000);
        secondReadSucceeded = good.size() >= 1 && link->getStatus() == KestrovaineCom::StatusSuccess;
        validAfterSecondRead = model->isValid();
        snapshotAfterSecondRead = model->areFirstReadValuesSaved();
        // What the read-all's end queued (the close of the access level),
        // and a connection check that came due meanwhile, end on this port
        // before the port is let go again.
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getReadQueue().isEmpty()
                                     && link->getWriteQueue().isEmpty(),
                                 10000);
        link->setCurrentPortName(QString());
    };
    connectAndSettle(r);
    QCOMPARE(answerer.count(NON_COMPATIBLE), 1);

    QVERIFY(secondReadSucceeded);
    QVERIFY(!validAfterSecondRead);
    QVERIFY(!snapshotAfterSecondRead);
    QVERIFY(!model->isValid());
    QVERIFY(!model->areFirstReadValuesSaved());
    for (QPushButton* b : { window.form()->restore, window.form()->restoreAdvanced })
        QVERIFY(!b->isEnabled());
    // Restore without a snapshot changes nothing.
    window.onRestoreClicked();
    QCOMPARE(model->getParameter(73)->getRegisterValue(), 1234);

    // The supported controller that follows is the one kept.
    sim.setReg(256, 5921);
    sim.setReg(73, 1500);
    connectAndSettle(r);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(model->isValid());
    QVERIFY(model->areFirstReadValuesSaved());
    int kept = 0;
    QVERIFY(model->getFirstReadValue(73, kept));
    QCOMPARE(kept, 1500);
}

// The one-time repairs of revision-5921 controllers: their frames (after
// the gate-closing writes of register 509), the values the controller holds
// afterwards (live and in flash), and the notices.
void TstFirmwareCheck::fixUps_data()
{
    QTest::addColumn<QString>("profile");
    // Frames other than writes of 509 and the commit request, in order.
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("held");  // "address=value", live and flash
    QTest::addColumn<QString>("notice");   // start of the notice text, empty for none

    QTest::newRow("V5 identity") << "fixup_v5_identity.txt" << QStringList{ "237:1793" }
                                 << QStringList{ "237=1793", "238=1720" } << QString();
    QTest::newRow("V4 swap, 513") << "fixup_v4_swap.txt" << QStringList{ "237:513,1100" }
                                  << QStringList{ "237=513", "238=1100" }
                                  << QStringLiteral("Early release V4 Mirovander detected. \n\nA minor parameter "
                                                    "swap has been performed to ensure consistency with current "
                                                    "units, just click OK as all is good and you won't see this "
                                                    "message again!\n\nHardware Version: 513\nSerial Number:      "
                                                    "1100");
    QTest::newRow("V4 swap, 2") << "fixup_v4_swap_mark2.txt" << QStringList{ "237:513,1301" }
                                << QStringList{ "237=513", "238=1301" }
                                << QStringLiteral("Early release V4 Mirovander detected.");
    QTest::newRow("BMS gain 3.45") << "fixup_bms_gain_345.txt" << QStringList{ "19:1024" }
                                   << QStringList{ "19=1024" } << QString();
    QTest::newRow("BMS gain 3.40") << "fixup_bms_gain_340.txt" << QStringList{} << QStringList{ "19=3482" }
                                   << QString();
    const QString rating = QStringLiteral("The V4 Mirovander connected had an incorrect value for\nParameter 0: "
                                          "Controller Output Current Rating\n\nThe value was automatically changed "
                                          "from 96A to 95A");
    QTest::newRow("rating, model 2") << "fixup_current_rating_id2.txt" << QStringList{ "0:95" }
                                     << QStringList{ "0=95" } << rating;
    QTest::newRow("rating, model 3") << "fixup_current_rating_id3.txt" << QStringList{ "0:95" }
                                     << QStringList{ "0=95" } << rating;
    QTest::newRow("rating, model 4") << "fixup_current_rating_id4.txt" << QStringList{ "0:95" }
                                     << QStringList{ "0=95" } << rating;
    QTest::newRow("rating, model 1") << "fixup_current_rating_id1.txt" << QStringList{} << QStringList{ "0=96" }
                                     << QString();
}

void TstFirmwareCheck::fixUps()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, held);
    QFETCH(QString, notice);

    Rig r;
    ksim::Simulator& sim = r.addSimulator({ profile });
    sim.setAccessCode(rig::DEFAULT_CODE);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), notice.isEmpty() ? 0 : 1, 5000);

    const QList<WriteFrame> written = rig::writeFrames(sim);
    QStringList repairs;
    bool gateOpen = false;
    for (const WriteFrame& f : written) {
        QVERIFY2(f.taken, qPrintable(rig::describe({ f }).first()));
        if (f.address == AccessLevel::ACCESS_CODE_ADDR) {
            gateOpen = f.words.value(0) == rig::DEFAULT_CODE;
            continue;
        }
        if (f.address == 511)
            continue;
        QVERIFY2(gateOpen, qPrintable(rig::describe(written).join(' ')));
        repairs << rig::describe({ f }).first();
    }
    QCOMPARE(repairs, frames);
    // The read-all's gate-closing write came before every repair.
    QCOMPARE(rig::describe(written).value(0), QStringLiteral("509:0"));
    for (const QString& pair : held) {
        const int address = pair.section(QLatin1Char('='), 0, 0).toInt();
        const int value = pair.section(QLatin1Char('='), 1, 1).toInt();
        QCOMPARE(int(sim.reg(address)), value);
        if (!frames.isEmpty())
            QCOMPARE(int(sim.flashReg(address)), value);
    }
    // A repair leaves the gate closed: its commit closes it.
    QCOMPARE(int(sim.reg(509)), 0);
    if (!notice.isEmpty()) {
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Notice"));
        QVERIFY2(answerer.seen.first().text.startsWith(notice), qPrintable(answerer.seen.first().text));
    }
    // The repaired values are what the model holds, saved and unmarked.
    QVERIFY(window.device()->getUnsavedValues().isEmpty());
    // Once repaired, the next read-all has nothing left to do.
    sim.clearLog();
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.form()->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 20000);
    r.waitIdle();
    QCOMPARE(rig::describe(rig::writeFrames(sim)), QStringList{ QStringLiteral("509:0") });
}

// A controller that answers the rating repair as taken but keeps 96 A: the
// read-back shows it, and the notice asks the user to change the value.
void TstFirmwareCheck::currentRatingNotTaken()
{
    Rig r;
    ksim::Simulator& sim = r.addSimulator({ QStringLiteral("fixup_current_rating_id2.txt") });
    sim.setAccessCode(rig::DEFAULT_CODE);
    sim.setIgnoredWrite(0);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 5000);

    QVERIFY(rig::describe(rig::writeFrames(sim)).contains(QStringLiteral("0:95")));
    QCOMPARE(int(sim.reg(0)), 96);
    QCOMPARE(window.device()->getParameter(0)->getRegisterValue(), 96);
    const rig::SeenBox& box = answerer.seen.first();
    QCOMPARE(box.title, QStringLiteral("Notice"));
    QCOMPARE(box.format, Qt::RichText);
    const QString start = QStringLiteral("The V4 Mirovander connected has an incorrect value for<br>Parameter 0: "
                                         "Controller Output Current Rating<br><br>To fix this issue, please change "
                                         "the value of <br>Parameter 0 from 96A to 95A.<br><br>For instructions on "
                                         "how to do this, refer to <a href='");
    QVERIFY2(box.text.startsWith(start), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral("'><span style='text-decoration: underline; color:#0000ff'>this "
                                              "video</span></a>")),
             qPrintable(box.text));
}

// Factory mode passes every controller but keeps the repairs.
void TstFirmwareCheck::fixUpsInFactoryMode()
{
    Rig r;
    ksim::Simulator& sim = r.addSimulator({ QStringLiteral("fixup_bms_gain_345.txt") });
    MainWindow& window = r.makeWindow();
    window.accessLevel()->setPasswordPrompt([](QWidget*) { return QStringLiteral("quartzbog"); });
    window.form()->factory_Mode->trigger();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    QCOMPARE(int(sim.reg(19)), 1024);
}

// Regression: the V4 swap never leaves register 237 = 513 without the old
// value in 238, wherever the link is lost (the controller falls silent right
// after the named write was answered), live or after a power cycle.
void TstFirmwareCheck::v4SwapSurvivesALostLink_data()
{
    QTest::addColumn<int>("trap");
    QTest::newRow("after the access code") << AccessLevel::ACCESS_CODE_ADDR;
    QTest::newRow("after the swap") << 237;
    QTest::newRow("after the commit request") << 511;
}

void TstFirmwareCheck::v4SwapSurvivesALostLink()
{
    QFETCH(int, trap);

    Rig r;
    ksim::Simulator& sim = r.addSimulator({ QStringLiteral("fixup_v4_swap.txt") });
    sim.setAccessCode(rig::DEFAULT_CODE);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    r.startMonitor();
    r.pick();
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);
    // The gate-closing write of 509 comes first: the trap waits for the
    // write that follows the read-all.
    sim.setWriteTrap(trap == AccessLevel::ACCESS_CODE_ADDR ? -1 : trap);
    if (trap == AccessLevel::ACCESS_CODE_ADDR) {
        QTRY_VERIFY_WITH_TIMEOUT(sim.reg(509) == rig::DEFAULT_CODE || sim.faults().noReply, 10000);
        sim.command("noreply on");
    }
    QTRY_VERIFY_WITH_TIMEOUT(sim.faults().noReply, 10000);
    // A silent commit is polled ten times, each with its resends.
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 60000);

    const auto consistent = [&](uint16_t hw, uint16_t serial) { return hw != 513 || serial == 1100; };
    QVERIFY(consistent(sim.reg(237), sim.reg(238)));
    QVERIFY(consistent(sim.flashReg(237), sim.flashReg(238)));
    sim.powerCycle();
    QVERIFY(consistent(sim.reg(237), sim.reg(238)));
    // Without its read-back the swap is not announced.
    QCOMPARE(answerer.count(QStringLiteral("Notice")), 0);
}

// Regression: a repair whose read-back never came never acts on the next
// controller: its link ends with the lost one, so the next controller's
// read-all shows no notice and gets no write but the gate's.
void TstFirmwareCheck::repairLinksEndWithTheController_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("trap");
    QTest::addColumn<QStringList>("next");  // the next controller's registers, "address=value"

    QTest::newRow("current rating") << "fixup_current_rating_id2.txt" << 0 << QStringList{ "237=0x0201", "0=90" };
    // 513 reads as model id 2: rated 90 A, the rating repair has nothing to do.
    QTest::newRow("V4 swap") << "fixup_v4_swap.txt" << 237
                             << QStringList{ "237=513", "238=777", "0=90", "71=60" };
}

void TstFirmwareCheck::repairLinksEndWithTheController()
{
    QFETCH(QString, profile);
    QFETCH(int, trap);
    QFETCH(QStringList, next);

    Rig r;
    ksim::Simulator& first = r.addSimulator({ profile });
    ksim::Simulator& second = r.addSimulator();
    for (const QString& pair : next)
        QCOMPARE(second.command(("set " + pair.section('=', 0, 0) + ' ' + pair.section('=', 1, 1)).toStdString()),
                 std::string("ok"));
    first.setWriteTrap(trap);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    r.startMonitor();
    r.pick(0);
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(first.faults().noReply, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 15000);

    second.clearLog();
    readDone.clear();
    r.pick(1);
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);
    r.waitIdle();
    QTest::qWait(200);
    QCOMPARE(answerer.count(QStringLiteral("Notice")), 0);
    // Only the gate's closing (twice: the lost repair had opened it).
    const QStringList frames = rig::describe(rig::writeFrames(second));
    QVERIFY2(!frames.isEmpty() && frames.count(QStringLiteral("509:0")) == frames.size(), qPrintable(frames.join(' ')));
    for (const QString& pair : next) {
        const int address = pair.section('=', 0, 0).toInt();
        QCOMPARE(int(second.reg(address)), pair.section('=', 1, 1).toInt(nullptr, 0));
    }
}

// Revision 5931 caps six voltage limits at 90 V for the rest of the run;
// other revisions keep the dictionary's limit, which follows the voltage gain
// (60 V for a gain of 30 or less).
void TstFirmwareCheck::rev5931VoltageLimits_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<double>("limit");
    QTest::newRow("5931") << "model_dravenspindle_l10.txt" << 90.0;
    QTest::newRow("5921") << "model_mirovander_v4_z9.txt" << 60.0;
}

void TstFirmwareCheck::rev5931VoltageLimits()
{
    QFETCH(QString, profile);
    QFETCH(double, limit);

    Rig r;
    ksim::Simulator& sim = r.addSimulator({ profile });
    sim.setReg(15, 24 * 256);  // voltage gain 24: a 60 V controller
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    answerer.answerAfterMs = 400;
    connectAndSettle(r);
    for (int address : { 147, 148, 149, 150, 194, 195 }) {
        Parameter* p = window.device()->getParameter(address);
        // Capped at the limit; the raw limit is cut toward zero, so the top
        // value may lie one raw step (at most 0.5 V here) below it.
        p->setValue(95);
        QVERIFY2(p->getValue() <= limit && p->getValue() > limit - 1.0,
                 qPrintable(QString::number(address) + QLatin1Char(' ') + QString::number(p->getValue())));
        p->setValue(80);
        const double expected = qMin(80.0, limit);
        QVERIFY2(p->getValue() <= expected && p->getValue() > expected - 1.0,
                 qPrintable(QString::number(address) + QLatin1Char(' ') + QString::number(p->getValue())));
    }
}

QTEST_MAIN(TstFirmwareCheck)
#include "tst_firmwarecheck.moc"
