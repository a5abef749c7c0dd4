// What a register shows where the user did not set it is worked out from
// the facts (the controller's word, the values the user set) whenever it is
// asked for: a word held at the limits another register sets, or moved by the
// voltage slider's 0.5 V gap, follows those limits through reads, silences,
// missed replies, power cycles and port switches, and shows the word again,
// unmarked, once it fits; nothing the user never set is kept, counted or
// written. A value the user sent that the controller ran but never committed
// is the user's again when the controller comes back running its flash.
// Everything runs through the main window against simulated controllers.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "askedonclose.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "wizardinwindow.h"
#include "xmltranslator.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 30000;
constexpr int RATED_VOLTAGE = 70;
constexpr int KV = 72;
constexpr int POWER = 73;
constexpr int POLE_PAIRS = 78;
constexpr int FAST_OVER_VOLTAGE = 147;
constexpr int SLOW_OVER_VOLTAGE = 149;
constexpr int BATTERY_CURRENT = 155;
constexpr int FREEWHEEL_CURRENT = 173;
constexpr int REGEN_START = 194;
constexpr int REGEN_END = 195;
constexpr int FEATURES = 212;
constexpr int SERIAL_NUMBER = 238;
constexpr int CURRENT_RATING = 0;
constexpr int PHASE_CURRENT = 71;
constexpr int REGEN_PHASE_CURRENT = 154;
constexpr int ACCESS_CODE = 509;
constexpr int DEFAULT_ACCESS_CODE = 19286;
constexpr int OTHER_SERIAL_NUMBER = 4243;
// The registers whose limits or scale follow 70, 73 and bit 6 of 212, with
// those three and the slider's other two.
const QList<int> WATCHED{ RATED_VOLTAGE, POWER, 141, 142, FAST_OVER_VOLTAGE, SLOW_OVER_VOLTAGE,
                          BATTERY_CURRENT, FREEWHEEL_CURRENT, REGEN_START, REGEN_END, FEATURES };
// At 84 V (scale 4096 / 84): 90 V, the voltages' maximum, is word 4388 and
// 89.5 V word 4364; at 48 V, 51.6 V is word 4403.
constexpr int WORD_90V_AT_84 = 4388;
constexpr int WORD_89V5_AT_84 = 4364;
constexpr int WORD_51V6_AT_48 = 4403;

using kvtest::marked;
using kvtest::row;

using Words = QList<std::pair<int, int> >;

// The address a change names: "70=84" sets register 70 to 84 (display
// value), "212.6=0" clears bit 6 of register 212.
int addressOf(const QString& change)
{
    return change.section(QLatin1Char('='), 0, 0).section(QLatin1Char('.'), 0, 0).toInt();
}

// The registers the user's change of these sets: the reference PAS power
// (122) follows the power limit (73) as the user's change.
QList<int> usersRegisters(QList<int> changed)
{
    constexpr int PAS_POWER = 122;
    if (changed.contains(POWER))
        changed.append(PAS_POWER);
    std::sort(changed.begin(), changed.end());
    return changed;
}

} // namespace

class TstHeldValues : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readBackLeavesNothingHeld_data();
    void readBackLeavesNothingHeld();
    void heldWordsComeBack_data();
    void heldWordsComeBack();
    void flashHoldingTheOtherScale();
    void parameterFileValuesAreTheUsers();
    void uncommittedValuesAreTheUsersAfterPowerCycle_data();
    void uncommittedValuesAreTheUsersAfterPowerCycle();
    void withheldLevel3EditHoldsWhatFollowsIt_data();
    void withheldLevel3EditHoldsWhatFollowsIt();
    void heldValuesCountedWhileSetAside_data();
    void heldValuesCountedWhileSetAside();

