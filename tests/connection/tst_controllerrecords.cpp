// A record for each controller met: going to another controller and back
// brings the first one's record back (what its flash holds, its edits); an
// edit belongs to the controller connected when it was made; every read-all
// judges which controller answers; and a read the program starts never takes
// the user's edit out of view. Everything runs through the main window
// against simulated controllers.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "askedonclose.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// Maximum Speed: 32 km/h (raw 8192); 41 km/h is raw 10496.
constexpr int SPEED = 229;
constexpr int SPEED_READ = 8192;
constexpr int SPEED_WRITTEN = 10496;
// Reverse/Walk Speed: 6 km/h (raw 1536); the user types 8 (raw 2048).
constexpr int WALK_SPEED = 230;
constexpr int WALK_READ = 1536;
constexpr int WALK_EDIT = 2048;
constexpr int SERIAL_NUMBER = 238;
constexpr int OTHER_SERIAL_NUMBER = 5151;
constexpr int COMMIT = 511;

using kvtest::marked;
using kvtest::row;

// Answers every message box with OK, except the first one whose title is
// holdTitle (none when empty): that one stays open, and whileHeld runs on
// each look at it (every 20 ms, inside the box's own event loop) until it
// returns true; then the box is answered too. Keeps the titles and texts
// seen, and the titles of boxes that opened over another.
class HeldBox : public QObject
{
public:
    explicit HeldBox(const QString& holdTitle = QString())
        : holdTitle(holdTitle)
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (box == held) {
                // A wait inside the box that never ends would hang the test:
                // the box is answered after 60 s whatever whileHeld says.
                if (!released && whileHeld && !whileHeld() && !(timedOut = heldFor.hasExpired(60000)))
                    return;
                released = true;
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                return;
            }
            int open = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                open += qobject_cast<QMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
            if (open > 1)
                stacked << box->windowTitle();
            titles << box->windowTitle();
            texts << box->text();
            if (!holding && !this->holdTitle.isEmpty() && box->windowTitle() == this->holdTitle) {
                holding = true;
                held = box;
                heldFor.start();
                return;
            }
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        timer.start(20);
    }
    bool wasReleased() const { return released; }
    // The box was answered because whileHeld did not end within 60 s.
    bool timedOut = false;

    std::function<bool()> whileHeld;
    QStringList titles;
    QStringList texts;
    QStringList stacked;

private:
    QString holdTitle;
    QPointer<QMessageBox> held;
    QElapsedTimer heldFor;
    bool holding = false;
    bool released = false;
    QTimer timer;
};

} // namespace

class TstControllerRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void switchAwayAndBack_data();
    void switchAwayAndBack();
    void restoreGivesItsOwnFirstValuesWhenBack_data();
    void restoreGivesItsOwnFirstValuesWhenBack();
    void setAsideEditsStayWhenSettingsDiffer();
    void unreadControllerEdits_data();
    void unreadControllerEdits();
    void serialNumberChangesWithoutSilence();
    void editInViewWhileReadAllsRepeat();
    void followedRegisterEditStaysThroughAPowerCycle();
    void followingEditKeptForItsController();
    void devScreenReadEndsTheEdit();
    void ratedVoltageSetAsideMovesNothingOnTheOther();
    void setAsideBoxHoldsConnectionEvents_data();
    void setAsideBoxHoldsConnectionEvents();
    void oneIdentificationOneBoxAtATime();
    void saveWithNothingMarkedBeforeIdentification();
    void saveCutByPortChange_data();
    void saveCutByPortChange();

private:
    // Two controllers on two ports; the window reads the first one.
    bool startTwo(MainWindow& window);
    void pickPort(MainWindow& window, const QString& port);
    // The controller stops answering; the window counts it lost.
    void silence(MainWindow& window, ksim::Simulator& controller);
    // The register shows raw, marked (and listed) or not.
    void verifyRow(MainWindow& window, int address, int raw, bool unsaved);

    std::unique_ptr<kvtest::ControllerFixture> fx;
    ksim::Simulator other;
    QString otherPort;
};

void TstControllerRecords::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFirst"))));
    // Both ports are listed from the window's start: a port that appears
    // later is one the window picks by itself.
    otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
    QVERIFY(kvtest::startSimulator(other, otherPort));
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
}

void TstControllerRecords::cleanup()
{
    // The next test function starts this simulator again: without the
    // faults this one left.
    other.clearEveryFault();
    other.stop();
    fx.reset();
}

