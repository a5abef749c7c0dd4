// Access level 3, factory mode and the firmware-dependent widgets, against
// the simulated controller through the real link: the frames written to
// register 509 come out of the simulator's request log.

#include "accessrig.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>

#include "accesslevel.h"
#include "boundrows.h"
#include "firmwarecheck.h"
#include "parameter.h"
#include "temperaturetab.h"
#include "ui_mainwindow.h"

using rig::Rig;
using rig::WriteFrame;

namespace {

const QString RED = QStringLiteral("QLabel {color: red;}");
const QString BLACK = QStringLiteral("QLabel {color: black;}");

// The value boxes of the two level-3 rows (registers 47 and 48).
QList<QDoubleSpinBox*> level3Boxes(MainWindow& window)
{
    QList<QDoubleSpinBox*> boxes;
    for (int address : { 47, 48 }) {
        QWidget* row = window.advancedRows().value({ address, -1 });
        boxes << (row ? row->findChild<QDoubleSpinBox*>() : nullptr);
    }
    return boxes;
}

bool level3Editable(MainWindow& window)
{
    const QList<QDoubleSpinBox*> boxes = level3Boxes(window);
    return boxes[0]->isEnabled() && boxes[1]->isEnabled();
}

bool level3Locked(MainWindow& window)
{
    const QList<QDoubleSpinBox*> boxes = level3Boxes(window);
    return !boxes[0]->isEnabled() && !boxes[1]->isEnabled();
}

// Values written to register 509, in order.
QList<int> accessWrites(const ksim::Simulator& sim)
{
    QList<int> values;
    for (const WriteFrame& f : rig::framesTo(rig::writeFrames(sim), AccessLevel::ACCESS_CODE_ADDR))
        values << f.words.value(0, -1);
    return values;
}

} // namespace

class TstAccessLevel : public QObject
{
    Q_OBJECT

private slots:
    void levelThreeRowsFound();
    void boxWritesRegister509_data();
    void boxWritesRegister509();
    void protectedWriteNeedsTheCode_data();
    void protectedWriteNeedsTheCode();
    void gateClosesAfterReadAllAndSave_data();
    void gateClosesAfterReadAllAndSave();
    void programsCloseRefusedOpensNoBox_data();
    void programsCloseRefusedOpensNoBox();
    void closeAheadOfSaveHoldsLevel3Edits();
    void readOf509FollowsTheController_data();
    void readOf509FollowsTheController();
    void revisionWidgets_data();
    void revisionWidgets();
    void factoryModePassword_data();
    void factoryModePassword();
    void factoryModeTemperatureTab();
    void accessCodeSetting_data();
    void accessCodeSetting();
    void secretsNeverShownLoggedOrWritten();
};

// Both level-3 rows are bound, marked, and locked at start.
void TstAccessLevel::levelThreeRowsFound()
{
    Rig r;
    MainWindow& window = r.makeWindow();
    for (QDoubleSpinBox* box : level3Boxes(window))
        QVERIFY(box);
    QVERIFY(level3Locked(window));
    QVERIFY(!window.accessLevel()->isFactoryMode());
}

// The box writes the code or 0 to register 509 (one write each), colours the
// status label and unlocks or locks the level-3 rows.
void TstAccessLevel::boxWritesRegister509_data()
{
    QTest::addColumn<QList<int>>("states");  // check states the box is given, in order
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("editable");

    QTest::newRow("checked") << QList<int>{ Qt::Checked } << QList<int>{ rig::DEFAULT_CODE } << RED << true;
    // The tick's write reads the identity registers first: by the time it
    // goes, the box is unticked and register 509 holds 0, which it carries.
    // The code never reaches the controller.
    QTest::newRow("checked, then unchecked") << QList<int>{ Qt::Checked, Qt::Unchecked }
                                             << QList<int>{ 0, 0 } << BLACK << false;
    // The style the read-all's gate closing gave the label stays.
    QTest::newRow("partially checked does nothing")
        << QList<int>{ Qt::PartiallyChecked } << QList<int>{} << BLACK << false;
}

