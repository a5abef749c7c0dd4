// The main window against the simulated controller: the connection monitor,
// the status line, the error boxes and their silences, the port-access box,
// the baud alert, and the menu actions and command buttons.
//
// Message boxes are answered by a timer that watches the active modal widget.

#include <QSignalSpy>
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>
#include <QToolTip>

#include <functional>
#include <memory>

#include "commtimeoutadjust.h"
#include "connectedwindow.h"
#include "customparameteredit.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "firmwarecheck.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "kestrovainecom.h"
#include "xmltranslator.h"
#include "boundrows.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "pathcombobox.h"
#include "temperaturetab.h"
#include "ui_mainwindow.h"
#include "updatechecker.h"

namespace {

struct SeenBox {
    QString className;
    QString title;
    QString text;
    QString informative;
    QString detailed;
    QStringList buttons;
    QList<int> roles;  // QMessageBox::ButtonRole of each of `buttons`
    int icon = -1;     // QMessageBox::Icon
    bool monitorActive = false;
};

// Watches for modal dialogs and answers each: a message box by the button
// whose text is `choice` (or its default), any other dialog by rejecting it.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QString choice = QString(), std::function<bool()> monitorActive = {})
        : choice(std::move(choice))
        , monitorActive(std::move(monitorActive))
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer.start(10);
    }
    QList<SeenBox> seen;
    QString choice;
    // The choices for the boxes after the next one, in order; each becomes
    // `choice` once the box before it is answered.
    QStringList nextChoices;
    // Runs while a newly seen dialog is still open, before it is answered.
    std::function<void()> whileOpen;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == last)
            return;
        last = modal;
        SeenBox entry;
        entry.className = QString::fromLatin1(modal->metaObject()->className());
        entry.title = modal->windowTitle();
        entry.monitorActive = monitorActive ? monitorActive() : false;
        if (whileOpen) {
            auto hook = std::move(whileOpen);
            whileOpen = nullptr;
            hook();
        }
        if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
            entry.text = box->text();
            entry.informative = box->informativeText();
            entry.detailed = box->detailedText();
            entry.icon = int(box->icon());
            for (QAbstractButton* button : box->buttons()) {
                // Not the box's own "Show Details..." button.
                if (box->buttonRole(button) != QMessageBox::ActionRole) {
                    entry.buttons << button->text();
                    entry.roles << int(box->buttonRole(button));
                }
            }
            seen.append(entry);
            const QString answer = choice;
            if (!nextChoices.isEmpty())
                choice = nextChoices.takeFirst();
            for (QAbstractButton* button : box->buttons()) {
                if (!answer.isEmpty() && button->text() == answer) {
                    button->click();
                    return;
                }
            }
            if (QAbstractButton* button = box->button(QMessageBox::Ok))
                button->click();
            else
                box->reject();
            return;
        }
        seen.append(entry);
        if (QDialog* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::function<bool()> monitorActive;
    QPointer<QWidget> last;
    QTimer timer;
};

// Frames of the read-all's first request and of a connection check.
const std::vector<uint8_t> FIRST_READ_ALL_REQUEST = { 0x01, 0x03, 0x00, 0x00, 0x00, 0x7D };
// A connection check's read of the live block (42 registers from 258).
const std::vector<uint8_t> CHECK_REQUEST = { 0x01, 0x03, 0x01, 0x02, 0x00, 0x2A };

int countRequests(const std::vector<ksim::LogEntry>& log, const std::vector<uint8_t>& prefix)
{
    int count = 0;
    for (const ksim::LogEntry& entry : log) {
        if (entry.request.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), entry.request.begin()))
            ++count;
    }
    return count;
}

// Every frame the simulator saw that starts with the prefix (a poll's
// repeats too).
int countRequests(const ksim::Simulator& sim, const std::vector<uint8_t>& prefix)
{
    return countRequests(sim.log(), prefix);
}

// The read-alls started: their first requests, a resend of one counted once.
int readAllsStarted(const ksim::Simulator& sim)
{
    return countRequests(kvtest::withoutResends(sim.log()), FIRST_READ_ALL_REQUEST);
}

QTimer* monitorOf(MainWindow& window)
{
    return kvtest::connectionMonitor(window);
}

// Holds the port the way a second instance would; null while the link has
// it open for a transaction.
std::unique_ptr<QSerialPort> holdPort(const QString& path)
{
    auto other = std::make_unique<QSerialPort>(path);
    if (!other->open(QIODevice::ReadWrite))
        return nullptr;
    return other;
}

const char* const NOT_CONNECTED = "Controller is not connected";

} // namespace

class TstConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectsAndReads();
    void failedCheckDisconnectsNextReconnects();
    void statusLineTexts_data();
    void statusLineTexts();
    void errorPopupSilences_data();
    void errorPopupSilences();
    void portAccessBox_data();
    void portAccessBox();
    void refusedPortWhileDisconnectedShowsNoBox();
    void baudAlertFollowsLink();
    void refusedCommitBox();
    void unconfirmedCommit_data();
    void unconfirmedCommit();
    void refusedReadNamesAnswer_data();
    void refusedReadNamesAnswer();
    void refusingControllerIsThere_data();
    void refusingControllerIsThere();
    void lostPortDuringReadShowsOneBox_data();
    void lostPortDuringReadShowsOneBox();
    void failedReadAllKeepsTabs();
    void portBoxFollowsListener();
    void hardwareErrorPendingHoldsPortAndBoxes();
    void readButtons();
    void restoreAndSaveButtons();
    void restoreBelongsToOneConnection_data();
    void restoreBelongsToOneConnection();
    void checkAnsweredByPortLeft_data();
    void checkAnsweredByPortLeft();
    void fileRoundTripKeepsRawValues();
    void menuActions();
    void updateCheckGate();
    void portAccessCloseThisInstance_data();
    void portAccessCloseThisInstance();
    void statusLineShowsWholeText_data();
    void statusLineShowsWholeText();
    void answeringControllerStaysConnected_data();
    void answeringControllerStaysConnected();
    void lateLiveBlockReply_data();
    void lateLiveBlockReply();

private:
    // The working folder and the simulator on a pty below it, listed for
    // the port listener.
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstConnection::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyConn"))));
}

void TstConnection::cleanup()
{
    fx.reset();
}

// Choosing the simulated controller's port: the next check connects, a
// read-all runs, and the status line names the model.
void TstConnection::connectsAndReads()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.initControllerConnectionMonitor();
    QVERIFY(!ui->readAll->isEnabled());

    // The port box starts on the empty item: nothing is used.
    QCOMPARE(window.portSelector()->currentText(), QString());
    QTest::qWait(1500);
    QVERIFY(!window.controllerCountsConnected());
    QCOMPARE(readAllsStarted(fx->sim), 0);

    window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 5000);
    // The new connection's read-all holds the firmware-update button.
    QVERIFY(!ui->FWUpdateButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 10000);
    QVERIFY(ui->FWUpdateButton->isEnabled());
    QCOMPARE(readAllsStarted(fx->sim), 1);
    QVERIFY(ui->readAll->isEnabled());
    QVERIFY(ui->read->isEnabled());
    QVERIFY(ui->dashboardStartStopButton->isEnabled());
    QVERIFY(!ui->fw_v59xx->isEnabled());

    // The profile is a Mirovander V4 Z9; the next check shows it.
    QCOMPARE(window.device()->getControllerType().name, QStringLiteral("Mirovander V4 Z9"));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), QStringLiteral("Mirovander V4 Z9 is connected"), 3000);
}

void TstConnection::failedCheckDisconnectsNextReconnects()
{
    MainWindow window;
    // Every read-all ends with a write of register 509 (the access gate
    // closes); stopping the simulator while it is on its way reports a
    // failed write.
    ModalAnswerer answerer;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    QSignalSpy linkGone(window.linkEngine(), &KestrovaineCom::controllerDisconnected);
    const int readsBefore = readAllsStarted(fx->sim);

    // One unanswered check is enough for the window (the link itself reports
    // a disconnect only after three).
    QTest::qWait(200);
    ksim::Faults faults;
    faults.silentRequests = 1;
    fx->sim.setFaults(faults);
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 3000);
    QCOMPARE(window.statusLine()->text(), QString::fromLatin1(NOT_CONNECTED));
    QVERIFY(!ui->readAll->isEnabled());
    QVERIFY(!ui->write->isEnabled());
    QVERIFY(ui->fw_v59xx->isEnabled());
    QCOMPARE(linkGone.size(), 0);

    // The next good check reconnects and reads again.
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 10000);
    QCOMPARE(readAllsStarted(fx->sim), readsBefore + 1);
    QVERIFY(ui->readAll->isEnabled());

    // Stopping the simulator behaves as a lost connection.
    fx->sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), QString::fromLatin1(NOT_CONNECTED), 5000);
}

