// Another controller in the place of the one identified, with no loss the
// window saw: swapped in during a silence shorter than the connection
// checks' period, or on the port without any silence. It is seen by the
// next check or read, or by the identity read a write of the user's begins
// with before the next check, its motor counts as one nothing was seen of,
// the user's edits stay with the controller they were made for, and a port
// listed above the chosen one going away changes nothing. Everything runs
// through the main window against simulated controllers.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>

#include "askedonclose.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "statuslabel.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// Maximum Speed: 32 km/h (raw 8192); the user types 41 km/h.
constexpr int SPEED = 229;
// Reverse/Walk Speed: 6 km/h (raw 1536); the user types 5 (raw 1280).
constexpr int WALK_SPEED = 230;
constexpr int WALK_READ = 1536;
constexpr int WALK_EDIT = 1280;
constexpr int SERIAL_NUMBER = 238;
constexpr int OTHER_SERIAL_NUMBER = 5151;
constexpr int MOTOR_SPEED = 263;
constexpr int DISCOVERY = 481;
constexpr int COMMIT = 511;
// How long the controller is silent while it is swapped: shorter than the
// connection checks' period.
constexpr int SILENCE_MS = 500;

const QString SET_ASIDE = QStringLiteral("Unsaved Changes Set Aside");
const QString DISCARDED = QStringLiteral("Unsaved Changes Discarded");
const QString MOTOR_MAY_RUN = QStringLiteral("Motor May Be Running");
const QString NOT_WRITTEN = QStringLiteral("Not Written");

// The user's write started between an unseen swap and the next check.
// The level-3 access code register.
constexpr int ACCESS_CODE_ADDR = 509;

enum class UsersWrite { Save, DevScreenWrite, AccessLevelTick, SaveWithCloseBehind };

using kvtest::marked;
using kvtest::row;

} // namespace

Q_DECLARE_METATYPE(UsersWrite)

class TstControllerSwap : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void swapWithShortSilence_data();
    void swapWithShortSilence();
    void writeBeforeTheNextCheck_data();
    void writeBeforeTheNextCheck();
    void anotherControllersMotorCoasts_data();
    void anotherControllersMotorCoasts();
    void usersReadAfterUnseenSwap();
    void devScreenReadAfterSwap_data();
    void devScreenReadAfterSwap();
    void saveRefusedSaysWhatHappened_data();
    void saveRefusedSaysWhatHappened();
    void portListedAboveGoesAway_data();
    void portListedAboveGoesAway();

private:
    // Waits for the end of the next connection check that found the
    // controller: the next one is a whole period away.
    void waitForCheck(MainWindow& window);
    // After the next check, no check runs until the test starts the
    // returned connection monitor again, and the link is idle: only what
    // the user does next can see the controller on the port.
    QTimer* stopChecks(MainWindow& window);
    // The register shows raw, marked (and listed) or not.
    void verifyRow(MainWindow& window, int address, int raw, bool unsaved);
    // Nothing of the user's was written to the controller, and its own rules
    // saw no breach.
    void verifyNothingWritten(ksim::Simulator& sim);

    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstControllerSwap::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFirst"))));
}

void TstControllerSwap::cleanup()
{
    fx.reset();
}

void TstControllerSwap::waitForCheck(MainWindow& window)
{
    QSignalSpy checked(window.linkEngine(), &KestrovaineCom::controllerConnected);
    QVERIFY(checked.wait(LIMIT_MS));
}

QTimer* TstControllerSwap::stopChecks(MainWindow& window)
{
    waitForCheck(window);
    QTimer* monitor = kvtest::connectionMonitor(window);
    if (monitor)
        monitor->stop();
    return kvtest::waitIdle(window) ? monitor : nullptr;
}

void TstControllerSwap::verifyRow(MainWindow& window, int address, int raw, bool unsaved)
{
    QCOMPARE(window.device()->getParameter(address)->getRegisterValue(), raw);
    QCOMPARE(marked(row(window.form(), address)), unsaved);
    QCOMPARE(window.device()->getUnsavedValues().contains(address), unsaved);
}

void TstControllerSwap::verifyNothingWritten(ksim::Simulator& sim)
{
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, SPEED), 0);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, WALK_SPEED), 0);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, COMMIT), 0);
    QCOMPARE(QString::fromStdString(sim.command("invariants")), QStringLiteral("none"));
}

void TstControllerSwap::swapWithShortSilence_data()
{
    // When the silence begins, after the end of a connection check; each
    // falls at another moment of the checks' period (some silences cover a
    // check, most do not).
    QTest::addColumn<int>("offsetMs");
    for (int offset : { 0, 150, 300, 450, 600, 750 })
        QTest::newRow(QByteArray("silence ") + QByteArray::number(offset) + " ms after a check") << offset;
}