void TstAccessLevel::boxWritesRegister509()
{
    QFETCH(QList<int>, states);
    QFETCH(QList<int>, written);
    QFETCH(QString, style);
    QFETCH(bool, editable);

    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    MainWindow& window = r.makeWindow();
    r.connectTo();
    QCheckBox* box = window.form()->AccessLevelBox;
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    sim.clearLog();

    for (int state : states)
        box->setCheckState(Qt::CheckState(state));
    r.waitIdle();

    QCOMPARE(accessWrites(sim), rig::asCompared(written));
    QCOMPARE(window.statusLine()->styleSheet(), style);
    QCOMPARE(level3Editable(window), editable);
    QCOMPARE(level3Locked(window), !editable);
    QCOMPARE(int(sim.reg(509)), written.isEmpty() ? 0 : written.last());
}

// A controller that guards its protected registers takes a write of
// register 47 only after the box has sent the code: while the box is
// unticked, Save leaves the edit unsaved and says so, and sends nothing the
// controller would refuse.
void TstAccessLevel::protectedWriteNeedsTheCode_data()
{
    // The profile over the default one, and where the box says the level is
    // opened: the Advanced Setup tab's box, or (newest firmware, no box) the
    // Dev Screen.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("openedFrom");
    QTest::newRow("access box") << QString() << QStringLiteral("on the Advanced Setup tab");
    QTest::newRow("newest firmware, no access box")
        << QStringLiteral("model_kestrovaine_v6_l10_6023.txt") << QStringLiteral("on the Dev Screen");
}

void TstAccessLevel::protectedWriteNeedsTheCode()
{
    QFETCH(QString, profile);
    QFETCH(QString, openedFrom);
    Rig r;
    ksim::Simulator& sim = r.addSimulator(profile.isEmpty() ? QStringList() : QStringList{profile});
    sim.setAccessCode(rig::DEFAULT_CODE);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    r.connectTo();
    answerer.seen.clear();
    Parameter* window47 = window.device()->getParameter(47);
    const int before = sim.reg(47);

    // Locked: Save leaves register 47 for later, with one box.
    sim.clearLog();
    window47->setRegisterValue(before + 41);
    window.form()->saveParamsAdvanced->click();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.count(QStringLiteral("Level 3 Parameters Not Written")) == 1, 10000);
    r.waitIdle();
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(answerer.seen.first().text.contains(window47->getName()));
    QVERIFY2(answerer.seen.first().text.contains(openedFrom), qPrintable(answerer.seen.first().text));
    QCOMPARE(rig::framesTo(rig::writeFrames(sim), 47).size(), 0);
    QCOMPARE(int(sim.reg(47)), before);
    QVERIFY(window.device()->getUnsavedValues().contains(47));
    if (!profile.isEmpty())
        return;

    // Open: the code goes first, then the write is taken.
    sim.clearLog();
    window.form()->AccessLevelBox->setCheckState(Qt::Checked);
    window47->setRegisterValue(before + 41);
    window.form()->saveParamsAdvanced->click();
    r.waitIdle();
    QCOMPARE(int(sim.reg(47)), before + 41);
    const QStringList frames = rig::describe(rig::writeFrames(sim));
    QVERIFY2(frames.indexOf(QStringLiteral("509:%1").arg(rig::DEFAULT_CODE)) >= 0, qPrintable(frames.join(' ')));
    QVERIFY2(frames.indexOf(QStringLiteral("509:%1").arg(rig::DEFAULT_CODE))
                 < frames.indexOf(QStringLiteral("47:%1").arg(before + 41)),
             qPrintable(frames.join(' ')));
    // The commit that follows closes the gate again.
    QCOMPARE(int(sim.reg(509)), 0);
    QVERIFY(!window.form()->AccessLevelBox->isChecked());
}