void TstConnection::statusLineTexts_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("dashboard");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("devLine");  // last Dev Screen line, or empty: not checked

    const QString model = QStringLiteral("Mirovander V4 Z9 is connected");
    const QString notConnected = QString::fromLatin1(NOT_CONNECTED);
    QTest::newRow("success, Basic Setup") << "good" << false << "Success" << "";
    QTest::newRow("success, Dashboard") << "good" << true << model << "";
    QTest::newRow("exception reply, Basic Setup")
        << "exception" << false << "Invalid address or params" << "Invalid address or params";
    QTest::newRow("exception reply, Dashboard") << "exception" << true << notConnected << notConnected;
    QTest::newRow("not sent, Basic Setup")
        << "unsent" << false << "Message could not be sent" << "Message could not be sent";
    QTest::newRow("not sent, Dashboard") << "unsent" << true << notConnected << notConnected;
    // The first try goes unanswered and the request is sent again; the
    // texts are taken when the resend is announced.
    QTest::newRow("resent, Basic Setup") << "timeout" << false << "Communicating..." << "\n\nCommunicating...";
    QTest::newRow("resent, Dashboard") << "timeout" << true << "Communicating..." << "\n\nCommunicating...";
}

// The status line (and the Dev Screen log) after a request, by its outcome
// and the current tab.
void TstConnection::statusLineTexts()
{
    QFETCH(QString, request);
    QFETCH(bool, dashboard);
    QFETCH(QString, label);
    QFETCH(QString, devLine);

    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    ModalAnswerer answerer;
    ui->tabWidget->setCurrentIndex(dashboard ? 4 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 3000);
    // Connection checks would write the label too.
    monitorOf(window)->stop();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 3000);
    if (request == QLatin1String("unsent"))
        window.portSelector()->setCurrentIndex(0);

    // What the window shows right after it has handled the outcome.
    QString shown;
    QString devText;
    bool ended = false;
    const auto record = [&]() {
        shown = window.statusLine()->text();
        devText = ui->replyText->toPlainText();
    };
    if (request == QLatin1String("timeout")) {
        connect(link, &KestrovaineCom::timeoutOccured, this, record);
        ksim::Faults faults;
        faults.silentRequests = 1;
        fx->sim.setFaults(faults);
    } else {
        connect(link, &KestrovaineCom::replyProcessed, this, record);
    }
    connect(link, &KestrovaineCom::comError, this, [&]() {
        record();
        ended = true;
    });
    connect(link, &KestrovaineCom::comSuccess, this, [&]() { ended = true; });

    if (request == QLatin1String("exception"))
        link->oneRead(72, 0);      // zero registers: the controller answers with an exception
    else
        link->oneRead(72);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
    QCOMPARE(shown, label);
    if (!devLine.isEmpty())
        QVERIFY2(devText.endsWith(devLine), qPrintable(devText.right(200)));
    disconnect(link, nullptr, this, nullptr);
}

void TstConnection::errorPopupSilences_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("shown");

    QTest::newRow("Basic Setup tab") << "basic" << true;
    QTest::newRow("Dev Screen tab") << "dev" << true;
    QTest::newRow("Dashboard tab") << "dashboard" << false;
    QTest::newRow("command-line mode") << "windowless" << false;
}

// A failed read reports through the link's errorMessage: a warning box on
// most tabs, nothing on the Dashboard or in the command-line mode. The
// monitor goes on while the box is open.
void TstConnection::errorPopupSilences()
{
    QFETCH(QString, situation);
    QFETCH(bool, shown);

    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    QTimer* monitor = monitorOf(window);
    QVERIFY(monitor);

    if (situation == QLatin1String("dashboard"))
        ui->tabWidget->setCurrentIndex(4);
    else if (situation == QLatin1String("dev"))
        ui->tabWidget->setCurrentIndex(5);
    else
        ui->tabWidget->setCurrentIndex(0);
    if (situation == QLatin1String("windowless")) {
        QCommandLineParser parser;
        parser.addOptions({ { { "a", "addr" }, "a", "address" }, { { "w", "write" }, "w", "value" },
                            { { "s", "serial" }, "s", "serial" }, { { "b", "baud" }, "b", "baud" },
                            { { "r", "read" }, "r" }, { "i", "i" } });
        QVERIFY(parser.parse({ QStringLiteral("prog"), QStringLiteral("-i") }));
        // No address: the mode stops at once, but it has begun.
        QCOMPARE(window.windowlessRun(&parser), -1);
        QVERIFY(window.isWindowless());
    }

    QSignalSpy reports(window.linkEngine(), &KestrovaineCom::errorMessage);
    ModalAnswerer answerer(QString(), [monitor]() { return monitor->isActive(); });
    ksim::Faults faults;
    faults.noReply = true;
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 3000);
    fx->sim.setFaults(faults);
    window.linkEngine()->oneRead(72);
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 1, 10000);
    QTest::qWait(300);

    if (!shown) {
        QCOMPARE(answerer.seen.size(), 0);
        return;
    }
    QCOMPARE(answerer.seen.size(), 1);
    const SeenBox& box = answerer.seen.first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, reports.first().at(0).toString());
    QCOMPARE(box.text, reports.first().at(1).toString());
    QCOMPARE(box.buttons, QStringList{ QStringLiteral("OK") });
    QCOMPARE(box.icon, int(QMessageBox::Warning));
    // The checks go on while the box is open: a controller swapped
    // meanwhile is seen.
    QVERIFY(box.monitorActive);
    QVERIFY(monitor->isActive());
}

void TstConnection::portAccessBox_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("boxAgain");

    QTest::newRow("Continue") << "Continue" << true;
    QTest::newRow("Ignore until next startup") << "Ignore until next startup" << false;
}

// Another program holding the port (error code 2) while connected: the
// status line says so and the box offers its three choices.
void TstConnection::portAccessBox()
{
    QFETCH(QString, choice);
    QFETCH(bool, boxAgain);

    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    QSignalSpy portErrors(window.linkEngine(), &KestrovaineCom::comConnectError);
    ModalAnswerer answerer(choice);

    std::unique_ptr<QSerialPort> holder;
    QTRY_VERIFY_WITH_TIMEOUT((holder = holdPort(fx->port)) != nullptr, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(answerer.seen.size() == 1, 5000);
    QCOMPARE(portErrors.first().at(0).toInt(), 2);
    const SeenBox box = answerer.seen.first();
    QCOMPARE(box.text, QStringLiteral("<p>Communication error</p>"));
    QCOMPARE(box.informative, QStringLiteral("<p>Communication blocked. This normally means two copies of the "
                                             "Kestrovaine Suite are running. Please close one.</p>"));
    QVERIFY(box.detailed.startsWith(QStringLiteral("The COM port couldn't be accessed.")));
    QVERIFY(box.detailed.contains(QStringLiteral("\n\nThis can also happen if you don't have permission")));
    QCOMPARE(box.buttons, (QStringList{ QStringLiteral("Continue"), QStringLiteral("Close this instance"),
                                        QStringLiteral("Ignore until next startup") }));
    const int apply = int(QMessageBox::ApplyRole);
    QCOMPARE(box.roles, (QList<int>{ apply, apply, apply }));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 5000);
    QCOMPARE(window.statusLine()->text(), QString::fromLatin1(NOT_CONNECTED));

    // Released, the controller is found again.
    holder.reset();
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 5000);

    // A firmware update suppresses the box while it runs and then restores
    // the previous choice. Nobody watched the controller meanwhile: it is
    // found anew once the update is over.
    ui->FWUpdateButton->setEnabled(true);
    ui->FWUpdateButton->click();
    QVERIFY(!window.controllerCountsConnected());
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 5000);

    QTRY_VERIFY_WITH_TIMEOUT((holder = holdPort(fx->port)) != nullptr, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 5000);
    QTest::qWait(300);
    // The update's own boxes (this controller is too old for it) aside.
    int portBoxes = 0;
    for (const SeenBox& seen : answerer.seen)
        portBoxes += seen.text == box.text ? 1 : 0;
    QCOMPARE(portBoxes, boxAgain ? 2 : 1);
    holder.reset();
}

void TstConnection::refusedPortWhileDisconnectedShowsNoBox()
{
    QSerialPort holder(fx->port);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    MainWindow window;
    QSignalSpy portErrors(window.linkEngine(), &KestrovaineCom::comConnectError);
    ModalAnswerer answerer;
    window.initControllerConnectionMonitor();
    window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    QTRY_VERIFY_WITH_TIMEOUT(portErrors.size() >= 2, 5000);
    QCOMPARE(portErrors.first().at(0).toInt(), 2);
    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(!window.controllerCountsConnected());
    QCOMPARE(window.statusLine()->text(), QString::fromLatin1(NOT_CONNECTED));
}