// Edit 230 on the controller identified. It is silent for half a second and
// answers again power-cycled as another controller (another serial number).
// The program sees it, reads it and sets the edit aside; Save then writes
// nothing to it.
void TstControllerSwap::swapWithShortSilence()
{
    QFETCH(int, offsetMs);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 5.0));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);

    waitForCheck(window);
    sim.clearLog();
    bool back = false;
    QTimer::singleShot(offsetMs, this, [&]() { sim.command("noreply on"); });
    QTimer::singleShot(offsetMs + SILENCE_MS, this, [&]() {
        sim.command("powercycle");
        sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
        sim.command("noreply off");
        back = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(back, LIMIT_MS);

    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(SET_ASIDE), LIMIT_MS);
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, WALK_SPEED, WALK_READ, false);
    QVERIFY(ui->saveParamsBasic->isEnabled());
    ui->saveParamsBasic->click();
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(boxes.titles, QStringList{ SET_ASIDE });
    verifyNothingWritten(sim);
    QCOMPARE(int(sim.reg(WALK_SPEED)), WALK_READ);
}

void TstControllerSwap::writeBeforeTheNextCheck_data()
{
    QTest::addColumn<UsersWrite>("write");
    QTest::newRow("Save") << UsersWrite::Save;
    QTest::newRow("Dev Screen's Write of one register") << UsersWrite::DevScreenWrite;
    QTest::newRow("access level ticked") << UsersWrite::AccessLevelTick;
    // Level 3 open before the swap; Save, and the box unticked at once: the
    // close queued behind the refused Save is a chain of its own, which the
    // refusal does not end under way (nor send again and again).
    QTest::newRow("Save with the access level's close behind it") << UsersWrite::SaveWithCloseBehind;
}

// Edit 230 on the controller identified. It is silent for a moment and
// answers again power-cycled as another controller (another serial number);
// the user's write starts before any connection check has heard it. The
// write reads the identity registers first: nothing of it, and no commit,
// reaches the other controller, "Not Written" is shown, and the edit is set
// aside for the controller it was made for once the other one is read.
void TstControllerSwap::writeBeforeTheNextCheck()
{
    QFETCH(UsersWrite, write);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    if (write == UsersWrite::DevScreenWrite) {
        ui->addressInput->setValue(WALK_SPEED);
        ui->valueDisplay->setValue(5.0);
    } else {
        QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 5.0));
    }
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    QVERIFY(!ui->AccessLevelBox->isChecked());
    if (write == UsersWrite::SaveWithCloseBehind) {
        ui->AccessLevelBox->setCheckState(Qt::Checked);
        QVERIFY(kvtest::waitIdle(window));
        QVERIFY(sim.reg(ACCESS_CODE_ADDR) != 0);
    }

    waitForCheck(window);
    sim.clearLog();
    QCOMPARE(sim.command("noreply on"), std::string("ok"));
    // The silence lasts a moment; a check that falls in it hears nothing.
    // The link is idle when it ends: nothing is under way that could hear
    // the other controller before the user's write starts.
    QElapsedTimer silence;
    silence.start();
    QTRY_VERIFY_WITH_TIMEOUT(silence.elapsed() >= SILENCE_MS / 2 && link->getMode() == KestrovaineCom::ModeIdle,
                             LIMIT_MS);
    QCOMPARE(sim.command("powercycle"), std::string("ok"));
    sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QVERIFY(window.device()->isIdentified());
    QSignalSpy readAlls(link, &KestrovaineCom::readAllComplete);
    switch (write) {
    case UsersWrite::Save:
        ui->saveParamsBasic->click();
        break;
    case UsersWrite::DevScreenWrite:
        ui->write->click();
        break;
    case UsersWrite::AccessLevelTick:
        ui->AccessLevelBox->setCheckState(Qt::Checked);
        break;
    case UsersWrite::SaveWithCloseBehind:
        ui->saveParamsBasic->click();
        ui->AccessLevelBox->setCheckState(Qt::Unchecked);
        break;
    }

    QTRY_VERIFY_WITH_TIMEOUT(!boxes.titles.isEmpty(), LIMIT_MS);
    QCOMPARE(boxes.titles.first(), NOT_WRITTEN);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(SET_ASIDE), LIMIT_MS);
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, WALK_SPEED, WALK_READ, false);
    QCOMPARE(boxes.titles, (QStringList{ NOT_WRITTEN, SET_ASIDE }));
    verifyNothingWritten(sim);
    // The read-all's close of the access level is the only write it got,
    // once for each read-all; nothing counted the controller lost after it.
    QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
    waitForCheck(window);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(lost.size(), 0);
    QVERIFY(window.controllerCountsConnected());
    const int usersClose = write == UsersWrite::SaveWithCloseBehind ? 1 : 0;
    QCOMPARE(kvtest::answeredWrites(sim), QStringList(readAlls.size() + usersClose, QStringLiteral("509=0")));
    QCOMPARE(int(sim.reg(WALK_SPEED)), WALK_READ);
    // The edit waits for its controller: closing now would lose it.
    QCOMPARE(kvtest::closeQuestionCount(window), 1);
}

