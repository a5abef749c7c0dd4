// The fault matrix: each fault the simulated controller can inject, against
// each operation of the program, through the main window and its link.
//
// For every pair the operation must end within a bounded time, with a message
// box (or the autotune's error report) when it failed; once the fault is
// cleared the link must work again; and the user's edit of a register must
// neither be lost nor be marked saved while the controller does not hold it,
// also once a controller the fault made the window lose is found again.
//
// The dashboard tick reports on the status line instead of a box (a box per
// tick would bury the window); the firmware step reports in the updater's
// own boxes. The bootloader's faults exist only on the firmware step's path;
// the other operations skip those rows. A broken update manifest arrives
// while the operation runs: the update check reports it in its own box and
// the operation goes on as without it.
//
// Each operation is one test function over the same fault table; CTest runs
// the functions as separate entries.

#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include "connectedwindow.h"
#include "kestrovaine.h"
#include "firmwareupdater.h"
#include "fwgen.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "ksim_bootloader.h"
#include "mainwindow.h"
#include "parameter.h"
#include "staticautotune.h"
#include "ui_mainwindow.h"
#include "updatechecker.h"

namespace {

// The register the user edits (maximum power; 1500 in the simulator's profile).
constexpr int EDITED = 73;
constexpr int EDITED_VALUE = 1234;
// The register read to show the link works again.
constexpr int CHECKED = 72;
// Generous bounds for a loaded machine; a healthy run takes a fraction.
constexpr int OPERATION_LIMIT_MS = 30000;
constexpr int RECOVERY_LIMIT_MS = 20000;
// A whole firmware update of the test image, boot entry and its retries
// included.
constexpr int FIRMWARE_LIMIT_MS = 120000;
// The firmware revision the updater takes (the profile's is too old).
constexpr int UPDATABLE_REVISION = 6025;
const QString FIRMWARE_VERSION = QStringLiteral("6.025");

// Closes every modal dialog as it appears and keeps what it said.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxCloser::poll);
        m_timer.start(10);
    }
    QStringList seen;  // "title: text"

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A progress window is no message; closing it would cancel its work.
        if (!modal || !modal->isVisible() || modal == m_last || qobject_cast<QProgressDialog*>(modal))
            return;
        m_last = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->windowTitle() + QStringLiteral(": ") + box->text();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else {
            seen << modal->windowTitle() + QStringLiteral(": (dialog)");
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// A web server on 127.0.0.1 that answers every request with one manifest.
class ManifestServer : public QObject
{
public:
    explicit ManifestServer(const QByteArray& manifest) : body(manifest)
    {
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool start() { return server.listen(QHostAddress::LocalHost); }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/KESTROVAINE/Kestrovaine_Versions.json")
                        .arg(server.serverPort()));
    }

private:
    QTcpServer server;
    QByteArray body;
    QByteArray request;
};

enum class Expect { Succeeds, Fails, Ends, NoPath };

// Operations, in the order of the outcome columns.
enum Operation { ReadAll = 0, WriteAll, SingleRead, SingleWrite, Commit, AutotuneStep, DashboardTick, FirmwareStep };
constexpr int OPERATION_COUNT = 8;

struct FaultRow
{
    const char* name;
    std::function<void(ksim::Simulator&)> inject;
    // Outcome per operation: read-all, write-all, single read, single write,
    // commit, autotune step, dashboard tick, firmware step.
    Expect outcome[OPERATION_COUNT];
    // Served to an update check that runs alongside the operation.
    QByteArray manifest = QByteArray();
};

const Expect S = Expect::Succeeds;
const Expect F = Expect::Fails;
// The vanishing port: whether the reply already on its way still arrives
// is a matter of timing; the operation only has to end.
const Expect E = Expect::Ends;
// The operation never meets the fault (the bootloader's faults outside a
// firmware update).
const Expect N = Expect::NoPath;

// Runs bootloader commands of the simulator's control channel.
std::function<void(ksim::Simulator&)> boot(const QStringList& commands)
{
    return [commands](ksim::Simulator& s) {
        for (const QString& c : commands) {
            const std::string answer = s.command(c.toStdString());
            QVERIFY2(answer == "ok", qPrintable(c + QStringLiteral(": ") + QString::fromStdString(answer)));
        }
    };
}

QString successText()
{
    return QStringLiteral("Success! Your controller firmware is now updated to version ") + FIRMWARE_VERSION
           + QStringLiteral(".\n\nAfter closing this dialog, you must power cycle your controller (disconnect from "
                            "power, wait ~5 seconds, reconnect to power).");
}