// With 9600 bit/s configured, the port label is red with the rate once the
// window is disconnected, and black again when a controller answers.
void TstConnection::baudAlertFollowsLink()
{
    QVERIFY(fx->folder.writeSettings(QStringLiteral("[General]\nfirstRun=false\ncommBaudrate=9600\n")));
    fx->sim.setBaud(9600);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* label = window.portSelectorLabel();
    ModalAnswerer answerer;

    window.initControllerConnectionMonitor();
    window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    // Choosing a port marks the controller disconnected first.
    QCOMPARE(label->text(), QStringLiteral("Serial Port:\nAlert: 9600 baud"));
    QCOMPARE(label->styleSheet(), QStringLiteral("QLabel {color: red;}"));
    QVERIFY(label->toolTip().startsWith(
        QStringLiteral("<p>The software is currently configured to use a non-standard (9600 bits/s) baudrate")));

    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 5000);
    QCOMPARE(label->text(), QStringLiteral("Serial Port:"));
    QCOMPARE(label->styleSheet(), QStringLiteral("QLabel {color: black;}"));
    // The port help, which the port box's tooltip ends with.
    QCOMPARE(label->toolTip(), qobject_cast<PathComboBox*>(window.portSelector())->helpToolTip());

    // Lost again: the alert returns (the read-all of the new connection may
    // fail with it; the answerer closes its box).
    fx->sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 5000);
    QCOMPARE(label->text(), QStringLiteral("Serial Port:\nAlert: 9600 baud"));
    QCOMPARE(label->styleSheet(), QStringLiteral("QLabel {color: red;}"));
}

// A commit refused because the motor turns: the values are marked unsaved
// again and a box says why, on the Dashboard tab too; the status line says it
// as long as the box is open (the connection checks go on, silently).
void TstConnection::refusedCommitBox()
{
    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    ui->tabWidget->setCurrentIndex(4);
    fx->sim.setCommitMode(ksim::CommitMode::MotorRunning);
    QTimer* monitor = monitorOf(window);
    QVERIFY(monitor);
    ModalAnswerer answerer(QString(), [monitor]() { return monitor->isActive(); });
    QSignalSpy refused(window.linkEngine(), &KestrovaineCom::motorRunning);

    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
    window.device()->getParameter(73)->setRegisterValue(1234);
    QVERIFY(window.device()->getUnsavedValues().contains(73));
    // While the box is open, for longer than the connection monitor's
    // period: the line keeps saying why the save failed.
    QString lineWhileOpen;
    answerer.whileOpen = [&]() {
        QTest::qWait(1300);
        lineWhileOpen = window.statusLine()->text();
    };
    ui->saveParamsBasic->setEnabled(true);
    ui->saveParamsBasic->click();
    QTRY_VERIFY_WITH_TIMEOUT(refused.size() == 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 5000);
    const SeenBox& box = answerer.seen.first();
    QCOMPARE(lineWhileOpen, QStringLiteral("Save refused: the motor is running"));
    QVERIFY(box.monitorActive);
    QVERIFY(monitorOf(window)->isActive());
    QCOMPARE(box.title, QStringLiteral("Save Error"));
    QCOMPARE(box.icon, int(QMessageBox::Warning));
    QCOMPARE(box.text,
             QStringLiteral("Save Error: The motor is currently running and you are trying to save values to the "
                            "Kestrovaine.\n\nWhile the values update the Kestrovaine's current state, they will "
                            "not be permanently saved to the controller. You must ensure the motor is not running "
                            "before a permenant save can occur.\n\nPlease try again when the motor is not "
                            "running."));
    // Written but not committed: the change is unsaved again.
    QCOMPARE(int(fx->sim.reg(73)), 1234);
    QCOMPARE(int(fx->sim.flashReg(73)), 1000);
    QVERIFY(window.device()->getUnsavedValues().contains(73));
    QCOMPARE(window.statusLine()->text(), QStringLiteral("Save refused: the motor is running"));
}

void TstConnection::unconfirmedCommit_data()
{
    // How the controller answers the commit once the value is written: a
    // control-channel command before Save, or ("read-back refused") the
    // refusal of register 511 once the commit's write is answered.
    QTest::addColumn<QString>("fault");
    // The box's text after its first line.
    QTest::addColumn<QString>("why");
    // The status line at the end, or empty: not checked.
    QTest::addColumn<QString>("line");
    // The controller did save (only its answer was refused).
    QTest::addColumn<bool>("flashed");
    // Requests of the commit were sent again for want of an answer.
    QTest::addColumn<bool>("resent");
    const QString tail = QStringLiteral(
        " It holds the values written for now and may lose them when it is switched off.");
    const QString trySave = QStringLiteral("\n\nTry Save again. To see what the controller kept, switch it off and "
                                           "on again, then read its parameters.\n\nThe values stay marked as "
                                           "unsaved (**).");
    const QString refused = QStringLiteral("Request refused by the controller: Slave device failure (exception 4)");
    const QString answer = QStringLiteral("\nController's answer: Slave device failure (exception 4)");
    QTest::newRow("flash failure")
        << "mode flashfail"
        << QStringLiteral("The controller answered, but did not confirm writing its settings to flash.") + tail
               + trySave
        << QStringLiteral("Not saved: the controller did not confirm writing its settings to flash") << false
        << false;
    QTest::newRow("save request refused")
        << "exception 4 511"
        << QStringLiteral("The values were written, but the controller refused to write its settings to flash.")
               + tail + answer + trySave
        << refused << false << false;
    QTest::newRow("read-back refused")
        << "read-back refused"
        << QStringLiteral("The values were written, but the controller refused to tell whether it wrote its "
                          "settings to flash.")
               + tail + answer + trySave
        << refused << true << false;
    // The controller answers the writes of the power limit and of the
    // reference PAS power that follows it (122, the last one), then nothing
    // more: the commit's identity read, before the save request, goes
    // unanswered.
    QTest::newRow("silent before the save request")
        << "trapwrite 122"
        << QStringLiteral("The values were written, but the controller stopped answering before it was asked to "
                          "write its settings to flash.")
               + tail
               + QStringLiteral("\nError code: 0 - Timeout Error\n\nThe values stay marked as unsaved (**)."
                                "\n\nThis is likely a disconnection between the controller and your computer.\n"
                                "Ensure your controller is: \n"
                                "  - Not running while you're trying to save parameters or autotune\n"
                                "  - Connected correctly to the power source\n"
                                "  - Connected correctly to the serial cord\n"
                                "  - Connected correctly to the computer\n"
                                "\nand please try again."
                                "\n\nIf this error continues to reappear and the connection has been checked, "
                                "please go to File->Preferences->Communication Speed, double the 'Communication "
                                "Timeout' time, and try again.\n\nIf that does not resolve the issue, it is likely "
                                "that the CRC check is failing (data coming from the controller is corrupted), "
                                "likely due to using a noisy power supply or electromagnetic interference.Try using "
                                "a battery instead of a power supply, reducing cable length, checking connections, "
                                "and straightening any loops of cable")
        << QString() << false << true;
}

// Save with a controller that takes every write but does not confirm writing
// its settings to flash (or refuses or leaves unanswered the commit's
// request): the box and the status line say that the values were written and
// not saved (not a success, not a failed write), and the values stay unsaved.
void TstConnection::unconfirmedCommit()
{
    QFETCH(QString, fault);
    QFETCH(QString, why);
    QFETCH(QString, line);
    QFETCH(bool, flashed);
    QFETCH(bool, resent);
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    ModalAnswerer answerer;
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);
    monitorOf(window)->stop();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 3000);
    if (fault == "read-back refused") {
        connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (link->getMode() == KestrovaineCom::ModeWrite && link->getStatus() == KestrovaineCom::StatusSuccess
                && kvtest::requestsCovering(fx->sim, 0x10, 511) > 0)
                fx->sim.command("exception 4 511");
        });
    } else {
        QCOMPARE(fx->sim.command(fault.toStdString()), std::string("ok"));
    }
    fx->sim.clearLog();
    // The line as each chain of the save ends.
    QStringList endLines;
    connect(link, &KestrovaineCom::comSuccess, this, [&]() { endLines << window.statusLine()->text(); });
    connect(link, &KestrovaineCom::comError, this, [&]() { endLines << window.statusLine()->text(); });
    QSignalSpy resends(link, &KestrovaineCom::timeoutOccured);

    window.device()->getParameter(73)->setRegisterValue(1234);
    QVERIFY(ui->saveParamsBasic->isEnabled());
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 3000);
    disconnect(link, nullptr, this, nullptr);

    const SeenBox& box = answerer.seen.first();
    QCOMPARE(box.title, QStringLiteral("Save to Flash Fail"));
    QCOMPARE(box.text, QStringLiteral("Save not confirmed. Could not save parameter(s) requested.\n") + why);
    QVERIFY(!endLines.isEmpty());
    if (!line.isEmpty()) {
        QCOMPARE(endLines.last(), line);
        QCOMPARE(window.statusLine()->text(), line);
    }
    QCOMPARE(resends.size() > 0, resent);
    // Written to the controller's memory; not confirmed in its flash: still
    // unsaved.
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, 73), 1);
    QCOMPARE(int(fx->sim.reg(73)), 1234);
    QCOMPARE(int(fx->sim.flashReg(73)), flashed ? 1234 : 1000);
    QVERIFY(window.device()->getUnsavedValues().contains(73));
    QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));
    // The commit command is no edit of its own.
    QVERIFY(!window.device()->getUnsavedValues().contains(511));
}

