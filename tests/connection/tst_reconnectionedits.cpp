// The user's unsaved edits through a controller the window loses and finds
// again: the read-all that follows the reconnection never takes them out of
// view; another controller's values show only once it is identified, and the
// edits are then set aside for the controller they were made for.
// Everything runs through the main window against the simulated controller.

#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bitvector.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "customparameteredit.h"
#include "firmwarecheck.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "xmltranslator.h"
#include "ui_mainwindow.h"

namespace {

// Maximum power (1000 W in the default profile) and the Features bit vector
// (2144: bits 5, 6 and 11 set); the user sets bit 9.
constexpr int POWER = 73;
constexpr int POWER_READ = 1000;
constexpr int POWER_EDIT = 1234;
constexpr int PAS_POWER = 122;
constexpr int FEATURES = 212;
constexpr int FEATURES_READ = 2144;
constexpr int FEATURE_BIT = 9;
constexpr int FEATURES_EDIT = FEATURES_READ | (1 << FEATURE_BIT);
// Registers set on the simulator: (address, raw value).
using Registers = QList<std::pair<int, int>>;
const QString NOT_CONNECTED = QStringLiteral("Controller is not connected");
constexpr int LIMIT_MS = 20000;

using kvtest::BoxAnswerer;

using kvtest::marked;
using kvtest::row;

// Writes the simulator answered that cover the address; a resend of one
// counts once (requestsSent).
int writesCovering(const ksim::Simulator& sim, int address)
{
    int n = 0;
    for (const ksim::LogEntry& entry : kvtest::requestsSent(sim.log())) {
        const std::vector<uint8_t>& r = entry.request;
        if (!entry.answered || r.size() < 6 || r[1] != 0x10)
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        n += first <= address && address < first + count;
    }
    return n;
}

} // namespace

class TstReconnectionEdits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editsSurviveLostController_data();
    void editsSurviveLostController();
    void editsSurviveFailedReconnectionRead();
    void editsSurviveFailedReconnectionReadThenDashboardRead();
    void editsSurviveHardwareErrorReport();
    void userReadAllWhileAwayDiesWithItsError();
    void editsFollowTheirController_data();
    void editsFollowTheirController();
    void readCorrectionsAreNeverKept_data();
    void readCorrectionsAreNeverKept();
    void anotherControllersScaleCorrectsNothing();
    void failedReadOfAnotherControllerKeepsEditsUntilIdentified();
    void unsavedUntilCommitConfirmed_data();
    void unsavedUntilCommitConfirmed();
    void readAgainAfterPartialReconnectionRead_data();
    void readAgainAfterPartialReconnectionRead();
    void unreadControllerIsNotWritten_data();
    void unreadControllerIsNotWritten();

private:
    // Connects the window and waits until its first read-all, and what
    // follows it, is over.
    void connectAndSettle(MainWindow& window);
    // A window connected to the simulator with the user's two edits made
    // through their rows. powerRunning: the power limit the controller runs
    // (its flash holds POWER_READ), set in its working memory and read before
    // the edits.
    void connectAndEdit(MainWindow& window, bool withBit = true, int powerRunning = POWER_READ);
    void editBit(MainWindow& window);
    // The two edits are unsaved, marked and counted; the simulator holds
    // powerOnController and its Features word unwritten.
    void verifyEditsKept(MainWindow& window, int powerOnController);
    void loseController(MainWindow& window, const std::function<void()>& fault);
    // connectAndEdit(), then the simulator falls silent until the window
    // counts the controller lost.
    void editThenSilence(MainWindow& window);
    // Waits until the window has found the controller again and its read-all
    // (with whatever follows it) is over.
    void waitForReconnection(MainWindow& window);
    // editThenSilence(), then the simulator answers again and the read-all of
    // the reconnection fails because it falls silent again, after the
    // read-all's first blocks (0: before the first). whileAway runs before
    // the simulator answers again.
    void failReconnectionRead(MainWindow& window, int blocksRead,
                              const std::function<void()>& whileAway = {});
    // Gives the simulator a fresh register image: the profiles loaded in
    // order over all zeros, then the registers set.
    void setImage(const QStringList& profiles, const Registers& registers);
    // The controller is unplugged (the window counts it lost), then another
    // one with this image is plugged in on the same port; waits until the
    // window has read it.
    void swapController(MainWindow& window, const QStringList& profiles,
                        const Registers& registers);

    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstReconnectionEdits::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyKeep"))));
}

void TstReconnectionEdits::cleanup()
{
    fx.reset();
}

void TstReconnectionEdits::editBit(MainWindow& window)
{
    QWidget* bitRow = row(window.form(), FEATURES, FEATURE_BIT);
    QVERIFY(bitRow);
    QCheckBox* check = bitRow->findChild<QCheckBox*>();
    QVERIFY(check);
    QVERIFY(!check->isChecked());
    check->click();
    QCOMPARE(window.device()->getParameter(FEATURES)->getRegisterValue(), FEATURES_EDIT);
    QVERIFY(window.device()->getUnsavedValues().contains(FEATURES));
    QVERIFY(marked(bitRow));
}

void TstReconnectionEdits::connectAndSettle(MainWindow& window)
{
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCoreApplication::processEvents();
}

void TstReconnectionEdits::connectAndEdit(MainWindow& window, bool withBit, int powerRunning)
{
    connectAndSettle(window);
    if (QTest::currentTestFailed())
        return;
    KestrovaineCom* link = window.linkEngine();
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    if (powerRunning != POWER_READ) {
        // The reference PAS power follows the power limit. The registers are
        // read alone: a read-all that finds words kept in flash that this
        // controller was never known to hold reads another controller.
        fx->sim.setReg(POWER, quint16(powerRunning));
        fx->sim.setReg(PAS_POWER, quint16(powerRunning));
        link->oneRead(POWER);
        link->oneRead(PAS_POWER);
        QTRY_COMPARE_WITH_TIMEOUT(device->getParameter(PAS_POWER)->getRegisterValue(), powerRunning, LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCoreApplication::processEvents();
    }
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), powerRunning);
    QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), FEATURES_READ);

    QWidget* powerRow = row(ui, POWER, -1);
    QVERIFY(powerRow);
    QDoubleSpinBox* spin = powerRow->findChild<QDoubleSpinBox*>();
    QVERIFY(spin);
    spin->setValue(POWER_EDIT);
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);
    // Also where the controller runs the value: its flash does not hold it.
    QVERIFY(device->getUnsavedValues().contains(POWER));
    QVERIFY(marked(powerRow));
    if (withBit)
        editBit(window);
    fx->sim.clearLog();
}

