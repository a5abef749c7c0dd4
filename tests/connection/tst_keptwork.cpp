// What the user would lose is kept and counted: a spinning test's results
// that could not be written stay the user's unsaved work for the controller
// tested, through a reconnection, a missed reply and a port switch; the close
// question counts what is unsaved for the controller shown, what was set
// aside for others and what a controller runs uncommitted, at every moment;
// the reference PAS power follows only what the user does to the power
// limit, on the controller where it was done. Everything runs through the
// main window against simulated controllers.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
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
#include "unsavedlist.h"
#include "wizardinwindow.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 30000;
// The spinning test's results: Kv, then sensor type, pole pairs, hall
// offset and the eight hall sectors.
constexpr int KV = 72;
constexpr int SENSOR_TYPE = 77;
constexpr int LAST_HALL_SECTOR = 87;
constexpr int POWER = 73;
constexpr int PAS_POWER = 122;
// Maximum Speed: 32 km/h (raw 8192), 41 km/h is raw 10496.
constexpr int SPEED = 229;
constexpr int SPEED_WRITTEN = 10496;
// Reverse/Walk Speed: 6 km/h, the user types 8 (raw 2048).
constexpr int WALK_SPEED = 230;
constexpr int WALK_EDIT = 2048;
constexpr int SERIAL_NUMBER = 238;
constexpr int OTHER_SERIAL_NUMBER = 4243;
// Once the discovery has ended, the autotune's time limits run this much
// faster than the system clock: the wait for a standing motor gives up long
// before the motor stops.
constexpr int FAST = 20;
// The motor discovery register: non-zero while the discovery runs.
constexpr int DISCOVERY = 481;

using kvtest::marked;
using kvtest::row;

// Requests the controller answered since its log was last cleared; with
// checksOnly, only the window's connection checks (registers 258 to 299).
int answered(const ksim::Simulator& sim, bool checksOnly = false)
{
    const std::vector<ksim::LogEntry> log = sim.log();
    return int(std::count_if(log.cbegin(), log.cend(), [checksOnly](const ksim::LogEntry& entry) {
        const std::vector<uint8_t>& r = entry.request;
        const bool check = r.size() >= 6 && r[1] == 0x03 && ((r[2] << 8) | r[3]) == 258 && ((r[4] << 8) | r[5]) == 42;
        return entry.answered && (check || !checksOnly);
    }));
}

// The clock of the spinning test's time limits: the system's while the
// discovery runs (the limit of its wait holds on a busy machine too), FAST
// times as fast from when the window has seen it end.
AutotuneClock fastOnceDiscovered(const Kestrovaine* device)
{
    struct Seen {
        bool running = false;
        qint64 endedAt = -1;
    };
    auto seen = std::make_shared<Seen>();
    return [seen, device]() {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (device->getParameter(DISCOVERY)->getRegisterValue() != 0)
            seen->running = true;
        else if (seen->running && seen->endedAt < 0)
            seen->endedAt = now;
        return seen->endedAt < 0 ? now : now + (now - seen->endedAt) * (FAST - 1);
    };
}

} // namespace

class TstKeptWork : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void spinResultsKept_data();
    void spinResultsKept();
    void closeQuestionCountsAll_data();
    void closeQuestionCountsAll();
    void pasPowerFollowsTheUser_data();
    void pasPowerFollowsTheUser();

private:
    // The window reads the first controller; the second, on its own port,
    // has another serial number.
    bool start(MainWindow& window);
    void pickPort(MainWindow& window, const QString& port);
    // Once the link is idle, the controller falls silent until the window
    // counts it lost.
    void lose(MainWindow& window, ksim::Simulator& controller);
    // A test launched from the wizard, to its end.
    void runTest(MainWindow& window, bool spinning);
    // The user's edit of 41 km/h saved while the motor runs: the controller
    // takes it and refuses the commit ("Save Error").
    void saveRefused(MainWindow& window, kvtest::BoxAnswerer& boxes);
    // The register shows raw, marked (where it has a row) and unsaved or not.
    void verifyRow(MainWindow& window, int address, int raw, bool unsaved);

    std::unique_ptr<kvtest::ControllerFixture> fx;
    ksim::Simulator other;
    QString otherPort;
};