private:
    bool start(MainWindow& window);
    // The user's change, made through its row.
    void change(MainWindow& window, const QString& what);
    // The user reads the register on the Dev Screen; waits for its word.
    void devScreenRead(MainWindow& window, int address);
    // "none", "missed reply", "silence", "power cycle" or "port" (another
    // controller's port chosen and read, then this one's again).
    void event(MainWindow& window, const QString& what);
    void pickPort(MainWindow& window, const QString& port);
    void lose(MainWindow& window);
    // Every register of addresses shows the word the controller holds,
    // unmarked; nothing is unsaved.
    void verifyWordsShown(MainWindow& window, const QList<int>& addresses);
    // Save; the writes the controller answered.
    QStringList save(MainWindow& window);

    std::unique_ptr<kvtest::ControllerFixture> fx;
    ksim::Simulator other;
    QString otherPort;
};

void TstHeldValues::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyHeld"))));
    otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyHeldOther")));
    QVERIFY(kvtest::startSimulator(other, otherPort));
    other.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
}

void TstHeldValues::cleanup()
{
    other.stop();
    fx.reset();
}

bool TstHeldValues::start(MainWindow& window)
{
    return fx->connectWindow(window, kvtest::Ready::ValuesValid) && kvtest::waitForIdentified(window);
}

void TstHeldValues::change(MainWindow& window, const QString& what)
{
    Ui::MainWindow* ui = window.form();
    const QString target = what.section(QLatin1Char('='), 0, 0);
    const double value = what.section(QLatin1Char('='), 1, 1).toDouble();
    if (target.contains(QLatin1Char('.'))) {
        QWidget* container = row(ui, addressOf(what), target.section(QLatin1Char('.'), 1, 1).toInt());
        QVERIFY(container);
        QCheckBox* check = container->findChild<QCheckBox*>();
        QVERIFY(check);
        check->setChecked(value != 0);
        return;
    }
    if (addressOf(what) == RATED_VOLTAGE) {
        auto* tick = window.findChild<QCheckBox*>(QStringLiteral("ratedSystemVoltageCheckBox"));
        QVERIFY(tick);
        tick->setChecked(true);
    }
    QVERIFY2(kvtest::commitSpinValue(ui, addressOf(what), value), qPrintable(what));
}

void TstHeldValues::devScreenRead(MainWindow& window, int address)
{
    Ui::MainWindow* ui = window.form();
    ui->tabWidget->setCurrentWidget(ui->devScreen);
    ui->addressInput->setValue(address);
    QSignalSpy stored(window.device(), &Kestrovaine::usersReadStored);
    QTRY_VERIFY_WITH_TIMEOUT(ui->read->isEnabled(), LIMIT_MS);
    ui->read->click();
    QTRY_VERIFY_WITH_TIMEOUT(!stored.isEmpty(), LIMIT_MS);
    QCOMPARE(stored.first().first().toInt(), address);
    QVERIFY(kvtest::waitIdle(window));
    ui->tabWidget->setCurrentIndex(0);
}

void TstHeldValues::pickPort(MainWindow& window, const QString& port)
{
    QComboBox* box = window.portSelector();
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(port) >= 0, LIMIT_MS);
    box->setCurrentIndex(box->findText(port));
    QVERIFY(kvtest::waitForIdentified(window));
}