void TstReconnectionEdits::verifyEditsKept(MainWindow& window, int powerOnController)
{
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    const QMap<int, int> unsaved = device->getUnsavedValues();
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);
    QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), FEATURES_EDIT);
    QVERIFY(unsaved.contains(POWER));
    QVERIFY(unsaved.contains(FEATURES));
    QVERIFY(marked(row(ui, POWER, -1)));
    QVERIFY(marked(row(ui, FEATURES, FEATURE_BIT)));
    // Only the edited bit carries the marker.
    QVERIFY(!marked(row(ui, FEATURES, 5)));
    QCOMPARE(ui->numUnsaved->value(), unsaved.size());
    QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));
    // Nothing was sent without the user's Save.
    QCOMPARE(int(fx->sim.reg(POWER)), powerOnController);
    QCOMPARE(int(fx->sim.reg(FEATURES)), FEATURES_READ);
    QCOMPARE(writesCovering(fx->sim, POWER), 0);
    QCOMPARE(writesCovering(fx->sim, FEATURES), 0);
}

void TstReconnectionEdits::loseController(MainWindow& window, const std::function<void()>& fault)
{
    fault();
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), NOT_CONNECTED, LIMIT_MS);
}

void TstReconnectionEdits::editThenSilence(MainWindow& window)
{
    connectAndEdit(window);
    if (QTest::currentTestFailed())
        return;
    loseController(window, [this]() { QCOMPARE(fx->sim.command("noreply on"), std::string("ok")); });
}

void TstReconnectionEdits::waitForReconnection(MainWindow& window)
{
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!window.linkEngine()->isReadAllQueued(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCoreApplication::processEvents();
}

void TstReconnectionEdits::failReconnectionRead(MainWindow& window, int blocksRead,
                                                const std::function<void()>& whileAway)
{
    editThenSilence(window);
    if (QTest::currentTestFailed())
        return;
    if (whileAway)
        whileAway();
    ksim::Simulator& sim = fx->sim;
    KestrovaineCom* link = window.linkEngine();
    bool silenced = false;
    int blocks = 0;
    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    QSignalSpy readFailed(link, &KestrovaineCom::comError);
    const auto silence = [&]() {
        silenced = true;
        sim.command("noreply on");
    };
    if (blocksRead > 0) {
        connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (!silenced && link->isReadAllQueued() && link->getStatus() == KestrovaineCom::StatusSuccess
                && ++blocks == blocksRead)
                silence();
        });
    } else {
        connect(link, &KestrovaineCom::readAllStarted, this, [&]() {
            if (!silenced)
                silence();
        });
    }
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(silenced, LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
    disconnect(link, nullptr, this, nullptr);
    QVERIFY(!readFailed.isEmpty());
}

void TstReconnectionEdits::editsSurviveLostController_data()
{
    QTest::addColumn<QString>("fault");
    // The power limit the controller runs (read before the user's edit; its
    // flash holds POWER_READ).
    QTest::addColumn<int>("powerOnController");
    // What the user does afterwards: "save", "restore", or the name of the
    // Read All button pressed.
    QTest::addColumn<QString>("then");
    // What the user does while the controller is away: "bit" sets the bit
    // only now, "undo" puts the power limit back to the value read before.
    QTest::addColumn<QString>("away");
    QTest::newRow("silence, save") << "silence" << POWER_READ << "save" << "";
    QTest::newRow("port vanishes, restore") << "gone" << 900 << "restore" << "";
    QTest::newRow("baud mismatch, read all") << "baud" << 900 << "readAll" << "";
    QTest::newRow("silence, dev screen read all") << "silence" << POWER_READ << "readAllDev" << "";
    QTest::newRow("silence, advanced read all") << "silence" << 900 << "readAllAdvanced" << "";
    QTest::newRow("silence, bit edited while away, save") << "silence" << POWER_READ << "save" << "bit";
    // The controller runs what the user typed: nothing of the user's is left
    // to keep, and the value it runs is unsaved as it was before the loss.
    QTest::newRow("silence, controller holds the edit") << "silence" << POWER_EDIT << "" << "";
    // An edit taken back while away stays taken back.
    QTest::newRow("silence, edit undone while away") << "silence" << POWER_READ << "" << "undo";
}