bool TstControllerRecords::startTwo(MainWindow& window)
{
    if (!fx->connectWindow(window, kvtest::Ready::ValuesValid))
        return false;
    return kvtest::waitForIdentified(window);
}

void TstControllerRecords::pickPort(MainWindow& window, const QString& port)
{
    QComboBox* box = window.portSelector();
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(port) >= 0, LIMIT_MS);
    box->setCurrentIndex(box->findText(port));
}

void TstControllerRecords::silence(MainWindow& window, ksim::Simulator& controller)
{
    QCOMPARE(controller.command("noreply on"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
}

void TstControllerRecords::verifyRow(MainWindow& window, int address, int raw, bool unsaved)
{
    QCOMPARE(window.device()->getParameter(address)->getRegisterValue(), raw);
    QCOMPARE(marked(row(window.form(), address)), unsaved);
    QCOMPARE(window.device()->getUnsavedValues().contains(address), unsaved);
}

void TstControllerRecords::switchAwayAndBack_data()
{
    // What the second controller differs in (in working memory and flash).
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    // The first line of the box about the edit set aside.
    QTest::addColumn<QString>("box");
    QTest::newRow("another serial number")
        << SERIAL_NUMBER << 4243 << "2 unsaved changes were set aside because another controller is connected.";
    QTest::newRow("twin: same identity, other speed in flash")
        << SPEED << 9216
        << "2 unsaved changes were set aside: the controller's settings differ from those read before";
}

// The first controller runs 41 km/h that its flash does not hold (the commit
// was refused while the motor ran: the user's until a commit holds it), and
// the user's 8 km/h walk speed was never sent. Another port's controller is
// read; then the first port is picked again, and the first controller is
// switched off and on: it is known each time, and its record and both edits
// are back.
void TstControllerRecords::switchAwayAndBack()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(QString, box);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(address, uint16_t(raw));
    ksim::Simulator& first = fx->sim;
    Ui::MainWindow* ui = window.form();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    QCOMPARE(first.command("mode running"), std::string("ok"));
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Save Error" }, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(first.command("mode normal"), std::string("ok"));
    QCOMPARE(int(first.reg(SPEED)), SPEED_WRITTEN);
    QCOMPARE(int(first.flashReg(SPEED)), SPEED_READ);
    verifyRow(window, SPEED, SPEED_WRITTEN, true);
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    boxes.titles.clear();
    boxes.texts.clear();

    pickPort(window, otherPort);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(box), qPrintable(boxes.texts.first()));
    verifyRow(window, SPEED, address == SPEED ? raw : SPEED_READ, false);
    verifyRow(window, WALK_SPEED, WALK_READ, false);
    // Nothing of the first controller is unsaved here: closing would not ask.
    QCOMPARE(window.device()->getUnsavedValues().keys(), QList<int>());
    QCOMPARE(ui->numUnsaved->value(), 0);

    boxes.titles.clear();
    pickPort(window, fx->port);
    QVERIFY(kvtest::waitForIdentified(window));
    // Its flash record and its edit are back, with no box.
    verifyRow(window, SPEED, SPEED_WRITTEN, true);
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    QCOMPARE(kvtest::closeQuestionCount(window), 2);

    // Switched off and on, it holds what its flash holds: the same
    // controller, whose edits stay (the 41 km/h it ran and forgot too).
    silence(window, first);
    QCOMPARE(first.command("powercycle"), std::string("ok"));
    QCOMPARE(first.command("noreply off"), std::string("ok"));
    QVERIFY(kvtest::waitForIdentified(window));
    QCOMPARE(int(first.reg(SPEED)), SPEED_READ);
    verifyRow(window, SPEED, SPEED_WRITTEN, true);
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);
    QCOMPARE(boxes.titles, QStringList());

    // Save sends the edit to it, and nothing to the other one.
    first.clearLog();
    other.clearLog();
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(int(first.flashReg(WALK_SPEED)), WALK_EDIT);
    QCOMPARE(kvtest::answeredWrites(other), QStringList());
}

void TstControllerRecords::restoreGivesItsOwnFirstValuesWhenBack_data()
{
    // How the window leaves the first controller: "port" (another port's
    // controller is read, then the first port is picked again) or "silence"
    // (it stops answering, then answers again).
    QTest::addColumn<QString>("away");
    QTest::newRow("another port, then back") << "port";
    QTest::newRow("silent, then answering again") << "silence";
}