void TstControllerSwap::anotherControllersMotorCoasts_data()
{
    // How the other controller comes: on the port with no silence, read by
    // the user's Read; or after a silence shorter than the checks' period.
    QTest::addColumn<bool>("silence");
    QTest::newRow("no silence, the user's Read") << false;
    QTest::newRow("half a second of silence") << true;
}

// The other controller (another serial number) ran a motor discovery the
// program never saw, and its motor still turns after it (263 = 1500). Once
// the program has read it, the user's edit of 229 and Save are refused:
// its motor is one nothing was seen standing of.
void TstControllerSwap::anotherControllersMotorCoasts()
{
    QFETCH(bool, silence);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    QSignalSpy another(window.device(), &Kestrovaine::anotherControllerIdentified);

    waitForCheck(window);
    if (silence) {
        QCOMPARE(sim.command("noreply on"), std::string("ok"));
        QCOMPARE(sim.command("powercycle"), std::string("ok"));
        sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    }
    // The discovery runs: the controller sees the next request while 481 is
    // not 0.
    sim.setReg(MOTOR_SPEED, 1500);
    sim.setReg(DISCOVERY, 2);
    sim.clearLog();
    if (silence) {
        bool back = false;
        QTimer::singleShot(SILENCE_MS, this, [&]() {
            sim.command("noreply off");
            back = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(back, LIMIT_MS);
    } else {
        waitForCheck(window);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!sim.log().empty(), LIMIT_MS);
    // It ends with the motor turning.
    sim.setReg(DISCOVERY, 0);
    if (!silence) {
        sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
        QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
        ui->readAll->click();
        QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
    }
    QTRY_COMPARE_WITH_TIMEOUT(another.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitForIdentified(window));
    QCOMPARE(int(sim.reg(MOTOR_SPEED)), 1500);

    sim.clearLog();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ MOTOR_MAY_RUN }, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    verifyNothingWritten(sim);
    QVERIFY(window.device()->getUnsavedValues().contains(SPEED));
}

// The first controller's edit of 230; another controller takes its place
// with no silence, and the user presses Read. The read shows the other
// controller's values; the edit is set aside for the first controller (a box
// says so) and comes back, still unsaved, when the first one is back.
void TstControllerSwap::usersReadAfterUnseenSwap()
{
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    const uint16_t firstSerial = sim.reg(SERIAL_NUMBER);
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 5.0));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);

    waitForCheck(window);
    sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    ui->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ SET_ASIDE }, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("1 unsaved change was set aside")),
             qPrintable(boxes.texts.first()));
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, WALK_SPEED, WALK_READ, false);
    // Closing now would lose the edit set aside for the first controller.
    QCOMPARE(kvtest::closeQuestionCount(window), 1);
    boxes.titles.clear();

    // The first controller is back on the port: its edit is back.
    QSignalSpy another(window.device(), &Kestrovaine::anotherControllerIdentified);
    sim.setRegAndFlash(SERIAL_NUMBER, firstSerial);
    QTRY_COMPARE_WITH_TIMEOUT(another.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    QCOMPARE(boxes.titles, QStringList());

    sim.clearLog();
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(int(sim.flashReg(WALK_SPEED)), WALK_EDIT);
    QCOMPARE(QString::fromStdString(sim.command("invariants")), QStringLiteral("none"));
}

void TstControllerSwap::devScreenReadAfterSwap_data()
{
    // The identity register read on the Dev Screen, the other controller's
    // word in it, and the box that tells what became of the user's edit.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("otherWord");
    QTest::addColumn<QString>("box");
    QTest::newRow("237, another hardware id") << 237 << 0x0102 << SET_ASIDE;
    QTest::newRow("238, another serial number") << SERIAL_NUMBER << 4400 << SET_ASIDE;
    QTest::newRow("256, another firmware revision") << 256 << 5931 << DISCARDED;
}