void TstReconnectionEdits::editsSurviveLostController()
{
    QFETCH(QString, fault);
    QFETCH(int, powerOnController);
    QFETCH(QString, then);
    QFETCH(QString, away);
    MainWindow window;
    BoxAnswerer boxes;
    connectAndEdit(window, away != "bit", powerOnController);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();

    loseController(window, [&]() {
        ksim::Faults f;
        if (fault == "silence")
            f.noReply = true;
        else if (fault == "gone")
            f.gone = true;
        if (fault == "baud")
            sim.setBaud(9600);
        else
            sim.setFaults(f);
    });
    if (QTest::currentTestFailed())
        return;
    // The edits are kept while the controller is away, judged by what the
    // controller lost was known to hold: the edit is not in its flash.
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);
    QVERIFY(device->getUnsavedValues().contains(POWER));
    if (away == "bit") {
        editBit(window);
    } else if (away == "undo") {
        row(ui, POWER, -1)->findChild<QDoubleSpinBox*>()->setValue(POWER_READ);
        QVERIFY(!device->getUnsavedValues().contains(POWER));
    }
    if (QTest::currentTestFailed())
        return;

    // The controller's flash holds the value first read: whatever the window
    // shows, the power limit stays unsaved while the controller runs another
    // value.
    const bool runsUnkept = powerOnController != POWER_READ;
    sim.clearFaults();
    sim.setBaud(0);
    waitForReconnection(window);

    if (powerOnController == POWER_EDIT || away == "undo") {
        QCOMPARE(device->getParameter(POWER)->getRegisterValue(), powerOnController);
        QCOMPARE(device->getUnsavedValues().contains(POWER), runsUnkept);
        QCOMPARE(marked(row(ui, POWER, -1)), runsUnkept);
        QVERIFY(device->getUnsavedValues().contains(FEATURES));
        return;
    }
    verifyEditsKept(window, powerOnController);
    // Restore gives the values first read of this controller.
    int first = 0;
    QVERIFY(device->getFirstReadValue(POWER, first));
    QCOMPARE(first, POWER_READ);
    QVERIFY(device->getFirstReadValue(FEATURES, first));
    QCOMPARE(first, FEATURES_READ);

    if (then == "save") {
        QSignalSpy saved(link, &KestrovaineCom::flashSaveComplete);
        QVERIFY(ui->saveParamsBasic->isEnabled());
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, LIMIT_MS);
        QCOMPARE(int(sim.reg(POWER)), POWER_EDIT);
        QCOMPARE(int(sim.flashReg(POWER)), POWER_EDIT);
        QCOMPARE(int(sim.reg(FEATURES)), FEATURES_EDIT);
        QCOMPARE(int(sim.flashReg(FEATURES)), FEATURES_EDIT);
        QVERIFY(!device->getUnsavedValues().contains(POWER));
        QVERIFY(!device->getUnsavedValues().contains(FEATURES));
        QVERIFY(!marked(row(ui, POWER, -1)));
    } else if (then == "restore") {
        QVERIFY(ui->restore->isEnabled());
        ui->restore->click();
        QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_READ);
        QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), FEATURES_READ);
        const QList<int> unsaved = device->getUnsavedValues().keys();
        const QList<int> expected = runsUnkept ? QList<int>{ POWER, PAS_POWER } : QList<int>{};
        QCOMPARE(unsaved, expected);
    } else {
        // The user's own Read All asks for the controller's values.
        auto* button = window.findChild<QPushButton*>(then);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
        waitForReconnection(window);
        QCOMPARE(device->getParameter(POWER)->getRegisterValue(), powerOnController);
        QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), FEATURES_READ);
        QCOMPARE(device->getUnsavedValues().contains(POWER), runsUnkept);
        QVERIFY(!device->getUnsavedValues().contains(FEATURES));
        QCOMPARE(marked(row(ui, POWER, -1)), runsUnkept);
        QVERIFY(!marked(row(ui, FEATURES, FEATURE_BIT)));
    }
    // The reconnection's edits came back once only.
}

void TstReconnectionEdits::editsSurviveFailedReconnectionRead()
{
    // The read-all that follows the reconnection fails after its first block
    // (which holds the edited power limit; the Features word comes later),
    // the controller is lost a second time, and then found for good.
    MainWindow window;
    BoxAnswerer boxes;
    failReconnectionRead(window, 1);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Kestrovaine* device = window.device();
    // The block read replaced the power limit; it is back as an edit.
    QTRY_COMPARE_WITH_TIMEOUT(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT, LIMIT_MS);
    QVERIFY(device->getUnsavedValues().contains(POWER));
    QVERIFY(device->getUnsavedValues().contains(FEATURES));

    // Lost again, then found for good.
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), NOT_CONNECTED, LIMIT_MS);
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    waitForReconnection(window);
    QVERIFY(device->isValid());
    verifyEditsKept(window, POWER_READ);
}

void TstReconnectionEdits::editsSurviveFailedReconnectionReadThenDashboardRead()
{
    // The read-all that follows the reconnection fails on its very first
    // block, so it replaces nothing; the controller answers again before the
    // window counts it lost a second time. The Dashboard then reads all by
    // itself (the controller's firmware was not checked since it came back):
    // that read-all replaces the power limit, which must come back after it.
    MainWindow window;
    BoxAnswerer boxes;
    failReconnectionRead(window, 0);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QCoreApplication::processEvents();
    QVERIFY(window.controllerCountsConnected());
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);

    // The Dashboard's read-all, once it has ended.
    QSignalSpy dashboardRead(link, &KestrovaineCom::readAllComplete);
    window.form()->tabWidget->setCurrentIndex(window.tabIndices().dashboard);
    QTRY_VERIFY_WITH_TIMEOUT(!dashboardRead.isEmpty(), LIMIT_MS);
    window.form()->tabWidget->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCoreApplication::processEvents();
    QVERIFY(device->isValid());
    verifyEditsKept(window, POWER_READ);
}

void TstReconnectionEdits::editsSurviveHardwareErrorReport()
{
    // The controller comes back with a firmware revision the program does
    // not support: the report puts the first values back and leaves the
    // model invalid. Once a supported controller is read again, the edits
    // are there once more.
    MainWindow window;
    BoxAnswerer boxes;
    editThenSilence(window);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();

    sim.setReg(256, 5000);
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.filter(QStringLiteral("Hardware Error")).size() == 1, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!window.firmwareCheck()->isReportPending(), LIMIT_MS);
    QVERIFY(!device->isValid());
    QCOMPARE(window.portSelector()->currentIndex(), -1);
    // The report put the first values back; the edits are still the user's.
    QVERIFY(device->usersEdits().contains(POWER));
    QVERIFY(device->usersEdits().contains(FEATURES));

    sim.setReg(256, 5921);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    waitForReconnection(window);
    QVERIFY(device->isValid());
    verifyEditsKept(window, POWER_READ);
    int first = 0;
    QVERIFY(device->getFirstReadValue(POWER, first));
    QCOMPARE(first, POWER_READ);
}

void TstReconnectionEdits::userReadAllWhileAwayDiesWithItsError()
{
    // The parameter editor's read asks for the controller's values too; it
    // can be pressed while the controller is away. It dies with its error:
    // the read of the reconnection, which the program starts, takes no edit
    // out of view.
    MainWindow window;
    BoxAnswerer boxes;
    editThenSilence(window);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Kestrovaine* device = window.device();
    QVERIFY(!device->usersEdits().isEmpty());
    auto* editor = window.findChild<CustomParameterEdit*>();
    QVERIFY(editor);
    emit editor->read();
    QTRY_VERIFY_WITH_TIMEOUT(!window.linkEngine()->isReadAllQueued(), LIMIT_MS);

    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    waitForReconnection(window);
    verifyEditsKept(window, POWER_READ);
}

void TstReconnectionEdits::setImage(const QStringList& profiles, const Registers& registers)
{
    ksim::Simulator& sim = fx->sim;
    sim.setRegs(0, std::vector<uint16_t>(2048, 0));
    for (const QString& profile : profiles) {
        std::string error;
        QVERIFY2(sim.loadProfile(kvtest::profilePath(profile).toStdString(), &error), error.c_str());
    }
    for (const auto& [address, value] : registers)
        sim.setReg(address, quint16(value));
}