// Every read-all and every confirmed flash save closes the gate: one write
// of 0, or two when the box was checked (its own uncheck writes as well).
void TstAccessLevel::gateClosesAfterReadAllAndSave_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("save");  // else a read-all
    QTest::addColumn<QList<int>>("written");

    const int code = rig::DEFAULT_CODE;
    QTest::newRow("read-all, box unchecked") << false << false << QList<int>{ 0 };
    QTest::newRow("read-all, box checked") << true << false << QList<int>{ code, 0, 0 };
    QTest::newRow("flash save, box checked") << true << true << QList<int>{ code, 0, 0 };
    QTest::newRow("flash save, box unchecked") << false << true << QList<int>{ 0 };
}

void TstAccessLevel::gateClosesAfterReadAllAndSave()
{
    QFETCH(bool, checked);
    QFETCH(bool, save);
    QFETCH(QList<int>, written);

    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    MainWindow& window = r.makeWindow();
    r.connectTo();
    Ui::MainWindow* ui = window.form();
    sim.clearLog();

    if (checked) {
        ui->AccessLevelBox->setCheckState(Qt::Checked);
        r.waitIdle();
        QVERIFY(level3Editable(window));
    }
    if (save) {
        QSignalSpy saved(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
        window.device()->getParameter(73)->setRegisterValue(1234);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
    } else {
        QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
        ui->readAll->click();
        QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 20000);
    }
    r.waitIdle();

    QCOMPARE(accessWrites(sim), rig::asCompared(written));
    QVERIFY(!ui->AccessLevelBox->isChecked());
    QVERIFY(level3Locked(window));
    QCOMPARE(window.statusLine()->styleSheet(), BLACK);
    QCOMPARE(int(sim.reg(509)), 0);
}

// The close of the access level that follows a read-all is the program's:
// a controller that refuses it (exception 2 for writes of 509) gets no box
// for it, after the user's Read All or after a reconnection's read-all.
void TstAccessLevel::programsCloseRefusedOpensNoBox_data()
{
    QTest::addColumn<bool>("reconnection");  // else the user's Read All
    QTest::newRow("Read All") << false;
    QTest::newRow("reconnection") << true;
}