// The user saved 41 km/h into the first controller. Whenever the window comes
// back to it, Restore gives the 32 km/h first read of it, not what it reports
// now (nor the other controller's values): unsaved, since its flash holds
// 41 km/h.
void TstControllerRecords::restoreGivesItsOwnFirstValuesWhenBack()
{
    QFETCH(QString, away);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    other.setRegAndFlash(SPEED, 9216);
    ksim::Simulator& first = fx->sim;
    Ui::MainWindow* ui = window.form();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(int(first.flashReg(SPEED)), SPEED_WRITTEN);

    if (away == "port") {
        pickPort(window, otherPort);
        QVERIFY(kvtest::waitForIdentified(window));
        QVERIFY(ui->restore->isEnabled());
        ui->restore->click();
        verifyRow(window, SPEED, 9216, false);
        pickPort(window, fx->port);
    } else {
        silence(window, first);
        QCOMPARE(first.command("noreply off"), std::string("ok"));
    }
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, SPEED, SPEED_WRITTEN, false);
    QVERIFY(ui->restore->isEnabled());
    ui->restore->click();
    verifyRow(window, SPEED, SPEED_READ, true);
    QCOMPARE(boxes.titles, QStringList());
}

// The edit set aside for the first controller does not come back when the
// first port's controller reports a speed in flash that the first controller
// was never known to hold: it may be another controller of the same
// identity. A box says why the edit stays aside.
void TstControllerRecords::setAsideEditsStayWhenSettingsDiffer()
{
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, 4243);
    Ui::MainWindow* ui = window.form();
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);

    pickPort(window, otherPort);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    boxes.titles.clear();
    boxes.texts.clear();

    fx->sim.setRegAndFlash(SPEED, 9216);
    pickPort(window, fx->port);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral(
                 "1 unsaved change was set aside: the controller's settings differ from those read before")),
             qPrintable(boxes.texts.first()));
    verifyRow(window, WALK_SPEED, WALK_READ, false);
    verifyRow(window, SPEED, 9216, false);
}

void TstControllerRecords::unreadControllerEdits_data()
{
    // How the user leaves the controller that cannot be read: "port back"
    // (the first port again), "readable" (it lets itself be read), "lost".
    QTest::addColumn<QString>("way");
    QTest::newRow("port back to the first controller") << "port back";
    QTest::newRow("the controller becomes readable") << "readable";
    QTest::newRow("the controller is lost") << "lost";
}

// The second port's controller (another serial number) refuses its
// read-all. The edit made while it is connected is made for it: it stays in
// view while its read-alls repeat, Save writes nothing, and the box says
// what happens to it. It applies to that controller once it is read, and is
// dropped, with a box, when it is left before.
void TstControllerRecords::unreadControllerEdits()
{
    QFETCH(QString, way);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    ksim::Simulator& first = fx->sim;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    other.setRegAndFlash(SERIAL_NUMBER, 4243);
    QCOMPARE(other.command("exception 2 10"), std::string("ok"));

    pickPort(window, otherPort);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QVERIFY(!window.device()->isIdentified());
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);

    // Its read-alls repeat: the edit stays.
    QSignalSpy readAlls(link, &KestrovaineCom::readAllComplete);
    QTRY_VERIFY_WITH_TIMEOUT(readAlls.size() >= 2, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    verifyRow(window, WALK_SPEED, WALK_EDIT, true);

    boxes.titles.clear();
    boxes.texts.clear();
    first.clearLog();
    other.clearLog();
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Not Written" }, LIMIT_MS);
    QVERIFY(boxes.texts.first().contains("Those made while this controller is connected are made for it"));
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(kvtest::answeredWrites(other).filter(QStringLiteral("230=")), QStringList());
    boxes.titles.clear();
    boxes.texts.clear();

    const QString dropped = QStringLiteral("1 unsaved change was discarded: it was made for a controller that "
                                           "could not be read, and that controller is no longer connected.");
    if (way == "port back") {
        pickPort(window, fx->port);
        QVERIFY(kvtest::waitForIdentified(window));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{ dropped }, LIMIT_MS);
        verifyRow(window, WALK_SPEED, WALK_READ, false);
    } else if (way == "readable") {
        QCOMPARE(other.command("exception 0"), std::string("ok"));
        QVERIFY(kvtest::waitForIdentified(window));
        verifyRow(window, WALK_SPEED, WALK_EDIT, true);
        QCOMPARE(boxes.titles, QStringList());
    } else {
        silence(window, other);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{ dropped }, LIMIT_MS);
        verifyRow(window, WALK_SPEED, WALK_READ, false);
        QCOMPARE(kvtest::closeQuestionCount(window), 0);
        return;
    }
    // Save sends the edit only to the controller it was made for.
    first.clearLog();
    other.clearLog();
    ui->saveParamsBasic->click();
    QVERIFY(kvtest::waitIdle(window));
    ksim::Simulator& connected = way == "readable" ? other : first;
    ksim::Simulator& left = way == "readable" ? first : other;
    QTRY_COMPARE_WITH_TIMEOUT(int(connected.flashReg(WALK_SPEED)), way == "readable" ? WALK_EDIT : WALK_READ,
                              LIMIT_MS);
    QCOMPARE(kvtest::answeredWrites(left), QStringList());
    QCOMPARE(int(left.reg(WALK_SPEED)), WALK_READ);
}