void TstReconnectionEdits::swapController(MainWindow& window, const QStringList& profiles,
                                          const Registers& registers)
{
    ksim::Simulator& sim = fx->sim;
    loseController(window, [&]() { QCOMPARE(sim.command("noreply on"), std::string("ok")); });
    if (QTest::currentTestFailed())
        return;
    sim.stop();
    std::string error;
    QVERIFY2(sim.start(fx->port.toStdString(), &error), error.c_str());
    sim.clearFaults();
    setImage(profiles, registers);
    if (QTest::currentTestFailed())
        return;
    waitForReconnection(window);
    QVERIFY(window.device()->isValid());
}

void TstReconnectionEdits::editsFollowTheirController_data()
{
    // The controller the edits were made on, and the one plugged in after it
    // (profiles loaded in order, then registers set).
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<Registers>("afterRegisters");
    // The box's first line, empty when the edits stay.
    QTest::addColumn<QString>("box");
    const QStringList defaults{ "default.txt" };
    const Registers none;
    const QString another = QStringLiteral("3 unsaved changes were set aside because another controller is connected.");
    const QString differ = QStringLiteral("3 unsaved changes were set aside: the controller's settings differ from "
                                          "those read before, so it may be another controller of the same identity.");
    QTest::newRow("same controller") << defaults << defaults << none << QString();
    QTest::newRow("another serial number") << defaults << defaults << Registers{ { 238, 4243 } } << another;
    QTest::newRow("another batch") << defaults << defaults << Registers{ { 237, 0x0102 } } << another;
    QTest::newRow("another model id") << defaults << QStringList{ "default.txt", "model_mirovander_v4_l10.txt" }
                                      << none << another;
    // Model id 1 on firmware 5931: the same model row and identity registers,
    // updated firmware.
    QTest::newRow("another firmware revision")
        << defaults << defaults << Registers{ { 256, 5931 } }
        << QStringLiteral("3 unsaved changes were discarded because the controller's firmware has changed since they "
                          "were made.");
    // Older firmware: the model is told by its ratings, the identity
    // registers hold the same values.
    QTest::newRow("another older model") << QStringList{ "default.txt", "model_mirovander.txt" }
                                         << QStringList{ "default.txt", "model_mirovander_l10.txt" } << none
                                         << another;
    const QStringList newest{ "default.txt", "v6_mirovander_z9.txt" };
    QTest::newRow("newest, same controller") << newest << newest << Registers{ { 2017, 77 } } << QString();
    // From firmware 6000 on, 1881 and 2017 hold the identity; 238 is one
    // register kept in flash among others, and one that holds a word the
    // controller lost was never known to hold shows another controller of
    // the same identity.
    QTest::newRow("newest, another word in 238") << newest << newest << Registers{ { 2017, 77 }, { 238, 4243 } }
                                                 << differ;
    QTest::newRow("newest, another maximum speed") << newest << newest << Registers{ { 2017, 77 }, { 229, 9216 } }
                                                   << differ;
    QTest::newRow("newest, another serial number") << newest << newest << Registers{ { 2017, 78 } } << another;
    QTest::newRow("newest, another hardware id")
        << newest << newest << Registers{ { 2017, 77 }, { 1881, 0x0B01 } } << another;
}

void TstReconnectionEdits::editsFollowTheirController()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(Registers, afterRegisters);
    QFETCH(QString, box);
    setImage(before, { { 2017, 77 } });
    if (QTest::currentTestFailed())
        return;
    MainWindow window;
    BoxAnswerer boxes;
    connectAndEdit(window);
    if (QTest::currentTestFailed())
        return;
    Kestrovaine* device = window.device();
    Ui::MainWindow* ui = window.form();
    // The power limit, the reference PAS power that follows it, the bit.
    QCOMPARE(device->usersEdits(), (QList<int>{ POWER, PAS_POWER, FEATURES }));
    QSignalSpy putAway(device, &Kestrovaine::editsPutAway);

    swapController(window, after, afterRegisters);
    if (QTest::currentTestFailed())
        return;
    if (box.isEmpty()) {
        verifyEditsKept(window, POWER_READ);
        QCOMPARE(putAway.size(), 0);
        QCOMPARE(boxes.titles, QStringList());
        return;
    }
    // The other controller shows its own values; what is unsaved are only
    // the program's corrections of them.
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_READ);
    QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), FEATURES_READ);
    QCOMPARE(device->getParameter(PAS_POWER)->getRegisterValue(), POWER_READ);
    const QList<int> unsaved = device->getUnsavedValues().keys();
    for (int address : { POWER, PAS_POWER, FEATURES })
        QVERIFY(!unsaved.contains(address));
    QCOMPARE(device->usersEdits(), QList<int>());
    QVERIFY(!marked(row(ui, POWER, -1)));
    QVERIFY(!marked(row(ui, FEATURES, FEATURE_BIT)));
    QCOMPARE(ui->numUnsaved->value(), unsaved.size());
    QCOMPARE(putAway.size(), 1);
    QCOMPARE(putAway.first().first().toInt(), 3);
    // One box says how many, and why.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(box), qPrintable(boxes.texts.first()));
    QCOMPARE(writesCovering(fx->sim, POWER), 0);
    QCOMPARE(writesCovering(fx->sim, FEATURES), 0);
}

void TstReconnectionEdits::readCorrectionsAreNeverKept_data()
{
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("userEdit");
    // All zeros but the identity: the program holds many of them to their
    // limits on reading, which shows them unsaved.
    const QStringList zeros{ "rev_5921_supported.txt" };
    QTest::newRow("same controller, no edit") << zeros << false;
    QTest::newRow("same controller, user's edit") << zeros << true;
    QTest::newRow("another controller, no edit") << QStringList{ "default.txt" } << false;
    QTest::newRow("another controller, user's edit") << QStringList{ "default.txt" } << true;
}