void TstHeldValues::lose(MainWindow& window)
{
    QCOMPARE(fx->sim.command("noreply on"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
}

void TstHeldValues::event(MainWindow& window, const QString& what)
{
    ksim::Simulator& sim = fx->sim;
    if (what == "none")
        return;
    if (what == "missed reply") {
        sim.clearLog();
        QCOMPARE(sim.command("silent 1"), std::string("ok"));
        const auto missed = [&sim]() {
            const std::vector<ksim::LogEntry> log = sim.log();
            return std::any_of(log.cbegin(), log.cend(), [](const ksim::LogEntry& e) { return !e.answered; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(missed(), LIMIT_MS);
        // A later request answered, and whatever the window does about the
        // missed one over.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().back().answered, LIMIT_MS);
        QVERIFY(kvtest::waitForIdentified(window));
        return;
    }
    if (what == "port") {
        pickPort(window, otherPort);
        pickPort(window, fx->port);
        return;
    }
    lose(window);
    if (QTest::currentTestFailed())
        return;
    if (what == "power cycle")
        QCOMPARE(sim.command("powercycle"), std::string("ok"));
    else
        QCOMPARE(what, QStringLiteral("silence"));
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QVERIFY(kvtest::waitForIdentified(window));
}

void TstHeldValues::verifyWordsShown(MainWindow& window, const QList<int>& addresses)
{
    Kestrovaine* device = window.device();
    for (int address : addresses) {
        const QString what = QString::number(address);
        QVERIFY2(device->getParameter(address)->getRegisterValue() == int(fx->sim.reg(address)), qPrintable(what));
        QVERIFY2(!marked(row(window.form(), address)), qPrintable(what));
    }
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    QCOMPARE(device->usersEdits(), QList<int>());
    QCOMPARE(kvtest::closeQuestionCount(window), 0);
}

QStringList TstHeldValues::save(MainWindow& window)
{
    fx->sim.clearLog();
    if (!QTest::qWaitFor([&window]() { return window.form()->saveParamsBasic->isEnabled(); }, LIMIT_MS))
        return { QStringLiteral("Save stayed disabled") };
    window.form()->saveParamsBasic->click();
    if (!kvtest::waitIdle(window))
        return { QStringLiteral("the link did not end the save") };
    return kvtest::answeredWrites(fx->sim);
}

void TstHeldValues::readBackLeavesNothingHeld_data()
{
    // The user's changes hold other registers at their limits; the user then
    // reads the changed registers back on the Dev Screen, and the controller
    // is found again (after a silence, or a port switch away and back).
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("then");
    for (const char* then : { "silence", "port" }) {
        QTest::addRow("155 held by 73, %s", then) << QStringList{ "73=5000" } << QString(then);
        QTest::addRow("voltages held by 70, 173 by bit 6 of 212, %s", then)
            << QStringList{ "70=84", "212.6=0" } << QString(then);
    }
}

void TstHeldValues::readBackLeavesNothingHeld()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, then);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    QList<int> changed;
    for (const QString& what : std::as_const(changes)) {
        change(window, what);
        changed.append(addressOf(what));
    }
    if (QTest::currentTestFailed())
        return;
    // Held registers show the limit, marked, but only the user's changes
    // (with the reference PAS power, which follows the user's power limit)
    // are the user's.
    QVERIFY(device->getUnsavedValues().size() > changed.size());
    QCOMPARE(device->usersEdits(), usersRegisters(changed));

    for (int address : std::as_const(changed))
        devScreenRead(window, address);
    if (QTest::currentTestFailed())
        return;
    verifyWordsShown(window, WATCHED);
    if (QTest::currentTestFailed())
        return;

    event(window, then);
    if (QTest::currentTestFailed())
        return;
    verifyWordsShown(window, WATCHED);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(save(window), QStringList());
}

void TstHeldValues::heldWordsComeBack_data()
{
    // The user's change, what happens next, and the change back: every word
    // shows again, unmarked, as with no event between.
    QTest::addColumn<QString>("there");
    QTest::addColumn<QString>("back");
    QTest::addColumn<QString>("between");
    for (const char* between : { "none", "port", "missed reply", "silence", "power cycle" })
        QTest::addRow("70 to 84 V and back, %s", between) << "70=84" << "70=48" << QString(between);
    QTest::newRow("73 to 5000 W and back, port") << "73=5000" << "73=1000" << "port";
    QTest::newRow("bit 6 of 212 off and on, port") << "212.6=0" << "212.6=1" << "port";
}

void TstHeldValues::heldWordsComeBack()
{
    QFETCH(QString, there);
    QFETCH(QString, back);
    QFETCH(QString, between);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    QSignalSpy putAway(device, &Kestrovaine::editsPutAway);
    change(window, there);
    if (QTest::currentTestFailed())
        return;
    const QList<int> users = usersRegisters({ addressOf(there) });
    QVERIFY(device->getUnsavedValues().size() > 1);
    QCOMPARE(device->usersEdits(), users);

    event(window, between);
    if (QTest::currentTestFailed())
        return;
    // One change of the user's, set aside and brought back as one.
    QCOMPARE(device->usersEdits(), users);
    if (between == "port") {
        QCOMPARE(putAway.size(), 1);
        QCOMPARE(putAway.first().first().toInt(), int(users.size()));
    }
    change(window, back);
    if (QTest::currentTestFailed())
        return;
    verifyWordsShown(window, WATCHED);
    QCOMPARE(save(window), QStringList());
}

void TstHeldValues::flashHoldingTheOtherScale()
{
    // The controller's flash holds 84 V: its regen voltages (53.0 and 54.6 V
    // at 48 V) stand above the slider's 90 V there, so 194 is moved to
    // 89.5 V for the gap. Set to 48 V, every word shows as it is.
    fx->sim.setRegAndFlash(RATED_VOLTAGE, 84);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    QCOMPARE(device->getParameter(REGEN_START)->getRegisterValue(), WORD_89V5_AT_84);
    QVERIFY(marked(row(window.form(), REGEN_START)));
    QCOMPARE(device->usersEdits(), QList<int>());

    change(window, "70=48");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(device->usersEdits(), QList<int>{ RATED_VOLTAGE });
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>{ RATED_VOLTAGE });
    QList<int> others = WATCHED;
    others.removeOne(RATED_VOLTAGE);
    for (int address : std::as_const(others)) {
        QVERIFY2(device->getParameter(address)->getRegisterValue() == int(fx->sim.reg(address)),
                 qPrintable(QString::number(address)));
    }
    const QStringList writes = save(window);
    QVERIFY2(writes.contains(QStringLiteral("70=48")), qPrintable(writes.join(' ')));
    for (int address : std::as_const(others))
        QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, address), 0);
}