void TstAccessLevel::programsCloseRefusedOpensNoBox()
{
    QFETCH(bool, reconnection);
    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    r.connectTo();
    answerer.seen.clear();
    QCOMPARE(sim.command("exception 2 509 writes"), std::string("ok"));
    sim.clearLog();
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    if (reconnection) {
        QCOMPARE(sim.command("noreply on"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 20000);
        answerer.seen.clear();
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
    } else {
        window.form()->readAll->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);
    // The close went out and the controller refused it; the link has
    // handled the refusal once it is idle again.
    const auto refusedClose = [&sim]() {
        const QList<WriteFrame> closes = rig::framesTo(rig::writeFrames(sim), AccessLevel::ACCESS_CODE_ADDR);
        return std::any_of(closes.cbegin(), closes.cend(),
                           [](const WriteFrame& f) { return f.words == QList<int>{ 0 } && !f.taken; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(refusedClose(), 20000);
    r.waitIdle();
    QStringList titles;
    for (const rig::SeenBox& box : answerer.seen)
        titles << box.title;
    QCOMPARE(titles, QStringList());
    QVERIFY(window.controllerCountsConnected());
}

// The box unticked and Save pressed while that close is still on its way:
// the level is closed for Save's writes, so the level-3 edit is held with
// its notice, never sent to be refused.
void TstAccessLevel::closeAheadOfSaveHoldsLevel3Edits()
{
    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    sim.setAccessCode(rig::DEFAULT_CODE);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;
    r.connectTo();
    Ui::MainWindow* ui = window.form();
    ui->AccessLevelBox->setCheckState(Qt::Checked);
    r.waitIdle();
    QCOMPARE(int(sim.reg(509)), rig::DEFAULT_CODE);
    QVERIFY(level3Editable(window));
    answerer.seen.clear();
    Parameter* window47 = window.device()->getParameter(47);
    const int before = sim.reg(47);
    QVERIFY(kvtest::commitSpinValue(ui, 47, window47->asValue(before + 41)));
    QCOMPARE(window47->getRegisterValue(), before + 41);

    sim.clearLog();
    ui->AccessLevelBox->setCheckState(Qt::Unchecked);
    QVERIFY(!window.linkEngine()->getWriteQueue().isEmpty()
            || window.linkEngine()->getMode() == KestrovaineCom::ModeWrite);
    ui->saveParamsAdvanced->click();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.count(QStringLiteral("Level 3 Parameters Not Written")) == 1, 10000);
    r.waitIdle();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(rig::framesTo(rig::writeFrames(sim), 47).size(), 0);
    QCOMPARE(int(sim.reg(47)), before);
    QCOMPARE(int(sim.reg(509)), 0);
    QVERIFY(window.device()->getUnsavedValues().contains(47));
}

// A read of register 509 that brings the code checks the box (which then
// writes the code itself); any other value but 0 changes nothing.
void TstAccessLevel::readOf509FollowsTheController_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QList<int>>("written");

    // The box follows what the controller holds: nothing to write back.
    QTest::newRow("the code") << rig::DEFAULT_CODE << true << QList<int>{};
    QTest::newRow("another value") << 1234 << false << QList<int>{};
    QTest::newRow("0") << 0 << false << QList<int>{};
}

void TstAccessLevel::readOf509FollowsTheController()
{
    QFETCH(int, held);
    QFETCH(bool, checked);
    QFETCH(QList<int>, written);

    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    MainWindow& window = r.makeWindow();
    r.connectTo();
    Ui::MainWindow* ui = window.form();
    const QString styleBefore = window.statusLine()->styleSheet();
    sim.setReg(509, uint16_t(held));
    sim.clearLog();

    ui->addressInput->setValue(509);
    // The read's own end: a connection check's reply may come first.
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::comSuccess);
    ui->read->click();
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
    r.waitIdle();

    QCOMPARE(ui->AccessLevelBox->isChecked(), checked);
    QCOMPARE(level3Editable(window), checked);
    QCOMPARE(window.statusLine()->styleSheet(), checked ? RED : styleBefore);
    QCOMPARE(accessWrites(sim), rig::asCompared(written));
}

// The widgets that follow the firmware revision, after a read-all.
void TstAccessLevel::revisionWidgets_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("accessFrame");   // shown and enabled
    QTest::addColumn<bool>("engineBrake");   // shown and enabled
    QTest::addColumn<bool>("plugBraking");   // enabled
    QTest::addColumn<bool>("lowThrottle");   // shown

    QTest::newRow("5857") << 5857 << true << false << false << false;
    QTest::newRow("5921") << 5921 << true << false << true << false;
    QTest::newRow("6000") << 6000 << false << true << true << false;
    QTest::newRow("6001") << 6001 << false << true << true << true;
}

void TstAccessLevel::revisionWidgets()
{
    QFETCH(int, revision);
    QFETCH(bool, accessFrame);
    QFETCH(bool, engineBrake);
    QFETCH(bool, plugBraking);
    QFETCH(bool, lowThrottle);

    Rig r;
    ksim::Simulator& sim = r.addSimulator();
    sim.setReg(256, uint16_t(revision));
    sim.setReg(1881, 0x0B00);
    MainWindow& window = r.makeWindow();
    rig::ModalAnswerer answerer;  // revision 6000 is reported as unsupported
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    r.startMonitor();
    r.pick();
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);

    Ui::MainWindow* ui = window.form();
    QFrame* access = ui->advancedParameters->findChild<QFrame*>(QStringLiteral("AccessLevel3Frame"));
    QFrame* engine = ui->advancedParameters->findChild<QFrame*>(QStringLiteral("EngineBrakingFrame"));
    QWidget* plug = ui->displayParameters->findChild<QWidget*>(QStringLiteral("enablePlugBraking"));
    QWidget* throttle = ui->advancedParameters->findChild<QWidget*>(QStringLiteral("ignore_low_throttle_fault"));
    QVERIFY(access && engine && plug && throttle);
    QCOMPARE(!access->isHidden(), accessFrame);
    QCOMPARE(access->isEnabled(), accessFrame);
    QCOMPARE(!engine->isHidden(), engineBrake);
    QCOMPARE(engine->isEnabled(), engineBrake);
    QCOMPARE(plug->isEnabled(), plugBraking);
    QCOMPARE(!throttle->isHidden(), lowThrottle);
}