void TstReconnectionEdits::readCorrectionsAreNeverKept()
{
    QFETCH(QStringList, after);
    QFETCH(bool, userEdit);
    const QStringList zeros{ "rev_5921_supported.txt" };
    setImage(zeros, {});
    if (QTest::currentTestFailed())
        return;
    MainWindow window;
    BoxAnswerer boxes;
    connectAndSettle(window);
    if (QTest::currentTestFailed())
        return;
    Kestrovaine* device = window.device();
    const QList<int> corrected = device->getUnsavedValues().keys();
    QVERIFY(corrected.size() > 1);
    // The program's corrections are no edits of the user's.
    QCOMPARE(device->usersEdits(), QList<int>());
    // Nothing was written: the corrections wait for the user's Save.
    for (int address : corrected)
        QCOMPARE(writesCovering(fx->sim, address), 0);

    // The user's own edit of a register the program did not correct.
    QVERIFY(!corrected.contains(FEATURES));
    QCheckBox* check = row(window.form(), FEATURES, FEATURE_BIT)->findChild<QCheckBox*>();
    QVERIFY(check);
    if (userEdit) {
        check->click();
        QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), 1 << FEATURE_BIT);
    }
    ksim::Simulator& sim = fx->sim;
    loseController(window, [&]() { QCOMPARE(sim.command("noreply on"), std::string("ok")); });
    if (QTest::currentTestFailed())
        return;
    // Only the user's edit is the user's.
    QCOMPARE(device->usersEdits(), userEdit ? QList<int>{ FEATURES } : QList<int>{});

    QSignalSpy putAway(device, &Kestrovaine::editsPutAway);
    sim.stop();
    std::string error;
    QVERIFY2(sim.start(fx->port.toStdString(), &error), error.c_str());
    sim.clearFaults();
    setImage(after, {});
    if (QTest::currentTestFailed())
        return;
    waitForReconnection(window);
    QVERIFY(device->isValid());

    if (after == zeros) {
        // Reading the same controller makes the same corrections again; the
        // user's edit stays on top.
        QCOMPARE(putAway.size(), 0);
        QList<int> unsaved = corrected;
        if (userEdit)
            unsaved.append(FEATURES);
        std::sort(unsaved.begin(), unsaved.end());
        QCOMPARE(device->getUnsavedValues().keys(), unsaved);
        QCOMPARE(boxes.titles, QStringList());
        return;
    }
    // Nothing of the first controller reaches the other one: its values
    // stand as read, and the box counts the user's edit only.
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_READ);
    if (userEdit) {
        QCOMPARE(putAway.size(), 1);
        QCOMPARE(putAway.first().first().toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, LIMIT_MS);
        QVERIFY(boxes.texts.first().startsWith(
            QStringLiteral("1 unsaved change was set aside because another controller is connected.")));
    } else {
        QCOMPARE(putAway.size(), 0);
        QCOMPARE(boxes.titles, QStringList());
    }
}

void TstReconnectionEdits::anotherControllersScaleCorrectsNothing()
{
    // The user changes the rated system voltage (70), which scales the four
    // voltage thresholds, and another controller is plugged in. Its
    // thresholds (86.7 V to 90 V at its own 48 V) would stand above the
    // voltage slider's top at the 67 V in view while it is read; once it is
    // identified, the edit is set aside and its words show as they are.
    constexpr int RATED_VOLTAGE = 70;
    const Registers thresholds{ { 142, 7400 }, { 141, 7595 }, { 194, 7638 }, { 195, 7680 } };
    const QStringList defaults{ "default.txt" };
    setImage(defaults, {});
    if (QTest::currentTestFailed())
        return;
    MainWindow window;
    BoxAnswerer boxes;
    connectAndSettle(window);
    if (QTest::currentTestFailed())
        return;
    Kestrovaine* device = window.device();
    auto* tick = window.findChild<QCheckBox*>(QStringLiteral("ratedSystemVoltageCheckBox"));
    auto* box = window.findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBox_3"));
    QVERIFY(tick && box);
    tick->setChecked(true);
    QVERIFY(box->isEnabled());
    box->setValue(67);
    emit box->editingFinished();
    QCOMPARE(device->getParameter(RATED_VOLTAGE)->getRegisterValue(), 67);
    QCOMPARE(device->usersEdits(), QList<int>{ RATED_VOLTAGE });
    fx->sim.clearLog();
    QSignalSpy putAway(device, &Kestrovaine::editsPutAway);

    Registers another = thresholds;
    another.append({ 238, 4243 });
    swapController(window, defaults, another);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(device->getParameter(RATED_VOLTAGE)->getRegisterValue(), 48);
    const QList<int> unsaved = device->getUnsavedValues().keys();
    for (const auto& [address, word] : thresholds) {
        QCOMPARE(device->getParameter(address)->getRegisterValue(), word);
        QVERIFY2(!unsaved.contains(address), qPrintable(QString::number(address)));
        QVERIFY(!marked(row(window.form(), address, -1)));
    }
    QCOMPARE(device->usersEdits(), QList<int>());
    QCOMPARE(putAway.size(), 1);
    QCOMPARE(putAway.first().first().toInt(), 1);
    for (const auto& [address, word] : thresholds)
        QCOMPARE(writesCovering(fx->sim, address), 0);
}

void TstReconnectionEdits::failedReadOfAnotherControllerKeepsEditsUntilIdentified()
{
    // Another controller (another serial number) is plugged in; the read-all
    // that follows fails after its second block, which holds the serial
    // number. Not identified yet, the controller shows the user's edits over
    // what it reported, and nothing is written to it; once it is read in
    // full, it is another one: its own values show, and the edits are set
    // aside for the controller they were made for.
    MainWindow window;
    BoxAnswerer boxes;
    Kestrovaine* device = window.device();
    QSignalSpy putAway(device, &Kestrovaine::editsPutAway);
    failReconnectionRead(window, 2, [this]() { fx->sim.setReg(238, 4243); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!device->isIdentified());
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);
    QVERIFY(device->getUnsavedValues().contains(POWER));
    QVERIFY(device->getUnsavedValues().contains(FEATURES));
    QCOMPARE(putAway.size(), 0);

    // Lost again, then read in full: set aside.
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), NOT_CONNECTED, LIMIT_MS);
    QCOMPARE(fx->sim.command("noreply off"), std::string("ok"));
    waitForReconnection(window);
    QVERIFY(device->isValid());
    QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_READ);
    QCOMPARE(device->getParameter(FEATURES)->getRegisterValue(), FEATURES_READ);
    QVERIFY(device->getUnsavedValues().isEmpty());
    QCOMPARE(putAway.size(), 1);
    QCOMPARE(putAway.first().first().toInt(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.filter(QStringLiteral("set aside")).size(), 1, LIMIT_MS);
    QCOMPARE(writesCovering(fx->sim, POWER), 0);
}