void TstConnection::refusedReadNamesAnswer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("address");   // the register whose requests are refused
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("box");      // the Dashboard shows no boxes

    const QString failure = QStringLiteral("Slave device failure (exception 4)");
    QTest::newRow("Read Parameters") << "readAll" << 4 << 73 << failure << true;
    QTest::newRow("Read Parameters, illegal data address")
        << "readAll" << 2 << 100 << QStringLiteral("Illegal data address (exception 2)") << true;
    QTest::newRow("Advanced Setup Read All") << "readAllAdvanced" << 4 << 73 << failure << true;
    QTest::newRow("Dev Screen Read All") << "readAllDev" << 4 << 73 << failure << true;
    QTest::newRow("Dev Screen single read") << "read" << 4 << 73 << failure << true;
    // The write of register 508 is answered, the read of the faults refused.
    QTest::newRow("Clear Faults") << "clearFaults" << 4 << 260 << failure << true;
    // Past the 42 registers of the connection check, inside the block.
    QTest::newRow("Dashboard block read") << "dashboard" << 4 << 330 << failure << false;
    // The wizard's check that the motor stands still (register 477).
    QTest::newRow("Autotune motor check") << "autotune" << 4 << 477 << failure << true;
}

// A read the controller refuses, by each path the user takes to one: the
// request goes out once and is not sent again, the box names the
// controller's answer, and the status line says the request was refused,
// also once the access gate's write that ends every read-all has been
// answered.
void TstConnection::refusedReadNamesAnswer()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(int, address);
    QFETCH(QString, answer);
    QFETCH(bool, box);

    if (path == QLatin1String("clearFaults"))
        fx->sim.setReg(258, 0x0002);
    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    kvtest::BoxAnswerer boxes;
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);
    // Connection checks would write the line too.
    monitorOf(window)->stop();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty(), 3000);

    fx->sim.clearLog();
    QCOMPARE(fx->sim.command(QStringLiteral("exception %1 %2").arg(code).arg(address).toStdString()),
             std::string("ok"));
    QString endLine;
    const auto record = [&]() { endLine = window.statusLine()->text(); };
    connect(link, &KestrovaineCom::comSuccess, this, record);
    connect(link, &KestrovaineCom::comError, this, record);
    QSignalSpy failed(link, &KestrovaineCom::comError);
    // A request is sent again only when no answer came in time (a late one,
    // on a busy machine), never after the controller's refusal.
    bool resentAfterRefusal = false;
    connect(link, &KestrovaineCom::timeoutOccured, this,
            [&]() { resentAfterRefusal = resentAfterRefusal || link->getExceptionCode() >= 0; });

    if (path == QLatin1String("read")) {
        ui->addressInput->setValue(address);
        QVERIFY(ui->read->isEnabled());
        ui->read->click();
    } else if (path == QLatin1String("clearFaults")) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->clearFaults->isEnabled(), 5000);
        ui->clearFaults->click();
    } else if (path == QLatin1String("dashboard")) {
        ui->tabWidget->setCurrentIndex(4);
    } else if (path == QLatin1String("autotune")) {
        // The wizard runs modally: the test goes on from timers until the
        // refusal's box has been answered, then closes the wizard.
        QTRY_VERIFY_WITH_TIMEOUT(ui->autotuneWizard->isEnabled(), 5000);
        QTimer driver;
        bool launched = false;
        connect(&driver, &QTimer::timeout, this, [&]() {
            auto* wizard = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!wizard || qobject_cast<QMessageBox*>(wizard))
                return;
            if (!launched) {
                for (QAbstractButton* button : wizard->findChildren<QAbstractButton*>()) {
                    if (button->isVisible() && button->text().remove(QLatin1Char('&')) == "Launch Static Test") {
                        launched = true;
                        button->click();
                        return;
                    }
                }
            } else if (!boxes.titles.isEmpty() && link->getMode() == KestrovaineCom::ModeIdle) {
                wizard->reject();
            }
        });
        driver.start(50);
        ui->autotuneWizard->click();
        QVERIFY(launched);
    } else {
        auto* button = window.findChild<QPushButton*>(path);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
    }

    if (box) {
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 1, 10000);
        // What follows the failure (the access gate's write) has ended too.
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty(),
                                 5000);
        QTest::qWait(150);
        QCOMPARE(boxes.titles, QStringList{ QStringLiteral("Read Fail") });
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("\nController's answer: ") + answer + "\n"),
                 qPrintable(boxes.texts.first()));
        // Refused once, never asked again.
        QCOMPARE(kvtest::requestsCovering(fx->sim, 0x03, address), 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() >= 2, 10000);
        ui->tabWidget->setCurrentIndex(0);
        QCOMPARE(boxes.titles, QStringList());
    }
    disconnect(link, nullptr, this, nullptr);
    QVERIFY(!resentAfterRefusal);
    QCOMPARE(endLine, QStringLiteral("Request refused by the controller: ") + answer);
    // The controller answered: it is still connected.
    QVERIFY(window.controllerCountsConnected());
    QVERIFY(ui->readAll->isEnabled());
}

void TstConnection::refusingControllerIsThere_data()
{
    QTest::addColumn<bool>("connectedFirst");
    QTest::newRow("refuses once connected") << true;
    QTest::newRow("refuses from the start") << false;
}

// A controller that refuses every request, the connection checks too, is
// there: the window keeps what it shows, the status line names the answer,
// no box opens for the checks, and once it answers again all is as before
// (a controller first met refusing is then read).
void TstConnection::refusingControllerIsThere()
{
    QFETCH(bool, connectedFirst);
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    ModalAnswerer answerer;
    QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
    const QString refused = QStringLiteral("Request refused by the controller: Slave device failure (exception 4)");
    if (connectedFirst) {
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);
        QCOMPARE(fx->sim.command("exception 4"), std::string("ok"));
    } else {
        QCOMPARE(fx->sim.command("exception 4"), std::string("ok"));
        window.initControllerConnectionMonitor();
        window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    }
    fx->sim.clearLog();
    // Four checks, all refused.
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(fx->sim, { 0x01, 0x03, 0x01, 0x02, 0x00, 0x2A }) >= 4, 10000);
    QCOMPARE(window.statusLine()->text(), refused);
    QCOMPARE(window.controllerCountsConnected(), connectedFirst);
    QCOMPARE(ui->readAll->isEnabled(), connectedFirst);
    QCOMPARE(lost.size(), 0);
    QCOMPARE(answerer.seen.size(), 0);
    // Nothing but the checks went out.
    QCOMPARE(readAllsStarted(fx->sim), 0);

    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    QCOMPARE(fx->sim.command("exception 0"), std::string("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLine()->text(), QStringLiteral("Mirovander V4 Z9 is connected"), 5000);
    QVERIFY(window.controllerCountsConnected());
    QVERIFY(ui->readAll->isEnabled());
    if (!connectedFirst) {
        QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 10000);
        QVERIFY(window.device()->isValid());
    }
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(lost.size(), 0);
}

// The cable is pulled while Read Parameters runs: one box, titled for the
// read and saying the port was lost; what was asked for behind the failed
// read (the access gate's write at the end of every read-all) ends quietly,
// and the window keeps its tabs while the box is up and after it.
// The port's loss is told as such whichever the program notices first: the
// port failing the next request, or the system's listing dropping the port
// (which moves the selection) while a request still waits for its reply.
void TstConnection::lostPortDuringReadShowsOneBox_data()
{
    QTest::addColumn<int>("replyTimeout");
    QTest::newRow("the port fails first") << 0;
    // A reply window longer than the listing's poll: the listing drops the
    // port while the request in flight waits.
    QTest::newRow("the listing drops the port first") << 4000;
}

void TstConnection::lostPortDuringReadShowsOneBox()
{
    QFETCH(int, replyTimeout);
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    if (replyTimeout > 0)
        window.linkEngine()->setTimeoutTime(replyTimeout);
    Ui::MainWindow* ui = window.form();
    QWidget* temperaturePage = window.temperature()->page();
    QCOMPARE(ui->tabWidget->indexOf(temperaturePage), 2);
    const int tabCount = ui->tabWidget->count();
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);

    ModalAnswerer answerer;
    int tabsWhileOpen = -1;
    int temperatureIndexWhileOpen = -1;
    answerer.whileOpen = [&]() {
        tabsWhileOpen = ui->tabWidget->count();
        temperatureIndexWhileOpen = ui->tabWidget->indexOf(temperaturePage);
    };
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    fx->sim.clearLog();
    ui->readAll->click();
    // Two requests into the read-all the port goes away.
    QTRY_VERIFY_WITH_TIMEOUT(fx->sim.log().size() >= 2, 5000);
    ksim::Faults gone;
    gone.gone = true;
    fx->sim.setFaults(gone);
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 5000);
    // What the read-all sent until it failed (with a short reply timeout a
    // request or two more than the two above); nothing may follow it.
    const size_t sentUntilTheFailure = fx->sim.log().size();
    // Time for a second box, for the listener to drop the port and for the
    // connection monitor to give up on the controller.
    QTest::qWait(2500);

    QStringList titles;
    for (const SeenBox& box : answerer.seen)
        titles << box.title;
    QCOMPARE(titles, QStringList{QStringLiteral("Read Fail")});
    const QString text = answerer.seen.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("Communication fail. Could not read parameter(s) requested.\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(" was lost: ")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("selection changed")), qPrintable(text));
    QCOMPARE(tabsWhileOpen, tabCount);
    QCOMPARE(temperatureIndexWhileOpen, 2);
    QCOMPARE(ui->tabWidget->count(), tabCount);
    QCOMPARE(ui->tabWidget->indexOf(temperaturePage), 2);
    // Nothing went out after the failure, and nothing is left to go out
    // later.
    QCOMPARE(fx->sim.log().size(), sentUntilTheFailure);
    QVERIFY(window.linkEngine()->getWriteQueue().isEmpty());
    QVERIFY(window.linkEngine()->getReadQueue().isEmpty());
}