// The password prompt through its seam: only the right password turns
// factory mode on; triggering the action while it is on turns it off
// without asking.
void TstAccessLevel::factoryModePassword_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("on");

    QTest::newRow("built-in password") << QString() << QStringLiteral("quartzbog") << true;
    QTest::newRow("wrong password") << QString() << QStringLiteral("quartzbo") << false;
    QTest::newRow("other case") << QString() << QStringLiteral("QUARTZBOG") << false;
    QTest::newRow("cancelled") << QString() << QString() << false;
    QTest::newRow("password from the settings")
        << QStringLiteral("factoryPassword=fen-lantern-7") << QStringLiteral("fen-lantern-7") << true;
    QTest::newRow("built-in one no longer opens")
        << QStringLiteral("factoryPassword=fen-lantern-7") << QStringLiteral("quartzbog") << false;
    QTest::newRow("empty setting keeps the built-in one")
        << QStringLiteral("factoryPassword=") << QStringLiteral("quartzbog") << true;
}

void TstAccessLevel::factoryModePassword()
{
    QFETCH(QString, settings);
    QFETCH(QString, entered);
    QFETCH(bool, on);

    Rig r(settings);
    MainWindow& window = r.makeWindow();
    QAction* action = window.form()->factory_Mode;
    int asked = 0;
    window.accessLevel()->setPasswordPrompt([&](QWidget* parent) {
        ++asked;
        if (parent != &window)
            qWarning("prompt without the main window as parent");
        return entered;
    });

    action->trigger();
    QCOMPARE(asked, 1);
    QCOMPARE(action->isChecked(), on);
    QCOMPARE(window.accessLevel()->isFactoryMode(), on);

    // Again: on turns off without asking; off asks again (and stays off).
    action->trigger();
    QCOMPARE(asked, on ? 1 : 2);
    QVERIFY(!action->isChecked());
}

// Factory mode brings the Temperature tab back and keeps it through a
// read-all; leaving it takes the tab away again when the connected controller
// does not need it, but not while no controller counts as connected.
void TstAccessLevel::factoryModeTemperatureTab()
{
    Rig r;
    r.addSimulator({ QStringLiteral("model_mirovander.txt") });
    MainWindow& window = r.makeWindow();
    r.connectTo();
    QVERIFY(!window.device()->needsTemperatureTab());
    QTabWidget* tabs = window.form()->tabWidget;
    QWidget* page = window.temperature()->page();
    window.accessLevel()->setPasswordPrompt([](QWidget*) { return QStringLiteral("quartzbog"); });
    // The read-all took the tab away: this controller has no temperature sensing.
    QCOMPARE(tabs->indexOf(page), -1);
    const int pages = tabs->count();
    const auto checkIndices = [&](int pas) {
        QCOMPARE(window.tabIndices().pas, pas);
        QCOMPARE(window.tabIndices().dashboard, pas + 1);
        QCOMPARE(window.tabIndices().devScreen, pas + 2);
        QCOMPARE(tabs->widget(window.tabIndices().devScreen), window.form()->devScreen);
    };
    checkIndices(2);

    // On: the tab is inserted at its place with its title.
    window.form()->factory_Mode->trigger();
    QVERIFY(window.accessLevel()->isFactoryMode());
    QCOMPARE(tabs->indexOf(page), 2);
    QCOMPARE(tabs->tabText(2), QStringLiteral("Temperature"));
    QCOMPARE(tabs->count(), pages + 1);
    checkIndices(3);

    // A read-all in factory mode keeps it.
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.form()->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 20000);
    r.waitIdle();
    QCOMPARE(tabs->indexOf(page), 2);
    checkIndices(3);

    // Off while connected to a controller without temperature sensing.
    window.form()->factory_Mode->trigger();
    QVERIFY(!window.accessLevel()->isFactoryMode());
    QCOMPARE(tabs->indexOf(page), -1);
    QCOMPARE(tabs->count(), pages);
    checkIndices(2);

    // Off while no controller counts as connected: the tab stays.
    window.form()->factory_Mode->trigger();
    QCOMPARE(tabs->indexOf(page), 2);
    r.sim().stop();
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 10000);
    window.form()->factory_Mode->trigger();
    QVERIFY(!window.accessLevel()->isFactoryMode());
    QCOMPARE(tabs->indexOf(page), 2);
    checkIndices(3);
}