// A manifest cut off in its middle, as a dropped connection leaves it.
const QByteArray BROKEN_MANIFEST = "{\"updates\": {\"linux\": {\"latest-version\": \"2.1.0\", \"changelog\": \"Fas";

const QList<FaultRow>& faultTable()
{
    static const QList<FaultRow> rows = {
        {"no fault", [](ksim::Simulator&) {}, {S, S, S, S, S, S, S, S}},
        // The firmware step asks whether to force the update on a controller
        // that does not answer; the user declines.
        {"silence", [](ksim::Simulator& s) { ksim::Faults f; f.noReply = true; s.setFaults(f); },
         {F, F, F, F, F, F, F, F}},
        {"crc error", [](ksim::Simulator& s) { ksim::Faults f; f.badCrc = true; s.setFaults(f); },
         {F, F, F, F, F, F, F, F}},
        {"short reply", [](ksim::Simulator& s) { ksim::Faults f; f.truncate = true; s.setFaults(f); },
         {F, F, F, F, F, F, F, F}},
        // The updater takes only an exact reply to its revision read.
        {"long reply", [](ksim::Simulator& s) { ksim::Faults f; f.extraBytes = 4; s.setFaults(f); },
         {S, S, S, S, S, S, S, F}},
        {"split reply",
         [](ksim::Simulator& s) { ksim::Faults f; f.fragments = 3; f.fragmentGapMs = 10; s.setFaults(f); },
         {S, S, S, S, S, S, S, S}},
        {"late reply", [](ksim::Simulator& s) { ksim::Faults f; f.delayMs = 3000; s.setFaults(f); },
         {F, F, F, F, F, F, F, F}},
        {"exception reply", [](ksim::Simulator& s) { ksim::Faults f; f.exceptionCode = 2; s.setFaults(f); },
         {F, F, F, F, F, F, F, F}},
        // A single write of a register kept in flash commits too.
        {"motor running", [](ksim::Simulator& s) { s.setCommitMode(ksim::CommitMode::MotorRunning); },
         {S, F, S, F, F, F, S, S}},
        {"flash failure", [](ksim::Simulator& s) { s.setCommitMode(ksim::CommitMode::FlashFail); },
         {S, F, S, F, F, F, S, S}},
        {"port vanishes", [](ksim::Simulator& s) { ksim::Faults f; f.gone = true; s.setFaults(f); },
         {E, E, E, E, E, E, E, E}},
        {"baud mismatch", [](ksim::Simulator& s) { s.setBaud(9600); }, {F, F, F, F, F, F, F, F}},
        // The bootloader's own faults, met once the update has switched the
        // controller into its bootloader.
        {"bootloader error answers", boot({"boot errors 1000"}), {N, N, N, N, N, N, N, F}},
        {"bootloader silent", boot({"boot mute on"}), {N, N, N, N, N, N, N, F}},
        {"bootloader crc error once", boot({"boot badcrc 1"}), {N, N, N, N, N, N, N, S}},
        {"bootloader split replies", boot({"boot split 5 2 4 6"}), {N, N, N, N, N, N, N, S}},
        // Every reply 4 s late against a 3 s time-out: the update gives up at
        // the unlock instead of taking 4 s for each record.
        {"bootloader late replies", boot({"boot delay 4000"}), {N, N, N, N, N, N, N, F}},
        {"bootloader unlock refused", boot({"boot key 00000000000000000000000000000000"}),
         {N, N, N, N, N, N, N, F}},
        {"bootloader erase refused", boot({"boot validmask 0x0006"}), {N, N, N, N, N, N, N, F}},
        {"bootloader erase error", boot({"boot fail 0xD1"}), {N, N, N, N, N, N, N, F}},
        {"bootloader record refused", boot({"boot refuse 5"}), {N, N, N, N, N, N, N, F}},
        {"broken update manifest", [](ksim::Simulator&) {}, {S, S, S, S, S, S, S, S}, BROKEN_MANIFEST},
    };
    return rows;
}

// Operations before which the user edits the register (the single write
// edits it as part of the operation).
bool editsBefore(Operation operation)
{
    return operation == WriteAll || operation == Commit || operation == DashboardTick || operation == FirmwareStep;
}