// The controller on the port answers with another serial number and another
// speed in flash, with no silence between. The user's Read All shows its own
// values, unmarked; Restore gives its own first values, and Save writes
// nothing of the first controller's into it.
void TstControllerRecords::serialNumberChangesWithoutSilence()
{
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    sim.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    sim.setRegAndFlash(SPEED, 9216);
    QSignalSpy another(device, &Kestrovaine::anotherControllerIdentified);
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    ui->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(another.size(), 1);
    verifyRow(window, SPEED, 9216, false);
    verifyRow(window, SERIAL_NUMBER, OTHER_SERIAL_NUMBER, false);
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    ui->restore->click();
    verifyRow(window, SPEED, 9216, false);
    verifyRow(window, SERIAL_NUMBER, OTHER_SERIAL_NUMBER, false);
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    sim.clearLog();
    ui->saveParamsBasic->click();
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(kvtest::answeredWrites(sim).filter(QRegularExpression(QStringLiteral("^(73|229|238|511)="))),
             QStringList());
    QCOMPARE(int(sim.flashReg(SPEED)), 9216);
    QCOMPARE(int(sim.flashReg(SERIAL_NUMBER)), OTHER_SERIAL_NUMBER);
    QCOMPARE(boxes.titles, QStringList());
}

// The controller is lost and found again; it refuses one block, so the
// program's read-alls repeat. At every reply stored and every read-all's
// end, the edit never sent is shown, marked, listed and counted.
void TstControllerRecords::editInViewWhileReadAllsRepeat()
{
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    silence(window, sim);
    QCOMPARE(sim.command("exception 2 1919"), std::string("ok"));
    int samples = 0;
    int missing = 0;
    const auto sample = [&]() {
        ++samples;
        const bool shown = device->getParameter(WALK_SPEED)->getRegisterValue() == WALK_EDIT
                           && device->getUnsavedValues().contains(WALK_SPEED) && marked(row(ui, WALK_SPEED))
                           && ui->numUnsaved->value() >= 1;
        missing += shown ? 0 : 1;
    };
    connect(device, &Kestrovaine::replyStored, this, sample);
    QSignalSpy readAlls(window.linkEngine(), &KestrovaineCom::readAllComplete);
    connect(window.linkEngine(), &KestrovaineCom::readAllComplete, this, sample);
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(readAlls.size() >= 3, LIMIT_MS);
    // While they still repeat, closing asks first.
    QCOMPARE(kvtest::closeQuestionCount(window), 1);
    disconnect(device, nullptr, this, nullptr);
    disconnect(window.linkEngine(), nullptr, this, nullptr);
    QVERIFY(samples >= 10);
    QCOMPARE(missing, 0);
    QVERIFY(!device->isIdentified());
    QCOMPARE(int(sim.reg(WALK_SPEED)), WALK_READ);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, WALK_SPEED), 0);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, COMMIT), 0);
}