void TstReconnectionEdits::unsavedUntilCommitConfirmed_data()
{
    // How the user sends the edit of the power limit: a Save button (by its
    // name), "devWrite" (the Dev Screen's write of the register alone), or
    // "import" (the edit comes from a parameter file, then Save).
    QTest::addColumn<QString>("send");
    // What meets the commit once the data writes are answered: a command of
    // the simulator's control channel ("gone on" pulls the port).
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box");
    // Then: "" nothing more, "read" the user's Read Parameters, "lost" the
    // controller is lost and found again (still powered), "powercycle" it
    // is switched off and on while away.
    QTest::addColumn<QString>("then");
    // The values were written: a commit refused, unconfirmed, unanswered or
    // cut off with the port is a failed save.
    const QString notSaved = QStringLiteral("Save to Flash Fail");
    QTest::newRow("commit unanswered, controller lost and found")
        << "saveParamsBasic" << "noreply on" << notSaved << "lost";
    // Register 511, the commit command, never counts as an edit either.
    QTest::newRow("port gone before the commit, found again") << "saveParamsBasic" << "gone on" << notSaved
                                                              << "lost";
    QTest::newRow("commit unanswered for a moment, read parameters")
        << "saveParamsAdvanced" << "silent 4" << notSaved << "read";
    QTest::newRow("commit refused, lost and found") << "writeAllDev" << "exception 4 511" << notSaved << "lost";
    QTest::newRow("commit not confirmed, switched off while away")
        << "saveParamsPedalAssist" << "mode flashfail" << notSaved << "powercycle";
    QTest::newRow("motor running, lost and found") << "devWrite" << "mode running" << "Save Error" << "lost";
    QTest::newRow("parameter file, commit unanswered, lost and found")
        << "import" << "noreply on" << notSaved << "lost";
}

// A value counts as saved only once the controller confirmed a commit that
// holds it: written and not committed, it stays unsaved ("**") at the user's
// value through the failure, a read that finds it in the controller's
// working memory, a lost and found controller that still runs it, and one
// switched off and on while away, which forgot it (it is the user's edit
// again); the next Save writes it and commits.
void TstReconnectionEdits::unsavedUntilCommitConfirmed()
{
    QFETCH(QString, send);
    QFETCH(QString, fault);
    QFETCH(QString, box);
    QFETCH(QString, then);
    MainWindow window;
    BoxAnswerer boxes;
    connectAndEdit(window, false);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    constexpr int COMMIT = 511;

    if (send == "import") {
        // The edit is exported, taken back, and comes again from the file.
        XMLTranslator* translator = window.findChild<XMLTranslator*>();
        QVERIFY(translator);
        const QString file = fx->folder.filePath(QStringLiteral("edit.xml"));
        translator->setSaveFileNameHook([file](QWidget*, const QString&, const QString&, const QString&) {
            return file;
        });
        translator->setMessageBoxHook([](QMessageBox* question) {
            for (QAbstractButton* button : question->buttons()) {
                const QMessageBox::ButtonRole role = question->buttonRole(button);
                if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
                    button->click();
                    return;
                }
            }
        });
        translator->exportToXML();
        row(ui, POWER, -1)->findChild<QDoubleSpinBox*>()->setValue(POWER_READ);
        row(ui, PAS_POWER, -1)->findChild<QDoubleSpinBox*>()->setValue(POWER_READ);
        QVERIFY(device->getUnsavedValues().isEmpty());
        translator->importFromXML(file);
        QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);
        QVERIFY(device->getUnsavedValues().contains(POWER));
    }

    // Faults that hit the commit's own requests start once the last data
    // write is answered; the others are there from the start.
    const bool atCommit = fault.startsWith("noreply") || fault.startsWith("gone") || fault.startsWith("silent");
    bool injected = false;
    if (atCommit) {
        connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (!injected && link->getMode() == KestrovaineCom::ModeWrite
                && link->getStatus() == KestrovaineCom::StatusSuccess && link->getWriteQueue().isEmpty()
                && writesCovering(sim, POWER) > 0 && writesCovering(sim, COMMIT) == 0) {
                injected = true;
                QCOMPARE(sim.command(fault.toStdString()), std::string("ok"));
            }
        });
    } else {
        QCOMPARE(sim.command(fault.toStdString()), std::string("ok"));
        injected = true;
    }
    sim.clearLog();
    if (send == "devWrite") {
        ui->addressInput->setValue(POWER);
        QVERIFY(ui->write->isEnabled());
        ui->write->click();
    } else {
        auto* button = window.findChild<QPushButton*>(send == "import" ? QStringLiteral("saveParamsBasic") : send);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 1, LIMIT_MS);
    QVERIFY(injected);
    disconnect(link, nullptr, this, nullptr);
    QCOMPARE(boxes.titles.first(), box);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);

    // Written, not in flash: the edit is unsaved; the command is none.
    const auto verifyUnsaved = [&](int onController) {
        QCOMPARE(device->getParameter(POWER)->getRegisterValue(), POWER_EDIT);
        QVERIFY(device->getUnsavedValues().contains(POWER));
        QVERIFY(!device->getUnsavedValues().contains(COMMIT));
        QVERIFY(marked(row(ui, POWER, -1)));
        QCOMPARE(ui->numUnsaved->value(), device->getUnsavedValues().size());
        QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));
        QCOMPARE(int(sim.reg(POWER)), onController);
        QCOMPARE(int(sim.flashReg(POWER)), POWER_READ);
    };
    verifyUnsaved(POWER_EDIT);
    if (QTest::currentTestFailed())
        return;

    // The controller comes back to normal.
    sim.clearFaults();
    sim.setCommitMode(ksim::CommitMode::Normal);
    QCOMPARE(sim.command("exception 0"), std::string("ok"));
    if (then == "lost" || then == "powercycle") {
        if (window.controllerCountsConnected()) {
            loseController(window, [&]() { QCOMPARE(sim.command("noreply on"), std::string("ok")); });
            if (QTest::currentTestFailed())
                return;
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), NOT_CONNECTED, LIMIT_MS);
            QCOMPARE(sim.command("noreply on"), std::string("ok"));
        }
        if (then == "powercycle")
            QCOMPARE(sim.command("powercycle"), std::string("ok"));
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
        waitForReconnection(window);
        QVERIFY(device->isValid());
    } else if (then == "read") {
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(ui->readAll->isEnabled(), LIMIT_MS);
        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        ui->readAll->click();
        QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCoreApplication::processEvents();
    }
    // Switched off and on, the controller runs its flash again: the value it
    // ran and never committed is the user's edit again.
    verifyUnsaved(then == "powercycle" ? POWER_READ : POWER_EDIT);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(boxes.titles.size(), 1);

    // Save sends it and commits; then it is saved.
    sim.clearLog();
    QSignalSpy saved(link, &KestrovaineCom::flashSaveComplete);
    QTRY_VERIFY_WITH_TIMEOUT(ui->saveParamsBasic->isEnabled(), LIMIT_MS);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, LIMIT_MS);
    QCOMPARE(writesCovering(sim, POWER), 1);
    QCOMPARE(int(sim.flashReg(POWER)), POWER_EDIT);
    QVERIFY(!device->getUnsavedValues().contains(POWER));
    QVERIFY(!marked(row(ui, POWER, -1)));
    QCOMPARE(ui->numUnsaved->value(), 0);
    QCOMPARE(boxes.titles.size(), 1);
}