// A read-all that fails once the controller counts as gone (its model
// forgotten) judges no model: the Temperature tab stays where it is.
void TstConnection::failedReadAllKeepsTabs()
{
    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    Ui::MainWindow* ui = window.form();
    QWidget* temperaturePage = window.temperature()->page();
    QCOMPARE(ui->tabWidget->indexOf(temperaturePage), 2);
    const int tabCount = ui->tabWidget->count();
    ModalAnswerer answerer;

    ksim::Faults gone;
    gone.gone = true;
    fx->sim.setFaults(gone);
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 5000);
    // The model is forgotten: judged now, it would need no Temperature tab.
    QVERIFY(!window.device()->needsTemperatureTab());

    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.linkEngine()->readAll();
    QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, 5000);
    QVERIFY(!window.linkEngine()->lastReadAllSucceeded());
    QCOMPARE(ui->tabWidget->count(), tabCount);
    QCOMPARE(ui->tabWidget->indexOf(temperaturePage), 2);
}

// The port box follows the listener: a new adapter goes on top and is
// chosen, a known name is not added twice, and unplugging the chosen adapter
// moves to the next item and disconnects.
void TstConnection::portBoxFollowsListener()
{
    ksim::Simulator second;
    const QString secondPath = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyPlug")));
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + secondPath).toLocal8Bit());

    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    QComboBox* box = window.portSelector();
    const int items = box->count();
    // A read cut short by the unplugging may report in a box.
    ModalAnswerer answerer;

    // A name already listed adds nothing and changes no choice.
    window.addPortToDropdown(SerialPortEntry::fromPath(fx->port));
    QCOMPARE(box->count(), items);
    QCOMPARE(box->currentText(), fx->port);
    QVERIFY(window.controllerCountsConnected());

    // A new adapter is inserted at the top and chosen, and the controller of
    // the old port counts as lost. That state is looked at as soon as the
    // window has handled the insertion: with a short reply timeout the new
    // controller may count as connected again before a polling check runs.
    bool sampledAfterInsertion = false;
    bool connectedAfterInsertion = true;
    QObject::connect(box->model(), &QAbstractItemModel::rowsInserted, &window, [&]() {
        QMetaObject::invokeMethod(
            &window,
            [&]() {
                if (sampledAfterInsertion)
                    return;
                sampledAfterInsertion = true;
                connectedAfterInsertion = window.controllerCountsConnected();
            },
            Qt::QueuedConnection);
    });
    std::string error;
    QVERIFY2(second.start(secondPath.toStdString(), &error), error.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), items + 1, 5000);
    QCOMPARE(box->itemText(0), secondPath);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(window.linkEngine()->getPortName(), secondPath);
    // The sample runs once the window has handled the insertion: wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(sampledAfterInsertion, 5000);
    QVERIFY(!connectedAfterInsertion);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 5000);

    // Unplugged, it leaves the box; the neighbouring item is chosen.
    second.stop();
    QTRY_COMPARE_WITH_TIMEOUT(box->findText(secondPath), -1, 5000);
    QCOMPARE(box->count(), items);
    QCOMPARE(window.linkEngine()->getPortName(), box->currentText());
    QVERIFY(box->currentText() != secondPath);
}

// While the report of an unsupported controller is open, a newly plugged
// adapter is listed but not chosen, and link errors show no box.
void TstConnection::hardwareErrorPendingHoldsPortAndBoxes()
{
    fx->sim.setReg(256, 5000);  // a firmware revision the program does not support
    ksim::Simulator second;
    const QString secondPath = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyLate")));
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + secondPath).toLocal8Bit());

    MainWindow window;
    QComboBox* box = window.portSelector();
    QSignalSpy reports(window.linkEngine(), &KestrovaineCom::errorMessage);
    bool listedNotChosen = false;
    int boxesWhileOpen = -1;
    ModalAnswerer answerer;
    answerer.whileOpen = [&]() {
        std::string error;
        QVERIFY2(second.start(secondPath.toStdString(), &error), error.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(box->findText(secondPath) >= 0, 5000);
        listedNotChosen = box->currentText() != secondPath;
        emit window.linkEngine()->errorMessage(QStringLiteral("Read Fail"), QStringLiteral("late failure"));
        QTest::qWait(100);
        boxesWhileOpen = answerer.seen.size();
    };

    window.initControllerConnectionMonitor();
    box->setCurrentIndex(box->findText(fx->port));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QVERIFY2(answerer.seen.first().title.startsWith(QStringLiteral("Hardware Error")),
             qPrintable(answerer.seen.first().title));
    QVERIFY(listedNotChosen);
    QCOMPARE(boxesWhileOpen, 0);  // no second box opened over the report
    QVERIFY(!window.controllerCountsConnected());

    // Once the report is closed, the next adapter is chosen again.
    second.stop();
    QTRY_COMPARE_WITH_TIMEOUT(box->findText(secondPath), -1, 5000);
    QVERIFY(second.start(secondPath.toStdString()));
    QTRY_COMPARE_WITH_TIMEOUT(box->currentText(), secondPath, 5000);
    second.stop();
}

// Every Read button starts a read-all and holds the firmware-update button
// until it completes; a second press during a read-all adds nothing.
void TstConnection::readButtons()
{
    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);

    for (QPushButton* button :
         { ui->readAll, ui->readAllAdvanced, ui->readAllTemperature, ui->readAllPedalAssist, ui->readAllDev }) {
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
        readDone.clear();
        const int before = readAllsStarted(fx->sim);
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        button->click();
        QVERIFY2(!ui->FWUpdateButton->isEnabled(), qPrintable(button->objectName()));
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
        QVERIFY(ui->FWUpdateButton->isEnabled());
        QTest::qWait(50);
        QCOMPARE(readDone.size(), 1);
        QCOMPARE(readAllsStarted(fx->sim), before + 1);
    }
}

// Restore gives back the values first read; Save writes the changed ones.
void TstConnection::restoreAndSaveButtons()
{
    MainWindow window;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Parameter* maxPower = window.device()->getParameter(73);
    QVERIFY(maxPower);
    QVERIFY(window.device()->isValid());
    // The editing gate keeps the first values read once the model is valid;
    // Restore only needs such a snapshot to exist.
    if (!window.device()->areFirstReadValuesSaved())
        window.device()->saveFirstReadValues();
    const int firstRead = maxPower->getRegisterValue();
    QCOMPARE(firstRead, 1000);

    for (QPushButton* button : { ui->restore, ui->restoreAdvanced, ui->restoreTemperature, ui->restorePedalAssist }) {
        maxPower->setRegisterValue(1200);
        QCOMPARE(maxPower->getRegisterValue(), 1200);
        button->setEnabled(true);
        button->click();
        QCOMPARE(maxPower->getRegisterValue(), firstRead);
    }

    int value = 1000;
    for (QPushButton* button : { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsTemperature,
                                 ui->saveParamsPedalAssist, ui->writeAllDev }) {
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
        value += 10;
        maxPower->setRegisterValue(value);
        QSignalSpy saved(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
        button->setEnabled(true);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(saved.size() == 1, 10000);
        QCOMPARE(int(fx->sim.reg(73)), value);
        QCOMPARE(int(fx->sim.flashReg(73)), value);
    }
}

// The first values read belong to one connection: another controller on
// another port, a lost connection or a hardware-error report drops them,
// and the next read-all keeps new ones. Restore never brings one
// controller's settings into another.
void TstConnection::restoreBelongsToOneConnection_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("another port") << "port";
    QTest::newRow("connection lost") << "lost";
    QTest::newRow("hardware-error report") << "report";
}