// The simulator has answered a write that covers the edited register.
bool wroteEdited(const ksim::Simulator& sim)
{
    for (const ksim::LogEntry& entry : sim.log()) {
        if (entry.answered && entry.request.size() >= 6 && entry.request[1] == 0x10) {
            const int first = (entry.request[2] << 8) | entry.request[3];
            const int count = (entry.request[4] << 8) | entry.request[5];
            if (first <= EDITED && EDITED < first + count)
                return true;
        }
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Expect)

class TstFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readAll_data() { faultRows(ReadAll); }
    void readAll() { runRow(ReadAll); }
    void writeAll_data() { faultRows(WriteAll); }
    void writeAll() { runRow(WriteAll); }
    void singleRead_data() { faultRows(SingleRead); }
    void singleRead() { runRow(SingleRead); }
    void singleWrite_data() { faultRows(SingleWrite); }
    void singleWrite() { runRow(SingleWrite); }
    void commit_data() { faultRows(Commit); }
    void commit() { runRow(Commit); }
    void autotuneStep_data() { faultRows(AutotuneStep); }
    void autotuneStep() { runRow(AutotuneStep); }
    void dashboardTick_data() { faultRows(DashboardTick); }
    void dashboardTick() { runRow(DashboardTick); }
    void firmwareStep_data() { faultRows(FirmwareStep); }
    void firmwareStep() { runRow(FirmwareStep); }

private:
    void faultRows(Operation operation);
    void runRow(Operation operation);
    void connectWindow(MainWindow& window);
    // Starts the operation; `ended` and `failed` follow its signals.
    void start(Operation operation, MainWindow& window, bool* ended, bool* failed);
    // One firmware update through the window's button, its boxes answered
    // as a user would (forcing the update only when `force`); their texts
    // go to firmwareBoxes.
    void runFirmwareUpdate(MainWindow& window, bool force);
    // duringFault: right after the operation, before the link is found
    // again (a new connection reads every value from the controller).
    void checkEdit(Operation operation, MainWindow& window, bool duringFault, bool operationFailed);
    // After the firmware step: the power cycle its messages ask for, and
    // when that leaves the controller in its bootloader (an erase without
    // finish) the forced update that brings it back.
    void reviveController(MainWindow& window);
    // Back on the Dashboard, its tick is answered again.
    void checkTickAnswered(MainWindow& window);

    // The working folder and the simulator on a pty below it, listed for
    // the port listener; sim is the fixture's simulator.
    std::unique_ptr<kvtest::ControllerFixture> fx;
    ksim::Simulator* sim = nullptr;
    std::unique_ptr<StaticAutotune> autotune;
    std::function<void()> onFirstReply;
    QStringList firmwareBoxes;
};

void TstFaultMatrix::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    sim = &fx->sim;
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFault"))));
}

void TstFaultMatrix::cleanup()
{
    autotune.reset();
    onFirstReply = nullptr;
    sim = nullptr;
    fx.reset();
}

void TstFaultMatrix::faultRows(Operation operation)
{
    QTest::addColumn<int>("row");
    QTest::addColumn<Expect>("expect");
    const QList<FaultRow>& rows = faultTable();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows.at(i).name) << i << rows.at(i).outcome[operation];
}

void TstFaultMatrix::connectWindow(MainWindow& window)
{
    QVERIFY(fx->connectWindow(window));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
}

void TstFaultMatrix::start(Operation operation, MainWindow& window, bool* ended, bool* failed)
{
    KestrovaineCom* link = window.linkEngine();
    Ui::MainWindow* ui = window.form();
    const auto end = [ended]() { *ended = true; };
    const auto fail = [ended, failed]() {
        *failed = true;
        *ended = true;
    };
    connect(link, &KestrovaineCom::errorMessage, this, fail);
    connect(link, &KestrovaineCom::motorRunning, this, fail);
    // A write the link did not send (the controller refused to tell which
    // one it is, or another one answers) ends with its own box.
    connect(link, &KestrovaineCom::writeRefused, this, fail);

    switch (operation) {
    case ReadAll:
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::readAllComplete, this, end);
        ui->readAll->click();
        break;
    case WriteAll:
    case Commit:
        // A refused commit reports comSuccess() just before its refusal:
        // only the commit's own outcome ends the operation.
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::flashSaveComplete, this, end);
        ui->saveParamsBasic->setEnabled(true);
        ui->saveParamsBasic->click();
        break;
    case SingleRead:
    case SingleWrite:
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::comSuccess, this, end);
        ui->addressInput->setValue(EDITED);
        if (operation == SingleRead) {
            ui->read->click();
        } else {
            window.device()->getParameter(EDITED)->setRegisterValue(EDITED_VALUE);
            ui->write->click();
        }
        break;
    case AutotuneStep:
        autotune = std::make_unique<StaticAutotune>(nullptr, window.device(), link);
        connect(autotune.get(), &StaticAutotune::staticSuccess, this, end);
        connect(autotune.get(), &StaticAutotune::reportError, this, fail);
        autotune->startTest();
        break;
    case DashboardTick:
        // The tick's block read ends the operation; the controller lost
        // before a tick could read ends it too.
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::controllerDisconnected, this, fail);
        connect(link, &KestrovaineCom::comSuccess, this, end);
        ui->tabWidget->setCurrentIndex(window.tabIndices().dashboard);
        break;
    case FirmwareStep:
        // Synchronous: the update has ended when the button's click returns.
        runFirmwareUpdate(window, false);
        *failed = firmwareBoxes.isEmpty() || firmwareBoxes.last() != successText();
        *ended = true;
        break;
    }
}