void TstHeldValues::parameterFileValuesAreTheUsers()
{
    // A file's values are the user's: they stay when the scale changes.
    // A register the file does not hold follows the scale.
    const QString path = fx->folder.filePath(QStringLiteral("at84.xml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ArrayOfSerializableParameter>\n";
        for (const auto& [address, word] : { std::pair{ RATED_VOLTAGE, 84 }, std::pair{ FAST_OVER_VOLTAGE, WORD_90V_AT_84 },
                                             std::pair{ REGEN_START, WORD_89V5_AT_84 },
                                             std::pair{ REGEN_END, WORD_90V_AT_84 } }) {
            bytes += "<SerializableParameter><Address>" + QByteArray::number(address) + "</Address><Value>"
                     + QByteArray::number(word) + "</Value><Notes /></SerializableParameter>\n";
        }
        QVERIFY(file.write(bytes + "</ArrayOfSerializableParameter>\n") > 0);
    }
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    XMLTranslator* translator = window.findChild<XMLTranslator*>();
    QVERIFY(translator);
    translator->setMessageBoxHook([](QMessageBox* question) {
        for (QAbstractButton* button : question->buttons()) {
            const QMessageBox::ButtonRole role = question->buttonRole(button);
            if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
                button->click();
                return;
            }
        }
    });
    translator->importFromXML(path);
    QCOMPARE(device->getParameter(RATED_VOLTAGE)->getRegisterValue(), 84);
    QCOMPARE(device->usersEdits(), (QList<int>{ RATED_VOLTAGE, FAST_OVER_VOLTAGE, REGEN_START, REGEN_END }));
    // Not in the file: held at 90 V by the file's scale.
    QCOMPARE(device->getParameter(SLOW_OVER_VOLTAGE)->getRegisterValue(), WORD_90V_AT_84);

    change(window, "70=48");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(device->getParameter(SLOW_OVER_VOLTAGE)->getRegisterValue(), int(fx->sim.reg(SLOW_OVER_VOLTAGE)));
    QVERIFY(!marked(row(window.form(), SLOW_OVER_VOLTAGE)));
    QCOMPARE(device->getParameter(FAST_OVER_VOLTAGE)->getRegisterValue(), WORD_90V_AT_84);
    QCOMPARE(device->getParameter(REGEN_START)->getRegisterValue(), WORD_89V5_AT_84);
    // 51.4 V, 0.3 V above the start: moved for the gap.
    QCOMPARE(device->getParameter(REGEN_END)->getRegisterValue(), WORD_51V6_AT_48);
    QCOMPARE(device->usersEdits(), (QList<int>{ FAST_OVER_VOLTAGE, REGEN_START, REGEN_END }));
    QCOMPARE(device->getUnsavedValues().keys(), (QList<int>{ FAST_OVER_VOLTAGE, REGEN_START, REGEN_END }));
    const QStringList writes = save(window);
    QVERIFY2(writes.contains(QStringLiteral("147=%1").arg(WORD_90V_AT_84)), qPrintable(writes.join(' ')));
    QVERIFY2(writes.contains(QStringLiteral("194=%1,%2").arg(WORD_89V5_AT_84).arg(WORD_51V6_AT_48)),
             qPrintable(writes.join(' ')));
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, SLOW_OVER_VOLTAGE), 0);
}