void TstConnection::restoreBelongsToOneConnection()
{
    QFETCH(QString, end);
    ksim::Simulator second;
    const QString secondPath = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
    if (end == "port") {
        QVERIFY(kvtest::startSimulator(second, secondPath));
        // Another controller (its own serial number), with its own power
        // limit kept in its flash.
        second.setRegAndFlash(238, 4243);
        second.setRegAndFlash(73, 800);
        second.setRegAndFlash(122, 800);  // the reference PAS power follows the power limit
        qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + secondPath).toLocal8Bit());
    }
    MainWindow window;
    ModalAnswerer answerer;
    QVERIFY(fx->connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    Parameter* maxPower = device->getParameter(73);
    QTRY_VERIFY_WITH_TIMEOUT(device->areFirstReadValuesSaved(), 5000);
    QVERIFY(ui->restore->isEnabled());
    QCOMPARE(maxPower->getRegisterValue(), 1000);
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);

    if (end == "port") {
        window.portSelector()->setCurrentIndex(window.portSelector()->findText(secondPath));
        QVERIFY(!device->areFirstReadValuesSaved());
        QVERIFY(!ui->restore->isEnabled());
        // A write of the first connection that ends only now (the access
        // gate's closing write after its read-all) re-enables the save
        // buttons, but takes no snapshot of the values still held.
        emit window.linkEngine()->enableSaveButtons(true);
        QVERIFY(!device->areFirstReadValuesSaved());
        QVERIFY(!ui->restore->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(device->areFirstReadValuesSaved(), 5000);
        QCOMPARE(maxPower->getRegisterValue(), 800);

        // An edit, then Restore: the other controller's own value comes back,
        // nothing is left to save and Save writes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
        maxPower->setRegisterValue(1234);
        QVERIFY(device->getUnsavedValues().contains(73));
        QVERIFY(ui->restore->isEnabled());
        ui->restore->click();
        QCOMPARE(maxPower->getRegisterValue(), 800);
        QCOMPARE(device->getUnsavedValues(), (QMap<int, int>()));
        second.clearLog();
        ui->saveParamsBasic->setEnabled(true);
        ui->saveParamsBasic->click();
        QTest::qWait(300);
        for (const ksim::LogEntry& entry : second.log())
            QVERIFY2(entry.request.size() < 2 || entry.request.at(1) != 0x10, ksim::toHex(entry.request).c_str());
        QCOMPARE(int(second.reg(73)), 800);
        second.stop();
        return;
    }

    if (end == "lost") {
        QSignalSpy linkGone(window.linkEngine(), &KestrovaineCom::controllerDisconnected);
        QCOMPARE(fx->sim.command("noreply on"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(linkGone.size() >= 1, 10000);
        QVERIFY(!device->areFirstReadValuesSaved());
        QVERIFY(!ui->restore->isEnabled());
        // Back again: the new connection's read-all keeps its own values.
        fx->sim.setReg(73, 900);
        QCOMPARE(fx->sim.command("noreply off"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(device->areFirstReadValuesSaved(), 5000);
        int first = 0;
        QVERIFY(device->getFirstReadValue(73, first));
        QCOMPARE(first, 900);
        return;
    }

    // A controller that now reports an unsupported revision: the report puts
    // the first values back and then drops them; once the controller is
    // chosen again (and passes), its read-all keeps the values it holds now.
    fx->sim.setReg(256, 5000);
    fx->sim.setReg(73, 700);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
    maxPower->setRegisterValue(1100);
    window.linkEngine()->oneRead(256, 1);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QVERIFY(answerer.seen.first().title.startsWith(QStringLiteral("Hardware Error")));
    QTRY_VERIFY_WITH_TIMEOUT(!window.firmwareCheck()->isReportPending(), 5000);
    QCOMPARE(maxPower->getRegisterValue(), 1000);
    QCOMPARE(window.portSelector()->currentIndex(), -1);
    QVERIFY(!device->areFirstReadValuesSaved());
    QVERIFY(!ui->restore->isEnabled());
    fx->sim.setReg(256, 5921);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
    readDone.clear();
    window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(device->areFirstReadValuesSaved(), 5000);
    int first = 0;
    QVERIFY(device->getFirstReadValue(73, first));
    QCOMPARE(first, 700);
}

// A connection check under way when another port is chosen is answered by
// the port left, still open for its reply: that answer tells nothing of the
// port chosen. The window counts a controller there only once the port
// chosen answered a check, and its read-all reads it whole, also while a
// write of the controller left (the access gate's closing write) waits
// behind the check.
void TstConnection::checkAnsweredByPortLeft_data()
{
    QTest::addColumn<bool>("writeWaits");
    QTest::newRow("nothing waits behind the check") << false;
    QTest::newRow("a write waits behind the check") << true;
}

void TstConnection::checkAnsweredByPortLeft()
{
    QFETCH(bool, writeWaits);
    ksim::Simulator second;
    const QString secondPath = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
    QVERIFY(kvtest::startSimulator(second, secondPath));
    second.setRegAndFlash(238, 4243);
    second.setRegAndFlash(73, 800);
    second.setRegAndFlash(122, 800);
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + secondPath).toLocal8Bit());
    MainWindow window;
    ModalAnswerer answerer;
    QVERIFY(fx->connectIdentified(window));
    KestrovaineCom* link = window.linkEngine();
    Parameter* maxPower = window.device()->getParameter(73);
    QCOMPARE(maxPower->getRegisterValue(), 1000);

    // How many checks the port chosen had answered when the window was told
    // a controller is there.
    int checksOfChosenPort = -1;
    connect(link, &KestrovaineCom::controllerConnected, &window, [&]() {
        if (checksOfChosenPort < 0)
            checksOfChosenPort = countRequests(second, CHECK_REQUEST);
    });
    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);

    // The check's request is out to the first controller; its reply is
    // handled only once the other port is chosen.
    link->checkConnection();
    QCOMPARE(link->getMode(), KestrovaineCom::ModeRead);
    if (writeWaits)
        link->oneWrite(509, 1, KestrovaineCom::WriteOrigin::Program);
    window.portSelector()->setCurrentIndex(window.portSelector()->findText(secondPath));

    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
    QVERIFY(checksOfChosenPort >= 1);
    QVERIFY(link->lastReadAllSucceeded());
    QCOMPARE(readAllsStarted(second), 1);
    QCOMPARE(maxPower->getRegisterValue(), 800);
    QTRY_VERIFY_WITH_TIMEOUT(window.device()->areFirstReadValuesSaved(), 5000);
    int first = 0;
    QVERIFY(window.device()->getFirstReadValue(73, first));
    QCOMPARE(first, 800);
    second.stop();
}

// A file the window exported and imports again leaves every register as
// the controller holds it, also raw values between two display steps, and
// exporting once more gives the same bytes: the window's rows only show what
// the import stored.
void TstConnection::fileRoundTripKeepsRawValues()
{
    // Each lies between two display steps of its register.
    const QList<std::pair<int, int>> between = { { 7, 3073 }, { 9, 4097 }, { 93, 11888 }, { 141, 3585 } };
    for (const auto& word : between)
        fx->sim.setReg(word.first, static_cast<uint16_t>(word.second));
    // Signal routing as this model's hardware fixes it (an import sets these
    // whatever the file holds): wheel speed and regen brake sources 1, cutoff
    // brake source 4, the HDQ pin as fault LED (bit 14 of the features).
    fx->sim.setReg(193, 1);
    fx->sim.setReg(248, 4);
    fx->sim.setReg(249, 1);
    fx->sim.setReg(212, static_cast<uint16_t>(fx->sim.reg(212) | 0x4000));
    MainWindow window;
    ModalAnswerer answerer;
    QVERIFY(fx->connectWindow(window));
    Kestrovaine* device = window.device();
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
    for (const auto& word : between)
        QCOMPARE(device->getParameter(word.first)->getRegisterValue(), word.second);
    QCOMPARE(device->getUnsavedValues(), (QMap<int, int>()));

    XMLTranslator* translator = window.findChild<XMLTranslator*>();
    QVERIFY(translator);
    QString savePath;
    const QString first = fx->folder.filePath(QStringLiteral("first.xml"));
    const QString second = fx->folder.filePath(QStringLiteral("second.xml"));
    translator->setSaveFileNameHook(
        [&savePath](QWidget*, const QString&, const QString&, const QString&) { return savePath; });
    translator->setOpenFileNameHook(
        [first](QWidget*, const QString&, const QString&, const QString&) { return first; });
    // Every question is answered with its first accepting button ("All" for
    // the export type, the go-ahead for the level-3 notes).
    translator->setMessageBoxHook([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
                button->click();
                return;
            }
        }
    });

    // The technician export and the advanced import carry every register.
    savePath = first;
    translator->technican_exportToXML();
    translator->advanced_importFromXML();
    QCoreApplication::processEvents();
    for (const auto& word : between)
        QCOMPARE(device->getParameter(word.first)->getRegisterValue(), word.second);
    QCOMPARE(device->getUnsavedValues(), (QMap<int, int>()));
    savePath = second;
    translator->technican_exportToXML();

    QFile a(first);
    QFile b(second);
    QVERIFY(a.open(QIODevice::ReadOnly));
    QVERIFY(b.open(QIODevice::ReadOnly));
    const QByteArray exported = a.readAll();
    QVERIFY(exported.contains("3073"));
    QCOMPARE(b.readAll(), exported);
}