void TstKeptWork::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyKept"))));
    otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyKeptOther")));
    QVERIFY(kvtest::startSimulator(other, otherPort));
    other.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
}

void TstKeptWork::cleanup()
{
    other.stop();
    fx.reset();
}

bool TstKeptWork::start(MainWindow& window)
{
    for (const char* line : { "autotune stationary 100", "autotune spin 400 240" }) {
        if (fx->sim.command(line) != "ok")
            return false;
    }
    if (!fx->connectWindow(window, kvtest::Ready::ValuesValid))
        return false;
    return kvtest::waitForIdentified(window);
}

void TstKeptWork::pickPort(MainWindow& window, const QString& port)
{
    QComboBox* box = window.portSelector();
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(port) >= 0, LIMIT_MS);
    box->setCurrentIndex(box->findText(port));
}

void TstKeptWork::lose(MainWindow& window, ksim::Simulator& controller)
{
    // Nothing under way is cut off by the silence.
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(controller.command("noreply on"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
}

void TstKeptWork::runTest(MainWindow& window, bool spinning)
{
    wizardtest::inWizard(window, [&](AutotuneWizard* wizard) {
        wizard->getDynamicTest()->setClock(fastOnceDiscovered(window.device()));
        if (spinning) {
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Next >")));
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Next >")));
        }
        QVERIFY(wizardtest::press(wizard, spinning ? QStringLiteral("Launch Motor Spinning Test")
                                                   : QStringLiteral("Launch Static Test")));
        QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        if (spinning) {
            // The test ended on the page of its results, which says why
            // nothing was written (the page shown otherwise is named).
            const auto* warning = wizard->findChild<QLabel*>(QStringLiteral("hallWarning"));
            QVERIFY2(warning, QMetaEnum::fromType<AutotuneWizard::State>().valueToKey(wizard->getState()));
            QCOMPARE(warning->text(),
                     QStringLiteral("The motor still turned after the test: the results were not written to "
                                    "the controller. They show as unsaved (**); save them once the motor has "
                                    "stopped."));
        }
    });
    QVERIFY(kvtest::waitIdle(window));
}

void TstKeptWork::saveRefused(MainWindow& window, kvtest::BoxAnswerer& boxes)
{
    QVERIFY(kvtest::commitSpinValue(window.form(), SPEED, 41.0));
    QCOMPARE(fx->sim.command("mode running"), std::string("ok"));
    window.form()->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Save Error" }, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(fx->sim.command("mode normal"), std::string("ok"));
    QCOMPARE(int(fx->sim.reg(SPEED)), SPEED_WRITTEN);
    verifyRow(window, SPEED, SPEED_WRITTEN, true);
    boxes.titles.clear();
    boxes.texts.clear();
}

void TstKeptWork::verifyRow(MainWindow& window, int address, int raw, bool unsaved)
{
    const QString what = QString::number(address);
    QCOMPARE(window.device()->getParameter(address)->getRegisterValue(), raw);
    // The hall sectors have no row in the tabs: the list shows them.
    if (QWidget* container = row(window.form(), address))
        QVERIFY2(marked(container) == unsaved, qPrintable(what));
    QVERIFY2(window.device()->getUnsavedValues().contains(address) == unsaved, qPrintable(what));
}

void TstKeptWork::spinResultsKept_data()
{
    // "reconnection": silent until the window counts the controller lost,
    // then it answers again; "missed reply": one request goes unanswered;
    // "port switch": another port's controller is read, then the first
    // port is picked again.
    QTest::addColumn<QString>("way");
    QTest::newRow("reconnection (silent for a while)") << "reconnection";
    QTest::newRow("one missed reply") << "missed reply";
    QTest::newRow("port switched away and back") << "port switch";
}

// A good spin whose motor coasts for longer than the wait: the results are
// not written and show as unsaved. They are the user's unsaved work for this
// controller: shown, marked, listed and counted through the way the
// controller is left and met again, and set aside while another one is read.
void TstKeptWork::spinResultsKept()
{
    QFETCH(QString, way);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QCOMPARE(sim.command("autotune decay 60000"), std::string("ok"));
    runTest(window, true);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(boxes.titles, QStringList());

    // The results the window shows: Kv, the sensor type and the hall sectors
    // differ from what the controller runs.
    QMap<int, int> results;
    for (int address = KV; address <= LAST_HALL_SECTOR; ++address) {
        if (device->getUnsavedValues().contains(address))
            results.insert(address, device->getParameter(address)->getRegisterValue());
    }
    QVERIFY2(results.contains(KV) && results.contains(SENSOR_TYPE) && results.size() >= 5,
             qPrintable(QString::number(results.size())));
    QCOMPARE(results.value(KV), 528);
    QCOMPARE(int(sim.reg(KV)), 360);
    const int count = int(device->getUnsavedValues().size());
    QCOMPARE(kvtest::closeQuestionCount(window), count);

    if (way == "reconnection") {
        lose(window, sim);
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
        QVERIFY(kvtest::waitForIdentified(window));
    } else if (way == "missed reply") {
        sim.clearLog();
        QCOMPARE(sim.command("silent 1"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!sim.log().empty(), LIMIT_MS);
        QVERIFY(!sim.log().front().answered);
        // Whatever the window does about it (a check failed, a read again)
        // is done once the controller has answered requests after it again.
        QTRY_VERIFY_WITH_TIMEOUT(answered(sim) >= 3, LIMIT_MS);
        QVERIFY(kvtest::waitForIdentified(window));
    } else {
        pickPort(window, otherPort);
        QVERIFY(kvtest::waitForIdentified(window));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("%1 unsaved changes were set aside").arg(count)),
                 qPrintable(boxes.texts.first()));
        // The other controller's own values, nothing of the first one's.
        verifyRow(window, KV, 360, false);
        QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
        QCOMPARE(kvtest::closeQuestionCount(window), count);
        boxes.titles.clear();
        boxes.texts.clear();
        pickPort(window, fx->port);
        QVERIFY(kvtest::waitForIdentified(window));
    }

    for (auto it = results.cbegin(); it != results.cend(); ++it)
        verifyRow(window, it.key(), it.value(), true);
    QCOMPARE(int(device->getUnsavedValues().size()), count);
    QCOMPARE(ui->numUnsaved->value(), count);
    const QStringList lines = kvtest::unsavedListLines(window);
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const QString address = QString::number(it.key());
        QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral("^%1\\s").arg(address))).isEmpty(),
                 qPrintable(address + QLatin1String(" not in: ") + lines.join(QLatin1String(" | "))));
    }
    QCOMPARE(kvtest::closeQuestionCount(window), count);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(int(sim.reg(KV)), 360);
}