void TstFaultMatrix::runFirmwareUpdate(MainWindow& window, bool force)
{
    FirmwareUpdater* updater = window.findChild<FirmwareUpdater*>();
    QVERIFY(updater);
    // The simulated bootloader answers at once, so its waits are cut to a
    // fifth; a late bootloader (4 s) is late against either.
    FirmwareUpdater::Timeouts waits;
    waits.reply /= 5;
    waits.erase /= 5;
    waits.probeAfterEntry /= 5;
    waits.bootEntry /= 5;
    waits.version /= 5;
    updater->setTimeouts(waits);
    firmwareBoxes.clear();
    updater->setModalRunner([this, force](QMessageBox* box) {
        firmwareBoxes << box->text();
        QString wanted = QStringLiteral("OK");
        if (box->text().startsWith(QStringLiteral("Select the firmware version")))
            wanted = FIRMWARE_VERSION;
        else if (box->text().startsWith(QStringLiteral("Something went wrong with communications.")) && !force)
            wanted = QStringLiteral("Cancel");
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == wanted) {
                button->click();
                return;
            }
        }
        box->reject();
    });
    QPushButton* button = window.form()->FWUpdateButton;
    QVERIFY(button->isEnabled());
    QElapsedTimer clock;
    clock.start();
    button->click();
    QVERIFY2(clock.elapsed() < FIRMWARE_LIMIT_MS, qPrintable(QString::number(clock.elapsed())));
    // The updater hands the line back.
    QVERIFY(!updater->serialPort()->isOpen());
}

void TstFaultMatrix::reviveController(MainWindow& window)
{
    sim->bootloader().powerCycle();
    if (sim->bootloader().active()) {
        runFirmwareUpdate(window, true);
        QVERIFY(!firmwareBoxes.isEmpty());
        QCOMPARE(firmwareBoxes.last(), successText());
        sim->bootloader().powerCycle();
    }
    QVERIFY(!sim->bootloader().active());
}