void TstHeldValues::uncommittedValuesAreTheUsersAfterPowerCycle_data()
{
    // How the user's Kv and pole pairs reach the controller's working memory
    // and never its flash: the static test writes them before its
    // discovery, or Save writes them and its commit is never confirmed. The
    // controller then falls silent (once that write is answered) and is
    // switched off and on.
    QTest::addColumn<QString>("how");
    // What the simulated controller is told before: fall silent once the
    // write of Kv is answered, or answer every request but save nothing.
    QTest::addColumn<QString>("fault");
    QTest::newRow("static test") << "static test" << "trapwrite 72";
    QTest::newRow("save, commit not confirmed") << "save" << "mode flashfail";
}

void TstHeldValues::uncommittedValuesAreTheUsersAfterPowerCycle()
{
    QFETCH(QString, how);
    QFETCH(QString, fault);
    ksim::Simulator& sim = fx->sim;
    QCOMPARE(sim.command("autotune stationary 100"), std::string("ok"));
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    const int kvFlash = int(sim.flashReg(KV));
    const int polePairsFlash = int(sim.flashReg(POLE_PAIRS));
    change(window, "72=9");
    change(window, "78=20");
    if (QTest::currentTestFailed())
        return;
    const int kvEdit = device->getParameter(KV)->getRegisterValue();
    QCOMPARE(device->getParameter(POLE_PAIRS)->getRegisterValue(), 20);
    QVERIFY(kvEdit != kvFlash);
    QCOMPARE(device->usersEdits(), (QList<int>{ KV, POLE_PAIRS }));

    QCOMPARE(sim.command(fault.toStdString()), std::string("ok"));
    if (how == "save") {
        window.form()->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Save to Flash Fail" }, LIMIT_MS);
        QVERIFY(kvtest::waitIdle(window));
        QCOMPARE(sim.command("noreply on"), std::string("ok"));
    } else {
        wizardtest::inWizard(window, [&](AutotuneWizard* wizard) {
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Launch Static Test")));
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
    // The controller ran them.
    QCOMPARE(int(sim.reg(KV)), kvEdit);
    QCOMPARE(int(sim.reg(POLE_PAIRS)), 20);
    QCOMPARE(sim.command("powercycle"), std::string("ok"));
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QVERIFY(kvtest::waitForIdentified(window));
    QCOMPARE(int(sim.reg(KV)), kvFlash);
    QCOMPARE(int(sim.reg(POLE_PAIRS)), polePairsFlash);

    // The user's values are the user's edits again.
    QCOMPARE(device->getParameter(KV)->getRegisterValue(), kvEdit);
    QCOMPARE(device->getParameter(POLE_PAIRS)->getRegisterValue(), 20);
    QCOMPARE(device->usersEdits(), (QList<int>{ KV, POLE_PAIRS }));
    QCOMPARE(device->getUnsavedValues().keys(), (QList<int>{ KV, POLE_PAIRS }));
    QVERIFY(marked(row(window.form(), KV)));
    QVERIFY(marked(row(window.form(), POLE_PAIRS)));
    QCOMPARE(kvtest::closeQuestionCount(window), 2);
}

// The user sets the controller's current rating (0, access level 3) on the
// Dev Screen without writing it, while level 3 is closed: registers whose
// maximum follows it (0.75 x rating - 1) are held at the new limit. Save
// leaves out the rating and every value that shows otherwise only because of
// it, names both in one box, and writes what the controller's own limits
// allow; once the user opens level 3, Save writes them all.
void TstHeldValues::withheldLevel3EditHoldsWhatFollowsIt_data()
{
    // The controller's words (word and flash) before the window reads it.
    QTest::addColumn<Words>("controller");
    // The user's changes made in their rows before the Dev Screen edit.
    QTest::addColumn<QStringList>("changes");
    // The rating typed on the Dev Screen.
    QTest::addColumn<QString>("rating");
    // The registers Save leaves out with the rating (named in the box).
    QTest::addColumn<QList<int> >("following");
    // What the first Save writes (answered writes: the commit, and the close
    // of the level that follows it, included).
    QTest::addColumn<QStringList>("written");

    // 71 reads 80 A: at 100 A its maximum is 74 A.
    QTest::newRow("71 held at 74 A") << Words{} << QStringList{} << "100" << QList<int>{ PHASE_CURRENT }
                                     << QStringList{};
    // The user's own 74 A is within the controller's limits: it is written.
    QTest::newRow("71 set to 74 A by the user")
        << Words{} << QStringList{ "71=74" } << "100" << QList<int>{} << QStringList{ "71=74", "511=32767", "509=0" };
    // The user's 90 A shows 74 A only by the new rating.
    QTest::newRow("71 set to 90 A by the user, held at 74 A")
        << Words{} << QStringList{ "71=90" } << "100" << QList<int>{ PHASE_CURRENT } << QStringList{};
    // 154 reads 82 A at the scale 71's 80 A gives it; at 74 A it would show
    // 75.9 A, beyond its own maximum of 74 A: held through 71's scale.
    QTest::newRow("154 held through 71's scale")
        << Words{ { REGEN_PHASE_CURRENT, 4200 } } << QStringList{} << "100"
        << QList<int>{ PHASE_CURRENT, REGEN_PHASE_CURRENT } << QStringList{};
    // A higher rating holds nothing: the rating alone waits.
    QTest::newRow("a higher rating holds nothing") << Words{} << QStringList{} << "150" << QList<int>{}
                                                   << QStringList{};
}

void TstHeldValues::withheldLevel3EditHoldsWhatFollowsIt()
{
    QFETCH(Words, controller);
    QFETCH(QStringList, changes);
    QFETCH(QString, rating);
    QFETCH(QList<int>, following);
    QFETCH(QStringList, written);
    ksim::Simulator& sim = fx->sim;
    // The controller refuses level-3 writes without the code.
    sim.setAccessCode(DEFAULT_ACCESS_CODE);
    for (const auto& [address, word] : std::as_const(controller))
        sim.setRegAndFlash(address, word);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    Ui::MainWindow* ui = window.form();
    for (const QString& what : std::as_const(changes))
        change(window, what);
    if (QTest::currentTestFailed())
        return;
    const QMap<int, int> wordsBefore{ { CURRENT_RATING, int(sim.reg(CURRENT_RATING)) },
                                      { PHASE_CURRENT, int(sim.reg(PHASE_CURRENT)) },
                                      { REGEN_PHASE_CURRENT, int(sim.reg(REGEN_PHASE_CURRENT)) } };

    // The rating typed on the Dev Screen and ended with Enter; not written.
    ui->tabWidget->setCurrentWidget(ui->devScreen);
    ui->addressInput->setValue(CURRENT_RATING);
    ui->valueDisplay->setFocus(Qt::OtherFocusReason);
    ui->valueDisplay->selectAll();
    QTest::keyClicks(ui->valueDisplay, rating);
    QTest::keyClick(ui->valueDisplay, Qt::Key_Return);
    ui->tabWidget->setCurrentIndex(0);
    QCOMPARE(device->getParameter(CURRENT_RATING)->getValue(), rating.toDouble());
    for (int address : std::as_const(following))
        QVERIFY2(marked(row(ui, address)), qPrintable(QString::number(address)));

    const QStringList writes = save(window);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ QStringLiteral("Level 3 Parameters Not Written") },
                              LIMIT_MS);
    QCOMPARE(writes.join(QLatin1Char(' ')), written.join(QLatin1Char(' ')));
    const QString text = boxes.texts.first();
    QVERIFY2(text.contains(QStringLiteral("*Controller Output Current Rating")), qPrintable(text));
    // The followers are named, below the level-3 registers; no other.
    for (int address : { PHASE_CURRENT, REGEN_PHASE_CURRENT }) {
        const QString name = QStringLiteral("*") + device->getParameter(address)->getName() + QLatin1Char('\n');
        QVERIFY2(text.contains(name) == following.contains(address), qPrintable(text));
    }
    // The controller keeps its words where Save left them out; each still
    // marked and unsaved.
    for (int address : wordsBefore.keys()) {
        if (address == CURRENT_RATING || following.contains(address))
            QCOMPARE(int(sim.reg(address)), wordsBefore.value(address));
    }
    QVERIFY(device->getUnsavedValues().contains(CURRENT_RATING));
    for (int address : std::as_const(following)) {
        QVERIFY2(device->getUnsavedValues().contains(address), qPrintable(QString::number(address)));
        QVERIFY2(marked(row(ui, address)), qPrintable(QString::number(address)));
    }

    // The user opens level 3 and saves again: everything shown is written
    // and committed.
    QMap<int, int> shown;
    for (int address : QList<int>{ CURRENT_RATING } + following)
        shown.insert(address, device->getParameter(address)->getRegisterValue());
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->widget(i)->isAncestorOf(ui->AccessLevelBox))
            ui->tabWidget->setCurrentIndex(i);
    }
    ui->AccessLevelBox->click();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(ACCESS_CODE)), DEFAULT_ACCESS_CODE, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    boxes.titles.clear();
    save(window);
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        const QString what = QString::number(it.key());
        QVERIFY2(int(sim.flashReg(it.key())) == it.value(), qPrintable(what));
        QVERIFY2(!device->getUnsavedValues().contains(it.key()), qPrintable(what));
    }
    QCOMPARE(boxes.titles, QStringList());
}