void TstKeptWork::closeQuestionCountsAll_data()
{
    // "reconnection": the controller runs the user's 41 km/h uncommitted
    // (and the walk speed typed, never sent), is lost and found again; the
    // question is asked while the reconnection's read runs. "refused
    // block": the same, while the found controller refuses a block for a
    // while. "set aside": the walk speed typed for the first controller,
    // the second port's controller read, a speed typed for it. "swap under
    // the question": the walk speed typed, and the controller on the port
    // changes for another one while the question is open.
    QTest::addColumn<QString>("way");
    QTest::newRow("uncommitted, sampled while the reconnection's read runs") << "reconnection";
    QTest::newRow("uncommitted, sampled while a block is refused") << "refused block";
    QTest::newRow("edits set aside for another controller") << "set aside";
    QTest::newRow("controller swapped while the question is open") << "swap under the question";
}

// The close question counts everything closing would lose, says for which
// controller when it is not the one shown, and its count holds at every
// moment it can be asked.
void TstKeptWork::closeQuestionCountsAll()
{
    QFETCH(QString, way);
    MainWindow window;
    // Answers the boxes; gone while the question is held open.
    std::optional<kvtest::BoxAnswerer> boxes;
    boxes.emplace();
    QVERIFY(start(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    const QString firstController = QStringLiteral("the controller %1 (serial number %2)")
                                        .arg(device->getControllerType().name)
                                        .arg(int(sim.reg(SERIAL_NUMBER)));

    if (way == "reconnection" || way == "refused block") {
        saveRefused(window, *boxes);
        QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
        QCOMPARE(kvtest::closeQuestionText(window), QStringLiteral("2 unsaved changes will be lost."));
        lose(window, sim);
        QCOMPARE(kvtest::closeQuestionCount(window), 2);
        if (way == "refused block")
            QCOMPARE(sim.command("exception 2 1919"), std::string("ok"));
        // Asked as a user would, from the event loop, while the read-alls
        // run and the controller found is not identified.
        QStringList asked;
        QList<int> listed;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&]() {
            if (!window.controllerCountsConnected() || device->isIdentified() || !link->isReadAllQueued())
                return;
            sampler.stop();
            listed << ui->numUnsaved->value() << int(device->getUnsavedValues().contains(SPEED));
            asked << kvtest::closeQuestionText(window);
            sampler.start();
        });
        sampler.start(25);
        QSignalSpy readAlls(link, &KestrovaineCom::readAllComplete);
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
        if (way == "refused block") {
            QTRY_VERIFY_WITH_TIMEOUT(readAlls.size() >= 3, LIMIT_MS);
            QCOMPARE(sim.command("exception 0"), std::string("ok"));
        }
        QVERIFY(kvtest::waitForIdentified(window));
        sampler.stop();
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.filter(QStringLiteral("2 unsaved changes will be lost.")).size(), asked.size());
        for (int i = 0; i < listed.size(); i += 2) {
            QCOMPARE(listed.at(i), 2);
            QCOMPARE(listed.at(i + 1), 1);
        }
        verifyRow(window, SPEED, SPEED_WRITTEN, true);
        verifyRow(window, WALK_SPEED, WALK_EDIT, true);
        QCOMPARE(kvtest::closeQuestionText(window), QStringLiteral("2 unsaved changes will be lost."));
        return;
    }

    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    if (way == "set aside") {
        pickPort(window, otherPort);
        QVERIFY(kvtest::waitForIdentified(window));
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
        QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
        QCOMPARE(kvtest::closeQuestionText(window),
                 QStringLiteral("1 unsaved change set aside for %1 will be lost.").arg(firstController));
        QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
        QCOMPARE(kvtest::closeQuestionText(window),
                 QStringLiteral("1 unsaved change will be lost. 1 unsaved change set aside for %1 will be lost.")
                     .arg(firstController));
        return;
    }

    // The controller on the port changes for another one while the question
    // is open: nothing is set aside under it, and what it counts is still
    // shown, marked and counted once it is answered.
    QString text;
    QStringList setAsideUnder;
    boxes.reset();
    kvtest::BoxAnswerer otherBoxes(QStringLiteral("Unsaved Changes"));
    QMetaObject::invokeMethod(
        &window,
        [&]() {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* question = qobject_cast<QMessageBox*>(widget);
                    question && question->isVisible() && question->windowTitle() == QStringLiteral("Unsaved Changes"))
                    box = question;
            }
            QVERIFY(box);
            // Answered with Cancel also when a check below fails.
            const auto answer = qScopeGuard([box]() { box->button(QMessageBox::Cancel)->click(); });
            text = box->text();
            // The loss is seen under the question (the checks go on); the
            // window handles it once the question is answered.
            QCOMPARE(sim.command("noreply on"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(device->awaitsIdentification(), LIMIT_MS);
            sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER + 1);
            sim.clearLog();
            QCOMPARE(sim.command("noreply off"), std::string("ok"));
            // The other controller answers the checks under the question
            // (for as long as a read of it would take to identify it).
            QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified() || answered(sim, true) >= 3, LIMIT_MS);
            for (const Kestrovaine::SetAsideEdits& aside : device->setAsideEdits())
                setAsideUnder << QString::number(aside.count);
            QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), WALK_EDIT);
        },
        Qt::QueuedConnection);
    window.close();
    QCoreApplication::processEvents();
    QCOMPARE(text, QStringLiteral("1 unsaved change will be lost."));
    QCOMPARE(setAsideUnder, QStringList());
    // Handled once the question is answered: the edit is set aside for the
    // controller it was made for, and the question says so.
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(otherBoxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    QCOMPARE(kvtest::closeQuestionText(window),
             QStringLiteral("1 unsaved change set aside for %1 will be lost.").arg(firstController));
}