void TstReconnectionEdits::readAgainAfterPartialReconnectionRead_data()
{
    // What cuts the read-all of the reconnection short after its first
    // blocks: the controller refuses the block from 375 (a control-channel
    // command set while it is away), or misses one request and answers the
    // next check. held: the checks the controller answers (with the
    // refusal standing) before it reads in full again.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("held");
    QTest::newRow("block refused, then answered") << "exception 4 375" << 0;
    QTest::newRow("block refused a while, then answered") << "exception 4 375" << 3;
    QTest::newRow("request missed, next check answered") << "silent 4" << 0;
}

// The read-all of a controller found again ends part-way, and the controller
// answers again: the window reads it again by itself (the user's Read
// Parameters would drop the kept edits). The status line names the model,
// Restore has the controller's values, the edits are back, one box only.
void TstReconnectionEdits::readAgainAfterPartialReconnectionRead()
{
    QFETCH(QString, fault);
    QFETCH(int, held);
    MainWindow window;
    BoxAnswerer boxes;
    connectAndEdit(window);
    if (QTest::currentTestFailed())
        return;
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    const QString model = device->getControllerType().name;
    QVERIFY(model != QStringLiteral("Controller"));
    loseController(window, [&]() { QCOMPARE(sim.command("noreply on"), std::string("ok")); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!ui->restore->isEnabled());

    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    bool injected = false;
    if (fault.startsWith("silent")) {
        // After the read-all's first two blocks.
        int blocks = 0;
        connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (!injected && link->isReadAllQueued() && link->getStatus() == KestrovaineCom::StatusSuccess
                && ++blocks == 2) {
                injected = true;
                QCOMPARE(sim.command(fault.toStdString()), std::string("ok"));
            }
        });
    } else {
        QCOMPARE(sim.command(fault.toStdString()), std::string("ok"));
        injected = true;
    }
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    QVERIFY(injected);
    disconnect(link, nullptr, this, nullptr);
    QVERIFY(!link->lastReadAllSucceeded());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ QStringLiteral("Read Fail") }, LIMIT_MS);

    if (held > 0) {
        // Read again at each answered check, refused again: no more boxes.
        QTRY_VERIFY_WITH_TIMEOUT(readDone.size() > held, LIMIT_MS);
        QVERIFY(!link->lastReadAllSucceeded());
        QVERIFY(window.controllerCountsConnected());
        QCOMPARE(boxes.titles, QStringList{ QStringLiteral("Read Fail") });
    }
    QCOMPARE(sim.command("exception 0"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(link->lastReadAllSucceeded() && !link->isReadAllQueued(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCoreApplication::processEvents();
    QVERIFY(window.controllerCountsConnected());
    QVERIFY(device->isValid());
    QCOMPARE(device->getControllerType().name, model);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), model + QStringLiteral(" is connected"), LIMIT_MS);
    QVERIFY(ui->restore->isEnabled());
    int first = 0;
    QVERIFY(device->getFirstReadValue(POWER, first));
    QCOMPARE(first, POWER_READ);
    verifyEditsKept(window, POWER_READ);
    QCOMPARE(boxes.titles, QStringList{ QStringLiteral("Read Fail") });
}


void TstReconnectionEdits::unreadControllerIsNotWritten_data()
{
    // The controller plugged in after the first one (profiles over all
    // zeros; empty: the first one comes back as it was), and how the user
    // tries to write while it has not been read.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("write");
    // The user also presses Save while the read-all that identifies the
    // controller runs: refused as well, and the read-all is not taken for a
    // failed one.
    QTest::addColumn<bool>("saveWhileRead");
    const QStringList another{ "default.txt" };
    QTest::newRow("another controller, Save") << another << "save" << false;
    QTest::newRow("another controller, Dev Screen write") << another << "devWrite" << false;
    QTest::newRow("the same controller, Save") << QStringList{} << "save" << false;
    QTest::newRow("another controller, Save, Save again while it is read") << another << "save" << true;
    QTest::newRow("the same controller, Save, Save again while it is read") << QStringList{} << "save" << true;
}

// A Mirovander V5 L10 with Maximum Speed edited to 36 and written, its
// commit failed: 229 is unsaved; Reverse/Walk Speed is edited and not sent.
// It is unplugged and a controller is plugged into the same port that
// refuses the read-all's block from 100. Until a read-all has told which
// controller it is, nothing of the first one's is written to it and every
// write says why; 229 shows what the lost one's working memory held, still
// marked as what it ran uncommitted, and the edit never sent stays marked. The read
// is retried no faster than the connection check, writing only the access
// gate's 0 as every read-all's end does. Once read, the edit goes to the same
// controller, which still runs 36, or is set aside for another one.
void TstReconnectionEdits::unreadControllerIsNotWritten()
{
    QFETCH(QStringList, after);
    QFETCH(QString, write);
    QFETCH(bool, saveWhileRead);
    constexpr int SPEED = 229;
    constexpr int WALK_SPEED = 230;
    constexpr int PHASE_CURRENT = 71;
    constexpr int ACCESS_GATE = 509;
    constexpr int COMMIT = 511;
    const QStringList first{ "default.txt", "model_mirovander_v5_l10.txt" };
    setImage(first, {});
    if (QTest::currentTestFailed())
        return;
    MainWindow window;
    BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    const int speedRead = device->getParameter(SPEED)->getRegisterValue();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 36.0));
    const int speedEdit = device->getParameter(SPEED)->getRegisterValue();
    QCOMPARE(sim.command("mode flashfail"), std::string("ok"));
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Save to Flash Fail" }, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QVERIFY(marked(row(ui, SPEED)));
    QCOMPARE(int(sim.reg(SPEED)), speedEdit);
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 5.0));
    const int walkEdit = device->getParameter(WALK_SPEED)->getRegisterValue();
    QVERIFY(walkEdit != int(sim.reg(WALK_SPEED)));
    // The edit never sent and what the controller runs uncommitted (the
    // values the failed save wrote).
    const QList<int> unsavedBeforeLoss = device->getUnsavedValues().keys();
    QVERIFY(unsavedBeforeLoss.contains(SPEED) && unsavedBeforeLoss.contains(WALK_SPEED));

    loseController(window, [&]() { QCOMPARE(sim.command("gone on"), std::string("ok")); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sim.command("mode normal"), std::string("ok"));
    if (!after.isEmpty()) {
        setImage(after, {});
        if (QTest::currentTestFailed())
            return;
    }
    const int speedOnController = int(sim.reg(SPEED));
    const int walkOnController = int(sim.reg(WALK_SPEED));
    const int phaseOnController = int(sim.reg(PHASE_CURRENT));
    QCOMPARE(sim.command("exception 2 100"), std::string("ok"));
    boxes.titles.clear();
    boxes.texts.clear();
    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    QCOMPARE(sim.command("gone off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Read Fail" }, LIMIT_MS);
    QVERIFY(!device->isIdentified());
    QCOMPARE(device->getParameter(SPEED)->getRegisterValue(), speedEdit);
    // What the lost controller ran uncommitted still counts: the one found
    // may be it.
    QVERIFY(marked(row(ui, SPEED)));
    QVERIFY(marked(row(ui, WALK_SPEED)));
    QCOMPARE(device->getUnsavedValues().keys(), unsavedBeforeLoss);

    // The user writes: nothing goes out, and the box says why.
    sim.clearLog();
    boxes.titles.clear();
    boxes.texts.clear();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    if (write == "devWrite") {
        ui->addressInput->setValue(SPEED);
        QVERIFY(ui->write->isEnabled());
        ui->write->click();
    } else {
        QVERIFY(ui->saveParamsBasic->isEnabled());
        ui->saveParamsBasic->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Not Written" }, LIMIT_MS);
    QVERIFY(boxes.texts.first().startsWith("Nothing was written: the controller could not be read yet."));
    QCOMPARE(window.statusLine()->text(), QStringLiteral("Not written: the controller could not be read yet"));
    QVERIFY(marked(row(ui, WALK_SPEED)));
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), walkEdit);

    // Reading again, once for each check the controller answers, writing
    // nothing but the gate's 0.
    QTest::qWait(3000);
    int checks = 0;
    for (const ksim::LogEntry& entry : sim.log()) {
        const std::vector<uint8_t>& r = entry.request;
        checks += r.size() >= 6 && r[1] == 0x03 && ((r[2] << 8) | r[3]) == 258 && ((r[4] << 8) | r[5]) == 42;
        if (r.size() >= 6 && r[1] == 0x10)
            QCOMPARE((r[2] << 8) | r[3], ACCESS_GATE);
    }
    QVERIFY(checks >= 2);
    QVERIFY2(kvtest::requestsCovering(sim, 0x10, ACCESS_GATE) <= checks + 1,
             qPrintable(QStringLiteral("%1 writes of 509 for %2 checks")
                            .arg(kvtest::requestsCovering(sim, 0x10, ACCESS_GATE))
                            .arg(checks)));
    QCOMPARE(writesCovering(sim, SPEED), 0);
    QCOMPARE(writesCovering(sim, PHASE_CURRENT), 0);
    QCOMPARE(writesCovering(sim, COMMIT), 0);
    QCOMPARE(int(sim.reg(SPEED)), speedOnController);
    QCOMPARE(int(sim.reg(PHASE_CURRENT)), phaseOnController);

    // The controller lets itself be read: now it is known.
    boxes.titles.clear();
    bool pressedWhileRead = false;
    QMetaObject::Connection firstReply;
    if (saveWhileRead) {
        // Once the first reply of the read-all is stored, the rest still to come.
        firstReply = connect(device, &Kestrovaine::replyStored, &window, [&]() {
            disconnect(firstReply);
            QTimer::singleShot(0, &window, [&]() {
                pressedWhileRead = link->isReadAllQueued() && !device->isIdentified();
                ui->saveParamsBasic->click();
            });
        });
    }
    QCOMPARE(sim.command("exception 0"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified(), LIMIT_MS);
    waitForReconnection(window);
    disconnect(firstReply);
    QStringList expectedBoxes;
    if (saveWhileRead) {
        QVERIFY(pressedWhileRead);
        expectedBoxes << QStringLiteral("Not Written");
    }
    if (!after.isEmpty()) {
        expectedBoxes << QStringLiteral("Unsaved Changes Set Aside");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, expectedBoxes, LIMIT_MS);
        QCOMPARE(device->getParameter(SPEED)->getRegisterValue(), speedOnController);
        QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), walkOnController);
        QVERIFY(!marked(row(ui, SPEED)));
        QVERIFY(!marked(row(ui, WALK_SPEED)));
        QCOMPARE(writesCovering(sim, SPEED), 0);
        QCOMPARE(writesCovering(sim, WALK_SPEED), 0);
        QCOMPARE(writesCovering(sim, COMMIT), 0);
        return;
    }
    // The same controller, which runs 36 without keeping it, and the edit
    // never sent.
    QCOMPARE(boxes.titles, expectedBoxes);
    QCOMPARE(device->getParameter(SPEED)->getRegisterValue(), speedEdit);
    QVERIFY(marked(row(ui, SPEED)));
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), walkEdit);
    QVERIFY(marked(row(ui, WALK_SPEED)));
    QVERIFY(speedEdit != speedRead);
    QCOMPARE(writesCovering(sim, SPEED), 0);
    QCOMPARE(writesCovering(sim, WALK_SPEED), 0);
    QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QCOMPARE(int(sim.flashReg(SPEED)), speedEdit);
    QCOMPARE(int(sim.flashReg(WALK_SPEED)), walkEdit);
    QVERIFY(!marked(row(ui, SPEED)));
    QVERIFY(!marked(row(ui, WALK_SPEED)));
}

QTEST_MAIN(TstReconnectionEdits)
#include "tst_reconnectionedits.moc"