// The reference PAS power (122) follows the power limit (73) whenever 73 is
// read; a value of 122 the user set and never sent stays through a read
// the program starts (the controller switched off and on).
void TstControllerRecords::followedRegisterEditStaysThroughAPowerCycle()
{
    constexpr int POWER = 73;
    constexpr int PAS_POWER = 122;
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Kestrovaine* device = window.device();
    QCOMPARE(device->getParameter(PAS_POWER)->getRegisterValue(), int(sim.reg(POWER)));
    QVERIFY(kvtest::commitSpinValue(window.form(), PAS_POWER, 500.0));
    const int edit = device->getParameter(PAS_POWER)->getRegisterValue();
    QVERIFY(edit != int(sim.reg(POWER)));
    verifyRow(window, PAS_POWER, edit, true);

    silence(window, sim);
    QCOMPARE(sim.command("powercycle"), std::string("ok"));
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, PAS_POWER, edit, true);
    QCOMPARE(boxes.titles, QStringList());

    // The user's own Read shows the controller's values: 122 follows 73.
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.form()->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(device->getParameter(PAS_POWER)->getRegisterValue(), int(sim.reg(POWER)));
}

// The user sets the power limit (73); the reference PAS power (122)
// follows it as the user's edit. The controller then changes a setting by
// itself, and the user's Read All reads another controller: both edits are
// set aside for the first one, and 122 follows the limit read, as an edit of
// the controller read. Switched off and on, the controller is the first one
// again: both edits come back as the user made them.
void TstControllerRecords::followingEditKeptForItsController()
{
    constexpr int POWER = 73;
    constexpr int PAS_POWER = 122;
    // The controller's 122 differs from its 73: a read the program starts
    // moves 73 alone.
    ksim::Simulator& sim = fx->sim;
    const int pasPowerRead = int(sim.reg(PAS_POWER));
    const int powerRead = pasPowerRead + 145;
    sim.setRegAndFlash(POWER, quint16(powerRead));
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    verifyRow(window, PAS_POWER, pasPowerRead, false);
    QVERIFY(kvtest::commitSpinValue(ui, POWER, 1500.0));
    const int powerEdit = device->getParameter(POWER)->getRegisterValue();
    QVERIFY(powerEdit != powerRead);
    verifyRow(window, POWER, powerEdit, true);
    verifyRow(window, PAS_POWER, powerEdit, true);

    // Maximum Speed changed in working memory alone: a power cycle takes
    // it back.
    sim.setReg(SPEED, 9216);
    QSignalSpy another(device, &Kestrovaine::anotherControllerIdentified);
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    ui->readAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(another.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    verifyRow(window, POWER, powerRead, false);
    verifyRow(window, SPEED, 9216, false);
    verifyRow(window, PAS_POWER, powerRead, true);
    boxes.titles.clear();

    silence(window, sim);
    QCOMPARE(sim.command("powercycle"), std::string("ok"));
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(another.size() == 2 && device->isIdentified(), LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    verifyRow(window, SPEED, SPEED_READ, false);
    verifyRow(window, POWER, powerEdit, true);
    verifyRow(window, PAS_POWER, powerEdit, true);
    // The edit 122 got on the controller read in between is kept for it.
    QCOMPARE(boxes.titles, QStringList{ "Unsaved Changes Set Aside" });
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, POWER), 0);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, PAS_POWER), 0);
}

// The controller cannot be read whole, so the program's read-alls repeat
// after it is found again; the user's edit stays in view through them. The
// user's own Dev Screen read of the register shows the controller's value,
// and no read-all after it brings the edit back.
void TstControllerRecords::devScreenReadEndsTheEdit()
{
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    verifyRow(window, SPEED, SPEED_WRITTEN, true);

    silence(window, sim);
    QCOMPARE(sim.command("exception 2 400"), std::string("ok"));
    QSignalSpy readAlls(link, &KestrovaineCom::readAllComplete);
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(readAlls.size() >= 1, LIMIT_MS);
    QVERIFY(!window.device()->isIdentified());
    verifyRow(window, SPEED, SPEED_WRITTEN, true);

    ui->addressInput->setValue(SPEED);
    QTRY_VERIFY_WITH_TIMEOUT(ui->read->isEnabled(), LIMIT_MS);
    ui->read->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.device()->getParameter(SPEED)->getRegisterValue(), SPEED_READ, LIMIT_MS);
    const int readAllsBefore = int(readAlls.size());
    QTRY_VERIFY_WITH_TIMEOUT(readAlls.size() >= readAllsBefore + 2, LIMIT_MS);
    verifyRow(window, SPEED, SPEED_READ, false);
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, SPEED), 0);
}