// Maximum Speed edited on the controller identified. Right after a
// connection check another controller takes the port with no silence, and
// the user reads one of its identity registers on the Dev Screen before the
// next check: the read disagrees with the controller identified, so the
// connection ends there and the other controller is read whole. The edit is
// set aside for its controller (or discarded: the firmware changed), the
// word read is no unsaved change of the user's, and Save writes nothing: not
// the edit, not the identity word read, no commit.
void TstControllerSwap::devScreenReadAfterSwap()
{
    QFETCH(int, address);
    QFETCH(int, otherWord);
    QFETCH(QString, box);
    MainWindow window;
    kvtest::BoxAnswerer shown;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    const int speedRead = window.device()->getParameter(SPEED)->getRegisterValue();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 30.0));
    QVERIFY(window.device()->getUnsavedValues().contains(SPEED));
    ui->addressInput->setValue(address);

    // No check runs until the read has been judged: the read alone sees the
    // other controller.
    QTimer* monitor = stopChecks(window);
    QVERIFY(monitor);
    sim.clearLog();
    QCOMPARE(sim.command("set " + std::to_string(address) + " " + std::to_string(otherWord)), std::string("ok"));
    QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
    QSignalSpy another(window.device(), &Kestrovaine::anotherControllerIdentified);
    ui->read->click();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, LIMIT_MS);
    QVERIFY(!window.device()->isIdentified());
    monitor->start();

    QTRY_COMPARE_WITH_TIMEOUT(another.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(shown.titles, QStringList{ box }, LIMIT_MS);
    QCOMPARE(window.device()->getParameter(address)->getRegisterValue(), otherWord);
    QVERIFY(!window.device()->getUnsavedValues().contains(address));
    verifyRow(window, SPEED, speedRead, false);

    ui->saveParamsBasic->click();
    QVERIFY(kvtest::waitIdle(window));
    verifyNothingWritten(sim);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, address), 0);
    QCOMPARE(int(sim.reg(address)), otherWord);
}

void TstControllerSwap::saveRefusedSaysWhatHappened_data()
{
    // The controller's profile; the register the swap changes and its word;
    // whether the write of 229 goes out unanswered first; what the refusal's
    // box and status line say, and the box that follows the read-all.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("otherWord");
    QTest::addColumn<bool>("writeUnanswered");
    QTest::addColumn<QString>("boxStart");
    QTest::addColumn<QString>("statusPart");
    QTest::addColumn<QString>("then");
    QTest::newRow("a write unanswered, then another controller")
        << QStringLiteral("default.txt") << SERIAL_NUMBER << 4400 << true
        << QStringLiteral("Not everything was written: a write went out before and its answer never came, so the "
                          "controller it reached may hold it")
        << QStringLiteral("a write before it went out unanswered") << SET_ASIDE;
    QTest::newRow("V6, the same serial number, other firmware")
        << QStringLiteral("model_kestrovaine_v6_l10_6023.txt") << 256 << 6019 << false
        << QStringLiteral("Nothing was written: the controller's firmware has changed since the program read it")
        << QStringLiteral("the controller's firmware has changed") << DISCARDED;
}

// Maximum Speed edited; another controller takes the port with no silence
// and no check runs before Save (or the controller identified answers with
// other firmware). Save's identity read (or the one before its write is sent
// again) sees it: the refusal's box and status line say what happened, and
// agree with the box that follows the read-all.
void TstControllerSwap::saveRefusedSaysWhatHappened()
{
    QFETCH(QString, profile);
    QFETCH(int, address);
    QFETCH(int, otherWord);
    QFETCH(bool, writeUnanswered);
    QFETCH(QString, boxStart);
    QFETCH(QString, statusPart);
    QFETCH(QString, then);
    fx.reset();
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyRefused")), kvtest::profilePath(profile)));
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    const double speed = window.device()->getParameter(SPEED)->getValue();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, speed > 30.0 ? 30.0 : 31.0));
    QVERIFY(window.device()->getUnsavedValues().contains(SPEED));

    QTimer* monitor = stopChecks(window);
    QVERIFY(monitor);
    const std::string swap = "set " + std::to_string(address) + " " + std::to_string(otherWord);
    QObject context;
    if (writeUnanswered) {
        // Save's identity read has been answered: its write of 229 goes
        // unanswered, and another controller is on the port when the
        // identity registers are read again before it is sent again.
        bool swapped = false;
        connect(link, &KestrovaineCom::replyProcessed, &context, [&]() {
            if (std::exchange(swapped, true))
                return;
            sim.command("silent 1");
            sim.command(swap);
        });
    } else {
        QCOMPARE(sim.command(swap), std::string("ok"));
    }
    QStringList statusTexts;
    connect(window.statusLine(), &StatusLabel::textSet, &context, [&]() { statusTexts << window.statusLine()->text(); });
    sim.clearLog();
    ui->saveParamsBasic->click();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.titles.isEmpty(), LIMIT_MS);
    QCOMPARE(boxes.titles.first(), NOT_WRITTEN);
    QVERIFY2(boxes.texts.first().startsWith(boxStart), qPrintable(boxes.texts.first()));
    QVERIFY2(!statusTexts.filter(statusPart).isEmpty(), qPrintable(statusTexts.join(QStringLiteral(" | "))));
    monitor->start();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 2, LIMIT_MS);
    QCOMPARE(boxes.titles.last(), then);
    if (then == DISCARDED)
        QVERIFY2(boxes.texts.last().contains(QStringLiteral("firmware has changed")), qPrintable(boxes.texts.last()));
    QVERIFY(kvtest::waitForIdentified(window));
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, SPEED), writeUnanswered ? 1 : 0);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, COMMIT), 0);
}