// Each menu entry reaches what it launches.
void TstConnection::menuActions()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Preferences: a new dialog, without parent, at every choice.
    const auto preferenceDialogs = []() {
        QList<CommTimeoutAdjust*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (CommTimeoutAdjust* dialog = qobject_cast<CommTimeoutAdjust*>(widget))
                found.append(dialog);
        }
        return found;
    };
    const int dialogsBefore = preferenceDialogs().size();
    ui->actionPreferences->trigger();
    ui->actionPreferences->trigger();
    const QList<CommTimeoutAdjust*> dialogs = preferenceDialogs();
    QCOMPARE(dialogs.size(), dialogsBefore + 2);
    for (CommTimeoutAdjust* dialog : dialogs) {
        QVERIFY(!dialog->parent());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QVERIFY(dialog->isVisible());
        delete dialog;
    }

    // Edit Parameters shows the one editor made at construction.
    CustomParameterEdit* editor = window.findChild<CustomParameterEdit*>();
    QVERIFY(editor);
    ui->editParameter->trigger();
    QVERIFY(editor->isVisible());
    QCOMPARE(window.findChildren<CustomParameterEdit*>().size(), 1);
    editor->close();

    // The hidden firmware-version menu's check marks follow each other.
    QVERIFY(ui->fw_v59xx->isEnabled());
    ui->fw_v60xx->trigger();
    QVERIFY(ui->fw_v60xx->isChecked());
    QVERIFY(!ui->fw_v59xx->isChecked());
    ui->fw_v59xx->trigger();
    QVERIFY(ui->fw_v59xx->isChecked());
    QVERIFY(!ui->fw_v60xx->isChecked());

    // The parameter-file entries reach the translator: each opens its first
    // dialog (answered with Cancel or closed).
    const QList<std::pair<QAction*, QString> > fileEntries = {
        { ui->importXML, QStringLiteral("XML File to Import") },
        { ui->exportXML, QStringLiteral("Select Export Type") },
        { ui->advanced_Import, QStringLiteral("Caution!") },
        { ui->advanced_Export, QStringLiteral("Usage Note") },
    };
    for (const auto& entry : fileEntries) {
        ModalAnswerer answerer(QStringLiteral("Cancel"));
        entry.first->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.seen.size() >= 1, 3000);
        QCOMPARE(answerer.seen.first().title, entry.second);
    }

    // Exit closes the window.
    ui->exit->trigger();
    QVERIFY(!window.isVisible());
}

// The update check is offered only for a release version.
void TstConnection::updateCheckGate()
{
    MainWindow window;
    const bool offered = UpdateChecker::isReleaseVersion(QString::fromUtf8(BuildInfo::VERSION));
    QCOMPARE(window.form()->checkForUpdates->isEnabled(), offered);
    QCOMPARE(window.findChildren<UpdateChecker*>().size(), offered ? 1 : 0);
}

void TstConnection::portAccessCloseThisInstance_data()
{
    QTest::addColumn<bool>("edited");     // an unsaved change is held when the port is taken
    QTest::addColumn<QString>("answer");  // to the unsaved-changes question ("" for none asked)
    QTest::addColumn<bool>("ends");

    QTest::newRow("unsaved change kept") << true << "Cancel" << false;
    QTest::newRow("unsaved change kept, box closed") << true << "close" << false;
    QTest::newRow("nothing unsaved") << false << "" << true;
    QTest::newRow("unsaved change discarded") << true << "Discard" << true;
}

// "Close this instance" ends the program at once when nothing is unsaved.
// With unsaved changes it asks first, as closing the window does: Discard
// ends the program, Cancel (or closing the box) keeps it running with the changes,
// which nothing has sent, and which survive the controller's return.
void TstConnection::portAccessCloseThisInstance()
{
    QFETCH(bool, edited);
    QFETCH(QString, answer);
    QFETCH(bool, ends);

    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 10000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Kestrovaine* device = window.device();
    QVERIFY(device->getUnsavedValues().isEmpty());
    if (edited) {
        // The power limit, which the reference PAS power follows: two changes.
        device->getParameter(73)->setRegisterValue(1234);
        QVERIFY(device->getUnsavedValues().contains(73));
        QCOMPARE(device->getUnsavedValues().size(), 2);
    }
    const QMap<int, int> unsaved = device->getUnsavedValues();

    ModalAnswerer answerer(QStringLiteral("Close this instance"));
    // No button's text: the box is closed as by its title bar or Escape.
    answerer.nextChoices = QStringList{ answer == QLatin1String("close") ? QString() : answer };
    std::unique_ptr<QSerialPort> holder;
    QTRY_VERIFY_WITH_TIMEOUT((holder = holdPort(fx->port)) != nullptr, 5000);

    QEventLoop loop;
    QTimer::singleShot(ends ? 10000 : 4000, &loop, [&loop]() { loop.exit(99); });
    const int loopResult = loop.exec();
    if (loopResult != 99) {
        // The exit that ended the loop above also stops every later local
        // loop until the application's own loop has taken it.
        QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    QCOMPARE(loopResult, ends ? 0 : 99);

    QVERIFY(!answerer.seen.isEmpty());
    QCOMPARE(answerer.seen.first().text, QStringLiteral("<p>Communication error</p>"));
    QCOMPARE(answerer.seen.size(), edited ? 2 : 1);
    if (!edited)
        return;
    const SeenBox& question = answerer.seen.at(1);
    QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(question.text, QStringLiteral("2 unsaved changes will be lost."));
    QCOMPARE(question.icon, int(QMessageBox::Warning));
    if (ends)
        return;

    // Kept: the window is still there with its change, sent nowhere; once
    // the port is free the controller is found again and the change stays.
    QVERIFY(window.isVisible());
    QCOMPARE(device->getUnsavedValues(), unsaved);
    holder.reset();
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 10000);
    QCOMPARE(device->getUnsavedValues(), unsaved);
    QCOMPARE(device->getParameter(73)->getRegisterValue(), 1234);
    QCOMPARE(int(fx->sim.reg(73)), 1000);
    QCOMPARE(int(fx->sim.flashReg(73)), 1000);
    QCOMPARE(answerer.seen.size(), 2);
}

QTEST_MAIN(TstConnection)
void TstConnection::statusLineShowsWholeText_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("code");        // the exception the controller answers with, 0: none
    QTest::addColumn<QString>("expected"); // the line, or empty: the link's own status text
    QTest::addColumn<bool>("tooLong");    // too long for a narrow window

    // Every exception the link names, and one it does not.
    for (int code : { 1, 2, 3, 4, 5, 6, 8, 10, 11, 99 })
        QTest::newRow(qPrintable(QStringLiteral("refused, exception %1").arg(code)))
            << "refused" << code << QString() << true;
    QTest::newRow("not saved") << "notSaved" << 0 << QString() << true;
    QTest::newRow("motor running") << "motorRunning" << 0 << "Save refused: the motor is running" << true;
    QTest::newRow("model on the Dashboard") << "dashboard" << 0 << "Mirovander V4 Z9 is connected" << false;
    QTest::newRow("success") << "good" << 0 << "Success" << false;
    QTest::newRow("exception reply") << "zeroCount" << 0 << "Invalid address or params" << false;
    QTest::newRow("not sent") << "unsent" << 0 << "Message could not be sent" << false;
}