// The access code comes from the settings when it is a number from 1 to
// 65535 (decimal or 0x hex); otherwise the placeholder applies.
void TstAccessLevel::accessCodeSetting_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("code");

    QTest::newRow("none") << QString() << rig::DEFAULT_CODE;
    QTest::newRow("decimal") << QStringLiteral("level3AccessCode=4321") << 4321;
    QTest::newRow("hex") << QStringLiteral("level3AccessCode=0xBEEF") << 0xBEEF;
    QTest::newRow("highest") << QStringLiteral("level3AccessCode=65535") << 65535;
    QTest::newRow("0 would close the gate") << QStringLiteral("level3AccessCode=0") << rig::DEFAULT_CODE;
    QTest::newRow("too high") << QStringLiteral("level3AccessCode=65536") << rig::DEFAULT_CODE;
    QTest::newRow("negative") << QStringLiteral("level3AccessCode=-7") << rig::DEFAULT_CODE;
    QTest::newRow("not a number") << QStringLiteral("level3AccessCode=letmein") << rig::DEFAULT_CODE;
}

void TstAccessLevel::accessCodeSetting()
{
    QFETCH(QString, settings);
    QFETCH(int, code);

    Rig r(settings);
    ksim::Simulator& sim = r.addSimulator();
    sim.setAccessCode(code);
    MainWindow& window = r.makeWindow();
    r.connectTo();
    sim.clearLog();
    window.form()->AccessLevelBox->setCheckState(Qt::Checked);
    r.waitIdle();
    QCOMPARE(accessWrites(sim), QList<int>{ code });

    // The controller takes a protected write after it.
    window.device()->getParameter(48)->setRegisterValue(77);
    window.linkEngine()->oneWrite(48, 1);
    r.waitIdle();
    QCOMPARE(int(sim.reg(48)), 77);
}

// The code and the password never reach the program's messages, its texts
// on screen or the settings file.
namespace {
QStringList capturedMessages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages << message;
}
} // namespace

void TstAccessLevel::secretsNeverShownLoggedOrWritten()
{
    const QString settings = QStringLiteral("level3AccessCode=31337\nfactoryPassword=moss-anvil");
    Rig r(settings);
    QFile file(r.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ksim::Simulator& sim = r.addSimulator();
    capturedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    {
        MainWindow& window = r.makeWindow();
        r.connectTo();
        Ui::MainWindow* ui = window.form();
        ui->hexCheckbox->click();  // the Dev Screen shows raw frames from here on
        ui->AccessLevelBox->setCheckState(Qt::Checked);
        r.waitIdle();
        QCOMPARE(int(sim.reg(509)), 31337);
        window.accessLevel()->setPasswordPrompt([](QWidget*) { return QStringLiteral("moss-anvil"); });
        ui->factory_Mode->trigger();
        QVERIFY(window.accessLevel()->isFactoryMode());
        // A read-all brings the code back in register 509's reply (the
        // controller still holds it) before the gate closes.
        sim.setReg(509, 31337);
        QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
        ui->readAll->click();
        QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 20000);
        r.waitIdle();

        const QString screen = ui->replyText->toPlainText() + window.statusLine()->text();
        QVERIFY(!screen.contains(QStringLiteral("31337")));
        QVERIFY(!screen.contains(QStringLiteral("7a 69"), Qt::CaseInsensitive));  // 31337 in hex
        QVERIFY(!screen.contains(QStringLiteral("moss-anvil")));
        r.window.reset();
    }
    qInstallMessageHandler(previous);
    for (const QString& message : capturedMessages) {
        QVERIFY2(!message.contains(QStringLiteral("31337")) && !message.contains(QStringLiteral("moss-anvil")),
                 qPrintable(message));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_MAIN(TstAccessLevel)
#include "tst_accesslevel.moc"