// Rated System Voltage (70) set to 29 V on the first controller and never
// sent; the other port is picked, and the edit is set aside. The other
// controller's cutoff and regen voltages show its own words at its own
// scale, unmarked, and Save there writes none of them; back on the first
// controller, the edit of 70 is back and its four voltages keep their words.
void TstControllerRecords::ratedVoltageSetAsideMovesNothingOnTheOther()
{
    constexpr int RATED = 70;
    const QMap<int, int> voltages{ { 141, 3584 }, { 142, 3328 }, { 194, 4523 }, { 195, 4659 } };
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, 4243);
    Ui::MainWindow* ui = window.form();
    // Its box opens with the check box beside it.
    ui->ratedSystemVoltageCheckBox->setChecked(true);
    QVERIFY(kvtest::commitSpinValue(ui, RATED, 29.0));
    verifyRow(window, RATED, 29, true);
    for (auto it = voltages.cbegin(); it != voltages.cend(); ++it)
        verifyRow(window, it.key(), it.value(), false);

    pickPort(window, otherPort);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("1 unsaved change was set aside")),
             qPrintable(boxes.texts.first()));
    verifyRow(window, RATED, 48, false);
    for (auto it = voltages.cbegin(); it != voltages.cend(); ++it)
        verifyRow(window, it.key(), it.value(), false);
    QCOMPARE(window.device()->getParameter(194)->getValue(), 53.0);
    QCOMPARE(window.device()->getParameter(195)->getValue(), 54.6);

    // The user's own edit on this controller is saved, and nothing else.
    other.clearLog();
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(int(other.flashReg(WALK_SPEED)), WALK_EDIT);
    for (auto it = voltages.cbegin(); it != voltages.cend(); ++it) {
        QCOMPARE(kvtest::requestsCovering(other, 0x10, it.key()), 0);
        QCOMPARE(int(other.flashReg(it.key())), it.value());
    }
    QCOMPARE(kvtest::requestsCovering(other, 0x10, RATED), 0);

    boxes.titles.clear();
    pickPort(window, fx->port);
    QVERIFY(kvtest::waitForIdentified(window));
    verifyRow(window, RATED, 29, true);
    for (auto it = voltages.cbegin(); it != voltages.cend(); ++it)
        verifyRow(window, it.key(), it.value(), false);
    QCOMPARE(kvtest::closeQuestionCount(window), 1);
    QCOMPARE(boxes.titles, QStringList());
}

void TstControllerRecords::setAsideBoxHoldsConnectionEvents_data()
{
    // After the loss: the controller answers again, refusing a block of its
    // read-all, or stays silent.
    QTest::addColumn<bool>("foundAgain");
    QTest::newRow("controller lost") << false;
    QTest::newRow("found again, its read refused") << true;
}

// The "Set Aside" box is a box like every other: while it is open, a loss of
// the controller is seen but not handled, and no "Read Fail" opens over it;
// once it is closed, the loss is handled and the read's failure has its own
// box.
void TstControllerRecords::setAsideBoxHoldsConnectionEvents()
{
    QFETCH(bool, foundAgain);
    MainWindow window;
    HeldBox boxes(QStringLiteral("Unsaved Changes Set Aside"));
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, 4243);
    KestrovaineCom* link = window.linkEngine();
    QVERIFY(kvtest::commitSpinValue(window.form(), WALK_SPEED, 8.0));
    QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
    QSignalSpy found(link, &KestrovaineCom::controllerConnected);

    // While the box is open: the controller goes silent until the checks
    // see it lost, and (foundAgain) answers again, refusing a block, until
    // the checks have found it twice.
    int stage = 0;
    qsizetype foundBefore = 0;
    bool connectedWhileOpen = false;
    bool identifiedWhenOpened = false;
    boxes.whileHeld = [&]() {
        switch (stage) {
        case 0:
            identifiedWhenOpened = window.device()->isIdentified();
            other.command("noreply on");
            stage = 1;
            return false;
        case 1:
            if (lost.isEmpty())
                return false;
            if (foundAgain) {
                other.command("exception 2 10");
                other.command("noreply off");
                foundBefore = found.size();
                stage = 2;
                return false;
            }
            break;
        default:
            if (found.size() < foundBefore + 2)
                return false;
            break;
        }
        // Seen, not handled: the window still counts the controller
        // connected.
        connectedWhileOpen = window.controllerCountsConnected();
        return true;
    };
    pickPort(window, otherPort);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.wasReleased(), 4 * LIMIT_MS);
    QVERIFY2(!boxes.timedOut, qPrintable(QStringLiteral("stage %1, found %2 of %3").arg(stage).arg(found.size()).arg(foundBefore)));
    QVERIFY(identifiedWhenOpened);
    QVERIFY(connectedWhileOpen);
    QCOMPARE(boxes.stacked, QStringList());

    if (foundAgain) {
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
        QVERIFY(!window.device()->isIdentified());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
    }
    QCOMPARE(boxes.titles.first(), QStringLiteral("Unsaved Changes Set Aside"));
    QCOMPARE(boxes.stacked, QStringList());
}