void TstKeptWork::pasPowerFollowsTheUser_data()
{
    // "static test": the reference PAS power typed, then a static test
    // whose commit the controller refuses while the motor runs (the test
    // sets the motor values, the power limit among them, back in the
    // window).
    // "set aside": the reference PAS power typed for the first controller,
    // the second port's controller read, the power limit typed for it.
    // "dev screen read": the power limit typed (122 follows), then read
    // back from the Dev Screen.
    QTest::addColumn<QString>("way");
    QTest::newRow("static test's commit refused") << "static test";
    QTest::newRow("edit of 122 set aside, 73 typed on the other controller") << "set aside";
    QTest::newRow("73 read back from the Dev Screen") << "dev screen read";
}

// Register 122 follows register 73 only where the user changes 73 (or reads
// it): a restore, a read or a record of the program's own moves 73 alone.
void TstKeptWork::pasPowerFollowsTheUser()
{
    QFETCH(QString, way);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(start(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QCOMPARE(int(sim.reg(POWER)), 1000);
    QCOMPARE(int(sim.reg(PAS_POWER)), 1000);

    if (way == "static test") {
        QVERIFY(kvtest::commitSpinValue(ui, PAS_POWER, 1100.0));
        verifyRow(window, PAS_POWER, 1100, true);
        QCOMPARE(sim.command("mode running"), std::string("ok"));
        runTest(window, false);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Save Error")), LIMIT_MS);
        QCOMPARE(sim.command("mode normal"), std::string("ok"));
        // Never sent: still the user's.
        QCOMPARE(int(sim.reg(PAS_POWER)), 1000);
        verifyRow(window, PAS_POWER, 1100, true);
        QVERIFY(kvtest::unsavedListLines(window).filter(QRegularExpression(QStringLiteral("^122\\s"))).size() == 1);
        const int count = int(device->getUnsavedValues().size());
        QCOMPARE(kvtest::closeQuestionCount(window), count);
        lose(window, sim);
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
        QVERIFY(kvtest::waitForIdentified(window));
        verifyRow(window, PAS_POWER, 1100, true);
        return;
    }

    if (way == "set aside") {
        QVERIFY(kvtest::commitSpinValue(ui, PAS_POWER, 1100.0));
        verifyRow(window, PAS_POWER, 1100, true);
        other.setRegAndFlash(POWER, 1200);
        pickPort(window, otherPort);
        QVERIFY(kvtest::waitForIdentified(window));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
        // The other controller's own values: a read of the program's moves
        // nothing.
        verifyRow(window, POWER, 1200, false);
        verifyRow(window, PAS_POWER, 1000, false);
        QVERIFY(kvtest::commitSpinValue(ui, POWER, 1300.0));
        verifyRow(window, PAS_POWER, 1300, true);
        // Back to the first controller: its own edit of 122, and 73 as it
        // holds it.
        boxes.titles.clear();
        pickPort(window, fx->port);
        QVERIFY(kvtest::waitForIdentified(window));
        verifyRow(window, POWER, 1000, false);
        verifyRow(window, PAS_POWER, 1100, true);
        QCOMPARE(int(other.reg(PAS_POWER)), 1000);
        return;
    }

    QVERIFY(kvtest::commitSpinValue(ui, POWER, 1300.0));
    verifyRow(window, POWER, 1300, true);
    verifyRow(window, PAS_POWER, 1300, true);
    ui->tabWidget->setCurrentWidget(ui->devScreen);
    ui->addressInput->setValue(POWER);
    QTRY_VERIFY_WITH_TIMEOUT(ui->read->isEnabled(), LIMIT_MS);
    ui->read->click();
    QTRY_COMPARE_WITH_TIMEOUT(device->getParameter(POWER)->getRegisterValue(), 1000, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    verifyRow(window, POWER, 1000, false);
    verifyRow(window, PAS_POWER, 1000, false);
    QCOMPARE(kvtest::closeQuestionCount(window), 0);
}

QTEST_MAIN(TstKeptWork)
#include "tst_keptwork.moc"