// The close question counts the registers the user's change holds at their
// limits as it counts them in view ("**"): also while the change is set
// aside for its controller and another controller is shown, and once it is
// brought back.
void TstHeldValues::heldValuesCountedWhileSetAside_data()
{
    QTest::addColumn<QString>("there");
    QTest::newRow("voltages held by 70") << "70=84";
    QTest::newRow("155 held by 73") << "73=5000";
    QTest::newRow("173 held by bit 6 of 212") << "212.6=0";
}

void TstHeldValues::heldValuesCountedWhileSetAside()
{
    QFETCH(QString, there);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    Kestrovaine* device = window.device();
    change(window, there);
    if (QTest::currentTestFailed())
        return;
    const int inView = int(device->getUnsavedValues().size());
    // Held registers besides the user's.
    QVERIFY(inView > int(usersRegisters({ addressOf(there) }).size()));
    QCOMPARE(kvtest::closeQuestionCount(window), inView);

    pickPort(window, otherPort);
    QCOMPARE(device->getUnsavedValues().size(), 0);
    const QString asked = kvtest::closeQuestionText(window);
    QVERIFY2(asked.contains(QStringLiteral(" set aside for ")), qPrintable(asked));
    QCOMPARE(kvtest::lossCount(asked), inView);

    pickPort(window, fx->port);
    QCOMPARE(int(device->getUnsavedValues().size()), inView);
    QCOMPARE(kvtest::closeQuestionCount(window), inView);
}

QTEST_MAIN(TstHeldValues)
#include "tst_heldvalues.moc"