// One identification sets an edit aside for the first controller and drops
// the edit made for this one before its firmware changed: two boxes, one
// after the other, never one over the other.
void TstControllerRecords::oneIdentificationOneBoxAtATime()
{
    constexpr int REVISION = 256;
    MainWindow window;
    HeldBox boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, 4243);
    Ui::MainWindow* ui = window.form();
    // An edit for the second controller, set aside when the first one is
    // read again.
    pickPort(window, otherPort);
    QVERIFY(kvtest::waitForIdentified(window));
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    pickPort(window, fx->port);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
    boxes.titles.clear();
    boxes.texts.clear();

    // The second controller gets other firmware; an edit for the first one.
    other.setRegAndFlash(REVISION, 5931);
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    pickPort(window, otherPort);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 2, LIMIT_MS);
    QCOMPARE(boxes.titles, (QStringList{ "Unsaved Changes Set Aside", "Unsaved Changes Discarded" }));
    QCOMPARE(boxes.texts.at(1), QStringLiteral("1 unsaved change was discarded because the controller's firmware "
                                               "has changed since it was made."));
    QCOMPARE(boxes.stacked, QStringList());
    verifyRow(window, SPEED, SPEED_READ, false);
    verifyRow(window, WALK_SPEED, WALK_READ, false);
}

// The second port's controller answers but refuses its read-all, and
// nothing is marked: Save tells that nothing was written, as it does with
// edits, and sends nothing.
void TstControllerRecords::saveWithNothingMarkedBeforeIdentification()
{
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, 4243);
    QCOMPARE(other.command("exception 2 10"), std::string("ok"));
    pickPort(window, otherPort);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QVERIFY(!window.device()->isIdentified());
    QCOMPARE(window.device()->getUnsavedValues().keys(), QList<int>());
    QVERIFY(window.form()->saveParamsBasic->isEnabled());
    boxes.titles.clear();
    boxes.texts.clear();
    other.clearLog();
    window.form()->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Not Written" }, LIMIT_MS);
    QVERIFY(boxes.texts.first().startsWith(QStringLiteral("Nothing was written: the controller could not be read yet.")));
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(kvtest::answeredWrites(other).filter(QRegularExpression(QStringLiteral("^(?!509=)"))), QStringList());
}

void TstControllerRecords::saveCutByPortChange_data()
{
    // Where the user goes while the Save runs: the blank port (nothing else
    // is shown meanwhile) or the other port (another controller is read).
    QTest::addColumn<bool>("toOther");
    // The reply to the write of 227 comes (true), or comes garbled: the
    // controller took the word, the program does not know it did.
    QTest::addColumn<bool>("answered");
    QTest::newRow("blank port, write answered") << false << true;
    QTest::newRow("blank port, reply garbled") << false << false;
    QTest::newRow("another controller, write answered") << true << true;
    QTest::newRow("another controller, reply garbled") << true << false;
}