void TstControllerSwap::portListedAboveGoesAway_data()
{
    // The controller on the chosen port was identified, or cannot be read
    // yet (it refuses its read-all's first block).
    QTest::addColumn<bool>("identified");
    QTest::newRow("identified controller") << true;
    QTest::newRow("controller not read yet") << false;
}

// Two ports are listed; the user chose the lower one and edited 230. The
// port listed above goes away: the chosen port stays, and so do the
// controller's identification and the edit, with no box. Save then writes
// the edit to the chosen port's controller.
void TstControllerSwap::portListedAboveGoesAway()
{
    QFETCH(bool, identified);
    ksim::Simulator other;
    const QString otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
    QVERIFY(kvtest::startSimulator(other, otherPort));
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());

    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QComboBox* box = window.portSelector();
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(fx->port) > 0 && box->findText(otherPort) > 0, LIMIT_MS);
    const bool firstBelow = box->findText(fx->port) > box->findText(otherPort);
    ksim::Simulator& chosen = firstBelow ? fx->sim : other;
    ksim::Simulator& above = firstBelow ? other : fx->sim;
    const QString chosenPort = firstBelow ? fx->port : otherPort;
    const QString abovePort = firstBelow ? otherPort : fx->port;
    QVERIFY(kvtest::connectWindow(window, chosenPort, kvtest::Ready::ValuesValid));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QVERIFY(kvtest::waitForIdentified(window));
    if (!identified) {
        // Found again after a loss, it refuses its read-all's first block.
        QCOMPARE(chosen.command("noreply on"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        QCOMPARE(chosen.command("exception 2 10"), std::string("ok"));
        QCOMPARE(chosen.command("noreply off"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
        QVERIFY(kvtest::waitIdle(window));
        QVERIFY(!device->isIdentified());
    }
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 5.0));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    if (QTest::currentTestFailed())
        return;
    boxes.titles.clear();
    boxes.texts.clear();

    QSignalSpy readAlls(window.linkEngine(), &KestrovaineCom::readAllStarted);
    qputenv("KESTROVAINE_EXTRA_PORTS", chosenPort.toLocal8Bit());
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(abovePort) < 0, LIMIT_MS);
    QCOMPARE(box->currentText(), chosenPort);
    QCOMPARE(window.linkEngine()->getPortName(), chosenPort);
    QVERIFY(window.controllerCountsConnected());
    QCOMPARE(device->isIdentified(), identified);
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    // Two checks later: nothing of a port change.
    waitForCheck(window);
    waitForCheck(window);
    if (identified)
        QCOMPARE(readAlls.size(), 0);
    QCOMPARE(device->isIdentified(), identified);
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    QCOMPARE(boxes.titles, QStringList());

    if (!identified) {
        QCOMPARE(chosen.command("exception 0"), std::string("ok"));
        QVERIFY(kvtest::waitForIdentified(window));
        verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    }
    chosen.clearLog();
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(int(chosen.flashReg(WALK_SPEED)), WALK_EDIT);
    QCOMPARE(kvtest::answeredWrites(above), QStringList());
    QCOMPARE(QString::fromStdString(chosen.command("invariants")), QStringLiteral("none"));
    QCOMPARE(boxes.titles, QStringList());
}

QTEST_MAIN(TstControllerSwap)
#include "tst_controllerswap.moc"