// The status line shows every text the link's outcomes give whole in a window
// of the default size, beside the row's other widgets. In a window too narrow
// for it, the text is shown elided and whole in the line's tooltip.
void TstConnection::statusLineShowsWholeText()
{
    QFETCH(QString, request);
    QFETCH(int, code);
    QFETCH(QString, expected);
    QFETCH(bool, tooLong);

    MainWindow window;
    const QSize defaultSize = window.size();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    Ui::MainWindow* ui = window.form();
    KestrovaineCom* link = window.linkEngine();
    ModalAnswerer answerer;
    ui->tabWidget->setCurrentIndex(request == QLatin1String("dashboard") ? 4 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);
    // Connection checks would write the line too, and so would the
    // Dashboard's live reads (a reply of theirs late on a busy machine shows
    // "Communicating..." while the line is measured).
    monitorOf(window)->stop();
    window.dashboard()->plot()->samplingTimer()->stop();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty(), 3000);

    bool ended = false;
    connect(link, &KestrovaineCom::comSuccess, this, [&]() { ended = true; });
    connect(link, &KestrovaineCom::comError, this, [&]() { ended = true; });
    if (request == QLatin1String("refused")) {
        QCOMPARE(fx->sim.command(QStringLiteral("exception %1 72").arg(code).toStdString()), std::string("ok"));
        link->oneRead(72);
    } else if (request == QLatin1String("notSaved") || request == QLatin1String("motorRunning")) {
        QCOMPARE(fx->sim.command(request == QLatin1String("notSaved") ? "mode flashfail" : "mode running"),
                 std::string("ok"));
        window.device()->getParameter(73)->setRegisterValue(1234);
        link->oneWrite(73);
    } else if (request == QLatin1String("zeroCount")) {
        link->oneRead(72, 0);
    } else {
        if (request == QLatin1String("unsent"))
            window.portSelector()->setCurrentIndex(0);
        link->oneRead(72);
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty(), 5000);
    disconnect(link, nullptr, this, nullptr);
    if (request == QLatin1String("dashboard"))
        monitorOf(window)->stop();

    StatusLabel* status = window.statusLine();
    QLabel* portLabel = window.portSelectorLabel();
    const QString text = status->text();
    QCOMPARE(text, expected.isEmpty() ? link->statusText() : expected);
    if (request == QLatin1String("refused"))
        QVERIFY2(text.startsWith(QStringLiteral("Request refused by the controller: ")), qPrintable(text));

    // At the default size: whole, with room to spare, left of the port label.
    QCOMPARE(window.size(), defaultSize);
    const int textWidth = status->fontMetrics().horizontalAdvance(text);
    QVERIFY2(textWidth <= status->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px of text in %2 px").arg(textWidth).arg(status->contentsRect().width())));
    QCOMPARE(status->shownText(), text);
    QCOMPARE(status->toolTip(), QString());
    QVERIFY(status->x() >= 0);
    QVERIFY(status->geometry().right() < portLabel->x());
    QVERIFY(!status->geometry().intersects(window.portSelector()->geometry()));

    // Narrow: never over the port label; what does not fit is elided, and
    // whole in the tooltip, which shows when the pointer rests on the line.
    window.resize(qMax(window.minimumWidth(), 620), defaultSize.height());
    QCoreApplication::processEvents();
    QVERIFY(status->x() >= 0);
    QVERIFY(status->geometry().right() < portLabel->x());
    if (tooLong)
        QVERIFY2(textWidth > status->contentsRect().width(), "the narrow window still holds the whole text");
    if (textWidth > status->contentsRect().width()) {
        const QString shown = status->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(text.startsWith(shown.chopped(1)));
        QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= status->contentsRect().width());
        QCOMPARE(status->toolTip(), text);
        QHelpEvent hover(QEvent::ToolTip, status->rect().center(), status->mapToGlobal(status->rect().center()));
        QApplication::sendEvent(status, &hover);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 3000);
        QCOMPARE(QToolTip::text(), text);
        QToolTip::hideText();
    } else {
        QCOMPARE(status->shownText(), text);
        QCOMPARE(status->toolTip(), QString());
    }

    // Wide again: whole again, without a tooltip.
    window.resize(defaultSize);
    QCoreApplication::processEvents();
    QCOMPARE(status->shownText(), text);
    QCOMPARE(status->toolTip(), QString());
}

void TstConnection::answeringControllerStaysConnected_data()
{
    // What the controller does with the identity read of one check, once it
    // has answered that check's live block (a simulator command given right
    // then).
    QTest::addColumn<QString>("identityRead");
    QTest::newRow("left unanswered") << "silent 1";
    // A frame that answers no such read (as a late reply of another request
    // would be): no reply of it.
    QTest::newRow("answered by a frame of another shape") << "replyfault bytecount 1";
}

// A controller that answered a check's live block is there, also when that
// check's identity read gets no reply: the window keeps it (identified),
// nothing reads it whole again, no box opens, and a Save pressed before the
// next check reads the identity itself, then writes and commits its value
// once.
void TstConnection::answeringControllerStaysConnected()
{
    QFETCH(QString, identityRead);
    constexpr int WALK_SPEED = 230;
    ksim::Simulator& sim = fx->sim;
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectIdentified(window));
    KestrovaineCom* link = window.linkEngine();
    Ui::MainWindow* ui = window.form();
    sim.clearLog();

    // After every reply processed the window still counts the controller
    // connected and identified.
    QStringList dropped;
    // The log entry of the identity read the command spoils (-1: not yet).
    int spoiled = -1;
    connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
        if (!window.controllerCountsConnected() || !window.device()->isIdentified())
            dropped << window.statusLine()->text();
        // Right after a check's live block was answered, before its identity
        // read goes out.
        const std::vector<ksim::LogEntry> log = sim.log();
        if (spoiled < 0 && !log.empty() && log.back().answered && log.back().request.size() >= CHECK_REQUEST.size()
            && std::equal(CHECK_REQUEST.begin(), CHECK_REQUEST.end(), log.back().request.begin())) {
            spoiled = int(log.size());
            sim.command(identityRead.toStdString());
        }
    });
    QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
    QSignalSpy readAlls(link, &KestrovaineCom::readAllStarted);

    // The check has ended: Save is pressed now, before the next check.
    QTRY_VERIFY_WITH_TIMEOUT(spoiled >= 0 && int(sim.log().size()) > spoiled, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);
    const ksim::LogEntry identityEntry = sim.log().at(size_t(spoiled));
    QCOMPARE(QString::fromStdString(ksim::toHex(identityEntry.request)).left(17), QStringLiteral("01 03 00 ED 00 14"));
    QVERIFY2(!identityEntry.note.empty(), "the identity read was answered as the controller made it");
    QVERIFY(window.controllerCountsConnected());
    QVERIFY(window.device()->isIdentified());
    // The line says what the check found.
    QCOMPARE(window.statusLine()->text(), QStringLiteral("Mirovander V4 Z9 is connected"));
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 7.0));
    QVERIFY(ui->saveParamsBasic->isEnabled());
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.flashReg(WALK_SPEED)), 7 * 256, 10000);
    QVERIFY(kvtest::waitIdle(window));
    disconnect(link, &KestrovaineCom::replyProcessed, this, nullptr);

    QCOMPARE(dropped, QStringList());
    QCOMPARE(lost.size(), 0);
    QCOMPARE(readAlls.size(), 0);
    QCOMPARE(boxes.titles, QStringList());
    // The Save read the identity registers before its write and before its
    // commit; it wrote the value, committed it and closed the access level,
    // once each.
    const QStringList writes = kvtest::answeredWrites(sim);
    QCOMPARE(writes, (QStringList{ QStringLiteral("230=1792"), QStringLiteral("511=32767"), QStringLiteral("509=0") }));
    QVERIFY(window.device()->getUnsavedValues().isEmpty());
}

void TstConnection::lateLiveBlockReply_data()
{
    // What the controller does with the requests from now on (a simulator
    // command), against a reply timeout of 100 ms; whether it is still
    // there for every check.
    QTest::addColumn<QString>("controller");
    QTest::addColumn<bool>("answers");
    QTest::newRow("every reply 10 ms late") << "delay 110" << true;
    QTest::newRow("every reply 40 ms late") << "delay 140" << true;
    QTest::newRow("a check left unanswered") << "silent 1" << false;
    QTest::newRow("every reply later than one more timeout") << "delay 260" << false;
}

// A check whose live block the controller answers just after the reply
// timeout, whole and valid, before anything else is sent, was answered: the
// window keeps the controller connected and identified, nothing reads it
// whole again and nothing is written. Its identity read, as late, is only
// left unconfirmed. A live block that gets no reply in that time counts a
// silence: the window drops the controller.
void TstConnection::lateLiveBlockReply()
{
    QFETCH(QString, controller);
    QFETCH(bool, answers);
    constexpr int TIMEOUT_MS = 100;
    constexpr int CHECKS = 3;
    ksim::Simulator& sim = fx->sim;
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectIdentified(window));
    KestrovaineCom* link = window.linkEngine();
    link->setDefaultTimeout(TIMEOUT_MS);

    // Each time a reply is processed, whether the window still counts the
    // controller connected and identified.
    QStringList dropped;
    connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
        if (!window.controllerCountsConnected() || !window.device()->isIdentified())
            dropped << window.statusLine()->text();
    });
    QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
    QSignalSpy readAlls(link, &KestrovaineCom::readAllStarted);
    sim.clearLog();
    QCOMPARE(QString::fromStdString(sim.command(controller.toStdString())), QStringLiteral("ok"));

    if (!answers) {
        QTRY_VERIFY_WITH_TIMEOUT(!dropped.isEmpty(), 10000);
        QCOMPARE(dropped.first(), QString::fromLatin1(NOT_CONNECTED));
        disconnect(link, &KestrovaineCom::replyProcessed, this, nullptr);
        return;
    }
    // The checks have ended, every live block answered late.
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(sim, CHECK_REQUEST) >= CHECKS
                                 && link->getMode() == KestrovaineCom::ModeIdle,
                             10000);
    disconnect(link, &KestrovaineCom::replyProcessed, this, nullptr);
    int lateLiveBlocks = 0;
    for (const ksim::LogEntry& entry : sim.log()) {
        if (entry.request.size() >= CHECK_REQUEST.size()
            && std::equal(CHECK_REQUEST.begin(), CHECK_REQUEST.end(), entry.request.begin()))
            lateLiveBlocks += entry.answered && entry.note.find("delay") != std::string::npos;
    }
    QVERIFY(lateLiveBlocks >= CHECKS);
    QCOMPARE(dropped, QStringList());
    QVERIFY(window.controllerCountsConnected());
    QVERIFY(window.device()->isIdentified());
    QCOMPARE(lost.size(), 0);
    QCOMPARE(readAlls.size(), 0);
    QCOMPARE(readAllsStarted(sim), 0);
    QCOMPARE(kvtest::answeredWrites(sim), QStringList());
    QCOMPARE(boxes.titles, QStringList());
}

#include "tst_connection.moc"