// The user edits the wheel diameter (227, 68.6 cm shown as 27.0 in), the
// maximum speed (229) and the pulses per revolution (231), and saves; the
// controller answers a little slowly. While the write of 227 is out, the user
// picks another port, then this one again. Only 227 reached the controller,
// uncommitted. Back on the port it is the same controller (what it runs
// agrees with what was sent to it): no box, the three changes are the
// user's, marked and counted (227 because its flash still holds 660), and
// Save writes them to it and commits.
void TstControllerRecords::saveCutByPortChange()
{
    QFETCH(bool, toOther);
    QFETCH(bool, answered);
    constexpr int WHEEL = 227;
    constexpr int WHEEL_READ = 660;
    constexpr int WHEEL_EDIT = 686;
    constexpr int PULSES = 231;
    constexpr int PULSES_READ = 1;
    constexpr int PULSES_EDIT = 2;
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(startTwo(window));
    other.setRegAndFlash(SERIAL_NUMBER, OTHER_SERIAL_NUMBER);
    ksim::Simulator& first = fx->sim;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    Kestrovaine* device = window.device();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    QVERIFY(kvtest::commitSpinValue(ui, PULSES, 2.0));
    QVERIFY(kvtest::commitSpinValue(ui, WHEEL, 27.0));
    verifyRow(window, WHEEL, WHEEL_EDIT, true);
    verifyRow(window, SPEED, SPEED_WRITTEN, true);
    verifyRow(window, PULSES, PULSES_EDIT, true);

    // Replies 40 ms late; a long reply timeout (Save starts from the link's
    // default) keeps the write of 227 out until the user has picked the
    // other port.
    ksim::Faults slow = first.faults();
    slow.delayMs = 40;
    if (!answered) {
        slow.replyFault = ksim::ReplyFault::WrongEcho;
        slow.replyFaultsLeft = 1;
        slow.replyFaultWritesOnly = true;
    }
    first.setFaults(slow);
    link->setDefaultTimeout(1000);
    first.clearLog();
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::requestsCovering(first, 0x10, WHEEL), 1, LIMIT_MS);
    QComboBox* box = window.portSelector();
    box->setCurrentIndex(toOther ? box->findText(otherPort) : 0);
    QVERIFY(kvtest::waitIdle(window));
    link->setDefaultTimeout(kvtest::TEST_COMM_TIMEOUT_MS.toInt());
    if (toOther) {
        QVERIFY(kvtest::waitForIdentified(window));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ "Unsaved Changes Set Aside" }, LIMIT_MS);
        QVERIFY2(boxes.texts.first().startsWith(
                     QStringLiteral("3 unsaved changes were set aside because another controller is connected.")),
                 qPrintable(boxes.texts.first()));
    }
    first.clearFaults();
    // The controller took 227 only, and committed nothing.
    QCOMPARE(kvtest::answeredWrites(first), QStringList{ QStringLiteral("227=686") });
    QCOMPARE(kvtest::requestsCovering(first, 0x10, COMMIT), 0);
    QCOMPARE(int(first.reg(WHEEL)), WHEEL_EDIT);
    QCOMPARE(int(first.flashReg(WHEEL)), WHEEL_READ);
    boxes.titles.clear();
    boxes.texts.clear();

    // Back on the port. When nothing else was shown meanwhile, the three
    // changes stay unsaved at every reply of its read too.
    int samples = 0;
    QStringList missing;
    connect(device, &Kestrovaine::replyStored, this, [&]() {
        ++samples;
        for (int address : { WHEEL, SPEED, PULSES }) {
            if (!device->getUnsavedValues().contains(address))
                missing << QString::number(address);
        }
    });
    pickPort(window, fx->port);
    QVERIFY(kvtest::waitForIdentified(window));
    disconnect(device, &Kestrovaine::replyStored, this, nullptr);
    QCOMPARE(boxes.titles, QStringList());
    verifyRow(window, WHEEL, WHEEL_EDIT, true);
    verifyRow(window, SPEED, SPEED_WRITTEN, true);
    verifyRow(window, PULSES, PULSES_EDIT, true);
    if (!toOther) {
        QVERIFY(samples > 0);
        QCOMPARE(missing, QStringList());
    }
    QCOMPARE(ui->numUnsaved->value(), 3);
    // Closing asks about the three, none of them set aside.
    const QString question = kvtest::closeQuestionText(window);
    QCOMPARE(kvtest::lossCount(question), 3);
    QVERIFY2(!question.contains(QStringLiteral("set aside")), qPrintable(question));

    // Save writes them to it and commits.
    first.clearLog();
    other.clearLog();
    QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(int(first.flashReg(WHEEL)), WHEEL_EDIT);
    QCOMPARE(int(first.flashReg(SPEED)), SPEED_WRITTEN);
    QCOMPARE(int(first.flashReg(PULSES)), PULSES_EDIT);
    QCOMPARE(int(other.reg(PULSES)), PULSES_READ);
    QCOMPARE(kvtest::answeredWrites(other), QStringList());
    QCOMPARE(boxes.titles, QStringList());
    for (int address : { WHEEL, SPEED, PULSES })
        QVERIFY(!device->getUnsavedValues().contains(address));
    QCOMPARE(QString::fromStdString(first.command("invariants")), QStringLiteral("none"));
}

QTEST_MAIN(TstControllerRecords)
#include "tst_controllerrecords.moc"