void TstFaultMatrix::checkTickAnswered(MainWindow& window)
{
    const auto answeredTicks = [this]() {
        int n = 0;
        for (const ksim::LogEntry& entry : sim->log()) {
            const std::vector<uint8_t>& r = entry.request;
            n += entry.answered && r.size() >= 6 && r[1] == 0x03 && ((r[2] << 8) | r[3]) == 258
                 && ((r[4] << 8) | r[5]) == 82;
        }
        return n;
    };
    const int before = answeredTicks();
    window.form()->tabWidget->setCurrentIndex(window.tabIndices().dashboard);
    QTRY_VERIFY_WITH_TIMEOUT(answeredTicks() >= before + 2, RECOVERY_LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(window.statusLine()->text().endsWith(QStringLiteral(" is connected")), RECOVERY_LIMIT_MS);
    window.form()->tabWidget->setCurrentIndex(0);
}

// The edited register is either still unsaved, or the controller holds its
// value (in flash too, after a save that was confirmed). The user's edit is
// never lost: neither by a write that did not reach the controller, nor by the
// read-all of a controller that was lost and found again (after the fault is
// cleared). A write that failed, or whose commit the controller did not
// confirm, leaves the value unsaved, also once the controller is found
// again (its working memory may hold it, its flash does not).
void TstFaultMatrix::checkEdit(Operation operation, MainWindow& window, bool duringFault, bool operationFailed)
{
    Kestrovaine* device = window.device();
    const int value = device->getParameter(EDITED)->getRegisterValue();
    const bool unsaved = device->getUnsavedValues().contains(EDITED);
    if (!unsaved) {
        QCOMPARE(int(sim->reg(EDITED)), value);
        if ((operation == WriteAll || operation == Commit || operation == SingleWrite) && !operationFailed)
            QCOMPARE(int(sim->flashReg(EDITED)), value);
    }
    if ((operation == WriteAll || operation == Commit || operation == SingleWrite) && operationFailed)
        QVERIFY2(unsaved, qPrintable(QStringLiteral("value %1, controller %2, flash %3")
                                         .arg(value).arg(sim->reg(EDITED)).arg(sim->flashReg(EDITED))));
    if (editsBefore(operation) || operation == SingleWrite)
        QVERIFY2(value == EDITED_VALUE, qPrintable(QStringLiteral("value %1, unsaved %2, controller %3")
                                                       .arg(value).arg(unsaved).arg(sim->reg(EDITED))));
    // Neither a tick nor a firmware update sends or drops the user's edit.
    if (duringFault && (operation == DashboardTick || operation == FirmwareStep))
        QVERIFY2(unsaved, qPrintable(QStringLiteral("value %1, controller %2").arg(value).arg(sim->reg(EDITED))));
}

void TstFaultMatrix::runRow(Operation operation)
{
    QFETCH(int, row);
    QFETCH(Expect, expect);
    const FaultRow& fault = faultTable().at(row);
    if (expect == Expect::NoPath)
        QSKIP("this operation never meets the fault");
    if (operation == FirmwareStep)
        sim->setReg(256, UPDATABLE_REVISION);

    MainWindow window;
    // The autotune test holds the window's link: it goes first.
    const auto dropAutotune = qScopeGuard([this]() { autotune.reset(); });
    connectWindow(window);
    // The connection's read-all holds the firmware button until it is done.
    if (operation == FirmwareStep)
        QTRY_VERIFY_WITH_TIMEOUT(window.form()->FWUpdateButton->isEnabled(), RECOVERY_LIMIT_MS);
    BoxCloser boxes;
    KestrovaineCom* link = window.linkEngine();
    Kestrovaine* device = window.device();

    // The user's edit.
    if (editsBefore(operation))
        device->getParameter(EDITED)->setRegisterValue(EDITED_VALUE);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);

    if (operation == Commit) {
        // The fault starts once the written values are answered, so that it
        // meets the commit itself. This runs before the link's own handling
        // of the reply (connected later), which sends the commit request.
        bool injected = false;
        connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (!injected && wroteEdited(*sim)) {
                injected = true;
                fault.inject(*sim);
            }
        });
        sim->clearLog();
    } else {
        fault.inject(*sim);
    }
    if (QTest::currentTestFailed())
        return;

    // An update check that gets the row's manifest, under way while the
    // operation runs.
    std::unique_ptr<ManifestServer> server;
    UpdateChecker* checker = nullptr;
    std::unique_ptr<QSignalSpy> checked;
    if (!fault.manifest.isEmpty()) {
        server = std::make_unique<ManifestServer>(fault.manifest);
        QVERIFY(server->start());
        checker = new UpdateChecker(&window, &window);
        checker->configureFor(QStringLiteral("v2.0.3"));
        checker->setManifestUrl(server->url());
        checked = std::make_unique<QSignalSpy>(checker, &UpdateChecker::checkFinished);
        QVERIFY(checker->checkForUpdates());
    }

    bool ended = false;
    bool failed = false;
    const int boxesBefore = boxes.seen.size();
    start(operation, window, &ended, &failed);
    QTRY_VERIFY_WITH_TIMEOUT(ended, OPERATION_LIMIT_MS);
    if (QTest::currentTestFailed())
        return;
    // A box follows its report at once; give the closer a moment.
    QTest::qWait(200);
    disconnect(link, nullptr, this, nullptr);
    if (autotune)
        disconnect(autotune.get(), nullptr, this, nullptr);

    QStringList said = boxes.seen.mid(boxesBefore);
    if (checker) {
        QTRY_VERIFY_WITH_TIMEOUT(checked->size() == 1, OPERATION_LIMIT_MS);
        QCOMPARE(checker->lastResult(), UpdateChecker::CheckFailed);
        QVERIFY(checker->lastError().contains(QStringLiteral("JSON")));
        said = boxes.seen.mid(boxesBefore);
        const QString updateBox = QStringLiteral("Check For Updates: The update check could not be completed.");
        QCOMPARE(said.count(updateBox), 1);
        said.removeAll(updateBox);
    }
    // The firmware step speaks in its own boxes, the others in the window's.
    const QStringList reports = operation == FirmwareStep ? firmwareBoxes : said;
    if (expect == Expect::Succeeds) {
        QVERIFY2(!failed, qPrintable(reports.join(QLatin1Char('\n'))));
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        if (operation == FirmwareStep) {
            const fwgen::Image image = fwgen::syntheticImage(UPDATABLE_REVISION);
            const std::vector<uint8_t> flash = sim->bootloader().flash(image.base, size_t(image.bytes.size()));
            QVERIFY(QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size())) == image.bytes);
        }
    } else if (expect == Expect::Fails) {
        QVERIFY2(failed, fault.name);
        // A clear message: a box with a title and a text; for the autotune
        // its error report (its wizard shows the page for it); for the
        // dashboard the status line, and no box per tick.
        if (operation == DashboardTick) {
            // The line says the controller is lost, or (while the ticks'
            // reads are still being repeated) that the link keeps trying; a
            // controller that refuses is there, and the line names its answer.
            QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
            const bool refusing = QLatin1String(fault.name) == QLatin1String("exception reply");
            const QStringList lineTexts =
                refusing ? QStringList{QStringLiteral("Request refused by the controller: Illegal data address "
                                                      "(exception 2)")}
                         : QStringList{QStringLiteral("Controller is not connected"),
                                       QStringLiteral("Communicating...")};
            QTRY_VERIFY2_WITH_TIMEOUT(lineTexts.contains(window.statusLine()->text()),
                                      qPrintable(window.statusLine()->text()), OPERATION_LIMIT_MS);
        } else if (operation != AutotuneStep) {
            QVERIFY2(!reports.isEmpty(), fault.name);
            QVERIFY2(reports.last().size() > 20, qPrintable(reports.last()));
        }
        if (operation == FirmwareStep)
            QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }
    checkEdit(operation, window, true, failed);
    if (QTest::currentTestFailed())
        return;
    // Once the window has counted a vanished controller lost, the edit is
    // still judged against what that controller holds: a value it runs but
    // never committed stays unsaved while nothing else answers.
    if (QLatin1String(fault.name) == QLatin1String("port vanishes") && operation != FirmwareStep) {
        QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), QStringLiteral("Controller is not connected"),
                                  RECOVERY_LIMIT_MS);
        checkEdit(operation, window, true, failed);
        if (QTest::currentTestFailed())
            return;
    }

    // Cleared, the link works again (a register other than the edited one,
    // whose unsaved value a read would replace).
    sim->clearFaults();
    sim->setBaud(0);
    sim->setCommitMode(ksim::CommitMode::Normal);
    if (operation == FirmwareStep) {
        boot({"boot clear", QStringLiteral("boot key ") + QString::fromLatin1(FirmwareUpdater::defaultBootloaderKey().toHex()),
              QStringLiteral("boot validmask ") + QString::number(ksim::Bootloader::kDefaultValidMask)})(*sim);
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, RECOVERY_LIMIT_MS);
        reviveController(window);
        if (QTest::currentTestFailed())
            return;
    }
    if (operation == DashboardTick)
        window.form()->tabWidget->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), RECOVERY_LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, RECOVERY_LIMIT_MS);
    bool readBack = false;
    bool readFailed = false;
    connect(link, &KestrovaineCom::comSuccess, this, [&]() { readBack = true; });
    connect(link, &KestrovaineCom::comError, this, [&]() { readFailed = true; });
    link->oneRead(CHECKED);
    QTRY_VERIFY2_WITH_TIMEOUT(readBack || readFailed,
                              qPrintable(QStringLiteral("mode %1, status %2, reply %3")
                                             .arg(int(link->getMode()))
                                             .arg(KestrovaineCom::getStatusString(link->getStatus()))
                                             .arg(link->getReplyText())),
                              RECOVERY_LIMIT_MS);
    disconnect(link, nullptr, this, nullptr);
    QVERIFY2(readBack && !readFailed, fault.name);
    QCOMPARE(int(sim->reg(CHECKED)), device->getParameter(CHECKED)->getRegisterValue());
    if (operation == DashboardTick)
        checkTickAnswered(window);
    // The read-all of a controller found again may still be running (the
    // read above can be answered between its blocks); the user's edits come
    // back once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!link->isReadAllQueued() && link->getMode() == KestrovaineCom::ModeIdle,
                             RECOVERY_LIMIT_MS);
    QCoreApplication::processEvents();
    checkEdit(operation, window, false, failed);
}

QTEST_MAIN(TstFaultMatrix)
#include "tst_faultmatrix.moc"
