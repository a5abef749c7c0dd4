// Every way the user writes to the controller meets the link's one write
// gate as the frame is sent, through the window's own buttons and boxes
// against the simulated controller: to a controller not identified since it
// was found, and to one whose motor may run, nothing goes out but the close
// of the access level (0 to register 509), the user gets one box that says
// why (the command line one line), and nothing of the refused write stays
// behind. Judged by the frames the simulator received.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "autotunewizard.h"
#include "boundrows.h"
#include "commtimeoutadjust.h"
#include "connectedwindow.h"
#include "firmwaretestsupport.h"
#include "firmwareupdater.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "statuslabel.h"
#include "ui_mainwindow.h"
#include "wizardinwindow.h"
#include "xmltranslator.h"

namespace {

constexpr int LIMIT_MS = 30000;
constexpr int MAX_SPEED = 229;
constexpr int CONTROLLER_RATE = 4;
constexpr int ACCESS_CODE = 509;
constexpr int DEFAULT_ACCESS_CODE = 19286;
constexpr int DISCOVERY = 481;
constexpr int SPEED = 263;
constexpr int COMMIT = 511;
// A register of access level 3 with a row (Access Level 3 Parameters).
constexpr int LEVEL3_WINDOW = 47;

const QString NOT_WRITTEN = QStringLiteral("Not Written");
const QString MAY_RUN = QStringLiteral("Motor May Be Running");

// What the controller reports when the user acts.
enum class State {
    // Found again with its first read refused: not identified since.
    NotIdentified,
    // Restarted after a test that did not end: 481 = 1 and 263 = 240 in the
    // program's first read of it.
    MotorMayRun,
    // The program started while the motor coasts from a discovery it never
    // saw: 481 = 0 and 263 = 236 in its first read.
    MotorCoasts
};

// The ways the user writes.
enum class Path {
    Save,
    DevScreenSetting,
    DevScreenCommand,
    ClearFaults,
    Preferences,
    AccessTick,
    WizardLaunch,
    FirmwareUpdate,
    CommandLine
};

// Whether the frame writes 0 to register 509 alone: the close of the access
// level, which always goes.
bool closesAccessLevel(const std::vector<uint8_t>& r)
{
    return r.size() >= 9 && r[1] == 0x10 && ((r[2] << 8) | r[3]) == ACCESS_CODE && ((r[4] << 8) | r[5]) == 1
           && r[7] == 0 && r[8] == 0;
}

// The writes the simulator received, but the close of the access level, as
// "first count" (a frame resent right after itself counted once).
QStringList otherWrites(const ksim::Simulator& sim)
{
    QStringList out;
    const std::vector<uint8_t>* previous = nullptr;
    for (const ksim::LogEntry& entry : sim.log()) {
        const std::vector<uint8_t>& r = entry.request;
        const bool resent = previous && *previous == r;
        previous = &r;
        if (r.size() < 6 || r[1] != 0x10 || resent || closesAccessLevel(r))
            continue;
        out << QStringLiteral("%1 %2").arg((r[2] << 8) | r[3]).arg((r[4] << 8) | r[5]);
    }
    return out;
}

// Brings the tab that holds the widget to the front.
void showTabOf(Ui::MainWindow* ui, QWidget* widget)
{
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->widget(i)->isAncestorOf(widget))
            ui->tabWidget->setCurrentIndex(i);
    }
}

// Types the value into the box as the user does, and ends the entry with Enter.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The user types 40 km/h into Maximum Speed on the Basic Setup tab.
void editMaximumSpeed(Ui::MainWindow* ui)
{
    QWidget* speedRow = kvtest::row(ui, MAX_SPEED);
    QVERIFY(speedRow);
    showTabOf(ui, speedRow);
    typeInto(speedRow->findChild<QDoubleSpinBox*>(), QStringLiteral("40"));
}

// The Preferences dialog the menu opened.
CommTimeoutAdjust* preferencesDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CommTimeoutAdjust*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// File > Preferences: the controller's rate 38400 bit/s (and the program's,
// when asked), then OK.
void chooseRate(Ui::MainWindow* ui, bool programRateToo)
{
    ui->actionPreferences->trigger();
    CommTimeoutAdjust* dialog = preferencesDialog();
    QVERIFY(dialog);
    auto* rate = dialog->findChild<QComboBox*>(QStringLiteral("device_baud_box"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(rate && buttons);
    rate->setCurrentIndex(rate->findData(384));
    if (programRateToo) {
        auto* linkRate = dialog->findChild<QComboBox*>(QStringLiteral("baudbox"));
        linkRate->setCurrentIndex(linkRate->findData(38400));
    }
    buttons->button(QDialogButtonBox::Ok)->click();
}

} // namespace

// What is open while the controller is swapped.
enum class OpenDialog { WriteFailBox, MotorMayRunBox, ExportFileDialog };

Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(OpenDialog)

class TstWriteGate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;

    void command(const QString& text) { QCOMPARE(fx->sim.command(text.toStdString()), std::string("ok")); }

    static void waitIdle(MainWindow& window)
    {
        KestrovaineCom* link = window.linkEngine();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty()
                                     && link->getReadQueue().isEmpty(),
                                 LIMIT_MS);
    }

    // The controller's registers for the state.
    void setMotor(State state)
    {
        if (state == State::MotorMayRun) {
            fx->sim.setReg(DISCOVERY, 1);
            fx->sim.setReg(SPEED, 240);
        } else if (state == State::MotorCoasts) {
            fx->sim.setReg(DISCOVERY, 0);
            fx->sim.setReg(SPEED, 236);
        }
    }

    // The controller in the state, the window connected to it (and through
    // the read failure a controller found again brings); the boxes so far
    // answered and forgotten.
    void prepare(MainWindow& window, State state, kvtest::BoxAnswerer& boxes)
    {
        KestrovaineCom* link = window.linkEngine();
        setMotor(state);
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        if (state != State::NotIdentified) {
            QVERIFY(window.device()->motorState().mayRun());
        } else {
            command(QStringLiteral("gone on"));
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            command(QStringLiteral("exception 2 100"));
            QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
            command(QStringLiteral("gone off"));
            QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && !readDone.isEmpty(), LIMIT_MS);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{QStringLiteral("Read Fail")}, LIMIT_MS);
            QVERIFY(!window.device()->isIdentified());
        }
        boxes.titles.clear();
        boxes.texts.clear();
    }

    // Lets the firmware update the controller on the window's port to
    // 6.025 once the button is pressed; the updater's boxes are answered by
    // the driver returned.
    static std::unique_ptr<fwtest::BoxDriver> pressUpdateFirmware(MainWindow& window)
    {
        auto* updater = window.findChild<FirmwareUpdater*>();
        if (!updater)
            return nullptr;
        FirmwareUpdater::Timeouts quick;
        quick.reply = 300;
        quick.probeAfterEntry = 300;
        quick.bootEntry = 300;
        quick.version = 300;
        updater->setTimeouts(quick);
        auto driver = std::make_unique<fwtest::BoxDriver>();
        driver->answer(fwtest::CHOOSE, QStringLiteral("6.025"));
        updater->setModalRunner(driver->runner());
        Ui::MainWindow* ui = window.form();
        showTabOf(ui, ui->FWUpdateButton);
        if (!ui->FWUpdateButton->isEnabled())
            return nullptr;
        ui->FWUpdateButton->click();
        return driver;
    }

    static int bootEntries(const ksim::Simulator& sim)
    {
        int entries = 0;
        for (const ksim::LogEntry& entry : sim.log())
            entries += entry.note == "boot entry";
        return entries;
    }

    // The static test on a controller whose discovery never ends: "Test Did
    // Not End".
    void hangTheDiscovery(MainWindow& window)
    {
        wizardtest::inWizard(window, [&](AutotuneWizard* wizard) {
            wizard->getStaticTest()->setClock(wizardtest::fastClock(50));
            command(QStringLiteral("autotune hang on"));
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Launch Static Test")));
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(wizard->findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Test Did Not End"));
            wizard->getStaticTest()->setClock({});
        });
        waitIdle(window);
        QVERIFY(fx->sim.reg(DISCOVERY) != 0);
        QVERIFY(window.device()->motorState().mayRun());
    }

    // Another controller (another serial number) on a port of its own,
    // listed beside the first one's.
    void startOtherController(ksim::Simulator& other, QString& otherPort)
    {
        otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
        std::string error;
        QVERIFY2(other.start(otherPort.toStdString(), &error)
                     && other.loadProfile(kvtest::profilePath().toStdString(), &error),
                 error.c_str());
        other.setReg(238, 5151);
        qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
    }

    // The program started for the command line against the controller: its
    // standard output and status.
    std::pair<QString, int> runCommandLine(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("KESTROVAINE_EXTRA_PORTS"), fx->port);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), fx->folder.path());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(fx->folder.path());
        process.start(qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/KestrovaineSuite"), args);
        if (!process.waitForStarted(10000) || !process.waitForFinished(LIMIT_MS))
            return {QStringLiteral("not finished"), -1};
        return {QString::fromLocal8Bit(process.readAllStandardOutput()),
                process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
    }


private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyGate"))));
    }

    void cleanup() { fx.reset(); }

    void everyPathMeetsTheGate_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("address");  // Dev Screen: the register written
        QTest::addColumn<QString>("typed");

        const QList<std::pair<State, const char*> > states = {{State::NotIdentified, "not identified"},
                                                               {State::MotorMayRun, "motor may run"}};
        for (const auto& state : states) {
            const auto row = [&state](const char* what, Path path, int address = -1, const char* typed = "") {
                QTest::addRow("%s, %s", state.second, what) << state.first << path << address << QString(typed);
            };
            row("Save", Path::Save);
            row("Dev Screen, a setting", Path::DevScreenSetting, MAX_SPEED, "40");
            row("Dev Screen, discovery command", Path::DevScreenCommand, DISCOVERY, "1");
            row("Dev Screen, save to flash", Path::DevScreenCommand, COMMIT, "32767");
            row("Dev Screen, test mode", Path::DevScreenCommand, 480, "1");
            row("Dev Screen, load firmware", Path::DevScreenCommand, 510, "1");
            row("Dev Screen, fault clear", Path::DevScreenCommand, 508, "1");
            row("Clear Faults", Path::ClearFaults);
            row("Preferences, controller rate", Path::Preferences);
            row("access level tick", Path::AccessTick);
            row("autotune launch", Path::WizardLaunch);
            row("firmware update", Path::FirmwareUpdate);
            row("command line", Path::CommandLine);
        }
        // The motor coasts from a discovery this program never saw (a
        // restart, another program): no ordinary write goes before it is
        // seen standing.
        const auto coasts = [](const char* what, Path path) {
            QTest::addRow("motor coasts, %s", what) << State::MotorCoasts << path << -1 << QString();
        };
        coasts("Save", Path::Save);
        coasts("firmware update", Path::FirmwareUpdate);
        coasts("command line", Path::CommandLine);
    }

    void everyPathMeetsTheGate()
    {
        QFETCH(State, state);
        QFETCH(Path, path);
        QFETCH(int, address);
        QFETCH(QString, typed);
        ksim::Simulator& sim = fx->sim;
        const QString title = state == State::NotIdentified ? NOT_WRITTEN : MAY_RUN;

        if (path == Path::CommandLine) {
            // A controller of its own: nothing of a window's reads in its log.
            setMotor(state);
            if (state == State::NotIdentified)
                command(QStringLiteral("exception 2 100"));
            const int before = sim.reg(230);
            const auto [out, code] =
                runCommandLine({"-i", "-s", fx->port, "-a", "230", "-w", state == State::MotorCoasts ? "7" : "35"});
            QCOMPARE(code, 255);
            QCOMPARE(out.count(QLatin1Char('\n')), 1);
            QVERIFY2(out.startsWith(QStringLiteral("Fail with error: '")), qPrintable(out));
            if (state != State::NotIdentified)
                QVERIFY2(out.contains(QStringLiteral("Not written: the motor may still be running")), qPrintable(out));
            QCOMPARE(otherWrites(sim), QStringList());
            QCOMPARE(int(sim.reg(230)), before);
            return;
        }
        if (path == Path::ClearFaults)
            sim.setReg(258, 2);
        if (path == Path::FirmwareUpdate) {
            // A controller of the newest generation, which the update takes.
            std::string error;
            QVERIFY2(sim.loadProfile(kvtest::profilePath(QStringLiteral("model_kestrovaine_v6_l10_6023.txt")).toStdString(),
                                     &error),
                     error.c_str());
        }

        MainWindow window;
        kvtest::BoxAnswerer boxes;
        prepare(window, state, boxes);
        if (QTest::currentTestFailed())
            return;
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        KestrovaineCom* link = window.linkEngine();
        const QMap<int, int> unsavedBefore = device->getUnsavedValues();
        const int rateRegister = device->getParameter(CONTROLLER_RATE)->getRegisterValue();
        std::unique_ptr<fwtest::BoxDriver> updaterBoxes;
        sim.clearLog();
        // Every text the status line takes from here: the refusal's is among
        // them (a connection check that ends after it may already have
        // replaced it on a slow machine).
        QStringList statusTexts;
        connect(window.statusLine(), &StatusLabel::textSet, this,
                [&]() { statusTexts << window.statusLine()->text(); });
        const auto stopCollecting =
            qScopeGuard([&]() { disconnect(window.statusLine(), &StatusLabel::textSet, this, nullptr); });

        switch (path) {
        case Path::Save: {
            editMaximumSpeed(ui);
            QVERIFY(device->getUnsavedValues().contains(MAX_SPEED));
            QVERIFY(ui->saveParamsBasic->isEnabled());
            ui->saveParamsBasic->click();
            break;
        }
        case Path::DevScreenSetting:
        case Path::DevScreenCommand:
            showTabOf(ui, ui->addressInput);
            ui->addressInput->setValue(address);
            typeInto(ui->valueDisplay, typed);
            QVERIFY(ui->write->isEnabled());
            ui->write->click();
            break;
        case Path::ClearFaults:
            QTRY_VERIFY_WITH_TIMEOUT(ui->clearFaults->isEnabled(), LIMIT_MS);
            ui->clearFaults->click();
            break;
        case Path::Preferences:
            chooseRate(ui, false);
            break;
        case Path::AccessTick:
            showTabOf(ui, ui->AccessLevelBox);
            QVERIFY(ui->AccessLevelBox->isEnabled());
            ui->AccessLevelBox->click();
            break;
        case Path::WizardLaunch:
            QVERIFY(ui->autotuneWizard->isEnabled());
            if (state == State::NotIdentified) {
                ui->autotuneWizard->click();
                QVERIFY(!window.findChild<AutotuneWizard*>());
                break;
            }
            wizardtest::inWizard(window, [&](AutotuneWizard* wizard) {
                QVERIFY(wizardtest::press(wizard, QStringLiteral("Launch Static Test")));
                QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{title}, LIMIT_MS);
                QVERIFY(wizard->isIdle());
                QCOMPARE(int(wizard->getState()), int(AutotuneWizard::StaticPage));
            });
            break;
        case Path::FirmwareUpdate:
            updaterBoxes = pressUpdateFirmware(window);
            QVERIFY(updaterBoxes);
            break;
        case Path::CommandLine:
            break;
        }
        if (QTest::currentTestFailed())
            return;

        if (path == Path::FirmwareUpdate && state == State::NotIdentified) {
            // The update is the user's act on whatever is on the port: a
            // controller that cannot be read is updated all the same.
            QStringList entries;
            for (const ksim::LogEntry& entry : sim.log()) {
                if (entry.note == "boot entry")
                    entries << QString::fromStdString(ksim::toHex(entry.request));
            }
            QCOMPARE(entries.size(), 1);
            QCOMPARE(updaterBoxes->boxes.last().text, fwtest::successText(QStringLiteral("6.025")));
            QCOMPARE(boxes.titles, QStringList());
            return;
        }

        // One box that says why, and nothing but the close of the access level
        // reached the controller.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{title}, LIMIT_MS);
        waitIdle(window);
        QCOMPARE(otherWrites(sim), QStringList());
        if (state != State::NotIdentified && path != Path::WizardLaunch && path != Path::FirmwareUpdate)
            QVERIFY2(statusTexts.contains(QStringLiteral("Not written: the motor may still be running")),
                     qPrintable(statusTexts.join(QStringLiteral(" | "))));
        QCOMPARE(boxes.titles, QStringList{title});

        // Nothing of it stays behind.
        QMap<int, int> unsavedNow = device->getUnsavedValues();
        if (path == Path::Save || path == Path::DevScreenSetting) {
            // The user's edit stays, marked, for a later Save.
            QVERIFY(unsavedNow.contains(MAX_SPEED));
            QVERIFY(kvtest::marked(kvtest::row(ui, MAX_SPEED)));
            unsavedNow.remove(MAX_SPEED);
        }
        QCOMPARE(unsavedNow.keys(), unsavedBefore.keys());
        if (path == Path::DevScreenCommand || path == Path::ClearFaults) {
            const int commandAddress = path == Path::ClearFaults ? 508 : address;
            int word = 0;
            if (device->getWorkingWord(commandAddress, word))
                QCOMPARE(device->getParameter(commandAddress)->getRegisterValue(), word);
        }
        if (path == Path::ClearFaults)
            QCOMPARE(int(sim.reg(258)), 2);
        if (path == Path::Preferences) {
            QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), rateRegister);
            QCOMPARE(int(link->getBaud()), 115200);
            QVERIFY(!window.settingsFile()->contains(QStringLiteral("commBaudrate")));
            QVERIFY(window.controllerCountsConnected());
        }
        if (path == Path::AccessTick) {
            QVERIFY(!ui->AccessLevelBox->isChecked());
            QCOMPARE(device->getParameter(ACCESS_CODE)->getRegisterValue(), 0);
            QVERIFY(!kvtest::row(ui, LEVEL3_WINDOW)->findChild<QDoubleSpinBox*>()->isEnabled());
            QCOMPARE(window.statusLine()->styleSheet(), QStringLiteral("QLabel {color: black;}"));
        }
        if (path == Path::FirmwareUpdate) {
            for (const ksim::LogEntry& entry : sim.log())
                QVERIFY(entry.note != "boot entry");
        }
    }

    // A spinning test loses the controller while the motor coasts (481 read
    // 0, 263 not yet 0). Found again, the controller is read, but the motor
    // was never seen to stand: Save is refused, and nothing of the test's
    // set-back, the user's edit or a commit reaches the controller.
    void testLostWhileTheMotorCoasts()
    {
        for (const char* line : {"autotune stationary 100", "autotune spin 400 240", "autotune decay 60000"})
            command(QString::fromLatin1(line));
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        KestrovaineCom* link = window.linkEngine();
        kvtest::BoxAnswerer boxes;
        // The cable is pulled at the very reply that shows the coast.
        bool pulled = false;
        const QMetaObject::Connection pull = connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (!pulled && window.device()->motorState().state() == MotorState::State::MayCoast) {
                pulled = true;
                fx->sim.clearLog();
                command(QStringLiteral("gone on"));
            }
        });
        wizardtest::inWizard(window, [&](AutotuneWizard* wizard) {
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Next >")));
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Next >")));
            QVERIFY(wizardtest::press(wizard, QStringLiteral("Launch Motor Spinning Test")));
            QTRY_VERIFY_WITH_TIMEOUT(pulled, LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
            command(QStringLiteral("gone off"));
            QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty() && link->lastReadAllSucceeded(), LIMIT_MS);
        });
        disconnect(pull);
        if (QTest::currentTestFailed())
            return;
        waitIdle(window);
        QVERIFY(fx->sim.reg(SPEED) != 0);
        QVERIFY(window.device()->motorState().mayRun());
        boxes.titles.clear();
        boxes.texts.clear();

        // Cancel is behind; the user edits and saves.
        Ui::MainWindow* ui = window.form();
        editMaximumSpeed(ui);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN}, LIMIT_MS);
        QVERIFY2(boxes.texts.first().startsWith(
                     QStringLiteral("Nothing was written. The controller reports that the motor turns (Motor RPM: ")),
                 qPrintable(boxes.texts.first()));
        waitIdle(window);
        QCOMPARE(otherWrites(fx->sim), QStringList());
        QVERIFY(window.device()->getUnsavedValues().contains(MAX_SPEED));
    }

    // Save is pressed while the failing connection check runs (the
    // controller went silent); the controller answers again just as the
    // link reports it lost. The write queued before the loss dies with its
    // error and never goes out after it: the controller found again is read
    // first, and only the user's next Save writes.
    void writeQueuedBeforeALossDiesWithIt()
    {
        // A reply window long enough to press Save while a check waits.
        QVERIFY(fx->folder.writeSettings(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=1500\n")));
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        KestrovaineCom* link = window.linkEngine();
        Ui::MainWindow* ui = window.form();
        kvtest::BoxAnswerer boxes;
        editMaximumSpeed(ui);

        command(QStringLiteral("noreply on"));
        fx->sim.clearLog();
        // A check is out, unanswered, for as long as the reply window.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->sim.log().empty(), LIMIT_MS);
        QVERIFY(link->getMode() == KestrovaineCom::ModeRead);
        ui->saveParamsBasic->click();
        QVERIFY(!link->getWriteQueue().isEmpty());
        // The checks after this one fail quickly.
        link->setDefaultTimeout(kvtest::TEST_COMM_TIMEOUT_MS.toInt());
        const QMetaObject::Connection answerAgain =
            connect(link, &KestrovaineCom::controllerDisconnected, this, [&]() { command(QStringLiteral("noreply off")); });
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{QStringLiteral("Write Fail")}, LIMIT_MS);
        disconnect(answerAgain);
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && window.device()->isIdentified()
                                     && link->lastReadAllSucceeded(),
                                 LIMIT_MS);
        waitIdle(window);
        QCOMPARE(otherWrites(fx->sim), QStringList());
        QVERIFY(window.device()->getUnsavedValues().contains(MAX_SPEED));
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Write Fail")});

        // The edit is still the user's to save.
        QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
        QTRY_VERIFY_WITH_TIMEOUT(ui->saveParamsBasic->isEnabled(), LIMIT_MS);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
        QCOMPARE(int(fx->sim.flashReg(MAX_SPEED)), window.device()->getParameter(MAX_SPEED)->getRegisterValue());
    }

    // The port is switched to another controller, whose motor stands, and
    // back to the first one, which still reports a discovery that runs or
    // whose motor coasts: its read tells so again, and Save writes nothing.
    // A twin with the same identity registers is no exception: each
    // controller connected is judged by what it reports since.
    void portSwitchedAwayAndBack_data()
    {
        // What 481 reads once the program comes back to the first
        // controller; its motor turns either way.
        QTest::addColumn<int>("discoveryOnReturn");
        // The other controller's identity registers are those of the first.
        QTest::addColumn<bool>("twins");
        QTest::newRow("discovery still running") << 1 << false;
        QTest::newRow("discovery ended, the motor coasts") << 0 << false;
        QTest::newRow("twins, discovery still running") << 1 << true;
        QTest::newRow("twins, discovery ended, the motor coasts") << 0 << true;
    }

    void portSwitchedAwayAndBack()
    {
        QFETCH(int, discoveryOnReturn);
        QFETCH(bool, twins);
        ksim::Simulator other;
        const QString otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
        std::string error;
        QVERIFY2(other.start(otherPort.toStdString(), &error)
                     && other.loadProfile(kvtest::profilePath().toStdString(), &error),
                 error.c_str());
        // Another controller: another serial number, unless a twin.
        if (!twins)
            other.setReg(238, 5151);
        fx->sim.setReg(DISCOVERY, 1);
        fx->sim.setReg(SPEED, 240);
        qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        KestrovaineCom* link = window.linkEngine();
        QVERIFY(window.device()->motorState().mayRun());
        kvtest::BoxAnswerer boxes;

        QComboBox* ports = window.portSelector();
        const auto switchTo = [&](const QString& port) {
            QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
            QTRY_VERIFY_WITH_TIMEOUT(ports->findText(port) > 0, LIMIT_MS);
            ports->setCurrentIndex(ports->findText(port));
            QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty() && link->lastReadAllSucceeded(), LIMIT_MS);
            waitIdle(window);
        };
        switchTo(otherPort);
        // The other controller's motor stands: its reads clear the state.
        QTRY_VERIFY_WITH_TIMEOUT(!window.device()->motorState().mayRun(), LIMIT_MS);
        fx->sim.setReg(DISCOVERY, uint16_t(discoveryOnReturn));
        switchTo(fx->port);
        QVERIFY(window.device()->motorState().mayRun());
        fx->sim.clearLog();

        Ui::MainWindow* ui = window.form();
        editMaximumSpeed(ui);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN}, LIMIT_MS);
        waitIdle(window);
        QCOMPARE(otherWrites(fx->sim), QStringList());
        QCOMPARE(otherWrites(other), QStringList());
    }

    // The user picks another port in the box, and picks the first one back
    // while the new port's read-all runs: that read ends, as it must, but no
    // box tells the user of what the user just did. The first controller
    // is read again.
    void pickingThePortBackShowsNoBox()
    {
        ksim::Simulator other;
        QString otherPort;
        startOtherController(other, otherPort);
        if (QTest::currentTestFailed())
            return;
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        KestrovaineCom* link = window.linkEngine();
        kvtest::BoxAnswerer boxes;
        showTabOf(window.form(), kvtest::row(window.form(), MAX_SPEED));

        QComboBox* ports = window.portSelector();
        // The user's pick: the arrow keys on the focused box.
        const auto pick = [&](const QString& port) {
            QTRY_VERIFY_WITH_TIMEOUT(ports->findText(port) >= 0, LIMIT_MS);
            const int target = ports->findText(port);
            ports->setFocus(Qt::OtherFocusReason);
            while (ports->currentIndex() != target)
                QTest::keyClick(ports, ports->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        };
        // The first reply of the other port's read-all: the user picks the
        // first port back right then, while the rest of it is to come.
        bool pickedBack = false;
        const QMetaObject::Connection during = connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (pickedBack || !link->isReadAllQueued() || link->getPortName() != otherPort)
                return;
            pickedBack = true;
            QTimer::singleShot(0, this, [&]() { pick(fx->port); });
        });
        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        pick(otherPort);
        QTRY_VERIFY_WITH_TIMEOUT(pickedBack && ports->currentText() == fx->port, LIMIT_MS);
        disconnect(during);
        QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty() && link->lastReadAllSucceeded()
                                     && link->getPortName() == fx->port,
                                 LIMIT_MS);
        waitIdle(window);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.titles, QStringList());
    }

    void refusedChoiceIsNotSentLater_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<Path>("path");
        QTest::newRow("not identified, Preferences") << State::NotIdentified << Path::Preferences;
        QTest::newRow("not identified, access level tick") << State::NotIdentified << Path::AccessTick;
        QTest::newRow("motor may run, Preferences") << State::MotorMayRun << Path::Preferences;
        QTest::newRow("motor may run, access level tick") << State::MotorMayRun << Path::AccessTick;
    }

    // A controller rate or an access level the gate refused leaves nothing
    // for a later Save: once the controller is known again (read) and its
    // motor stands, an unrelated Save writes that edit alone, the
    // controller keeps its rate and its access level stays closed.
    void refusedChoiceIsNotSentLater()
    {
        QFETCH(State, state);
        QFETCH(Path, path);
        MainWindow window;
        kvtest::BoxAnswerer boxes;
        prepare(window, state, boxes);
        if (QTest::currentTestFailed())
            return;
        Ui::MainWindow* ui = window.form();
        KestrovaineCom* link = window.linkEngine();
        if (path == Path::Preferences) {
            chooseRate(ui, true);
        } else {
            showTabOf(ui, ui->AccessLevelBox);
            ui->AccessLevelBox->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 1, LIMIT_MS);
        waitIdle(window);

        // The controller known again, its motor at rest.
        if (state == State::NotIdentified) {
            command(QStringLiteral("exception 0"));
            QTRY_VERIFY_WITH_TIMEOUT(window.device()->isIdentified(), LIMIT_MS);
        } else {
            fx->sim.setReg(DISCOVERY, 0);
            fx->sim.setReg(SPEED, 0);
            ui->readAll->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window.device()->motorState().mayRun(), LIMIT_MS);
        }
        waitIdle(window);
        fx->sim.clearLog();
        editMaximumSpeed(ui);
        QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
        waitIdle(window);
        QCOMPARE(otherWrites(fx->sim), (QStringList{QStringLiteral("229 1"), QStringLiteral("511 1")}));
        QCOMPARE(int(fx->sim.reg(CONTROLLER_RATE)), 1152);
        QCOMPARE(int(link->getBaud()), 115200);
        QCOMPARE(int(fx->sim.reg(ACCESS_CODE)), 0);
        QVERIFY(!ui->AccessLevelBox->isChecked());
        QCOMPARE(boxes.titles.size(), 1);
    }

    void refusedRateStaysAwayAfterALoss_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("not identified") << State::NotIdentified;
        QTest::newRow("motor may run") << State::MotorMayRun;
        QTest::newRow("motor coasts") << State::MotorCoasts;
    }

    // A controller rate the gate refused is no edit the program keeps for
    // the controller: once it is lost and found again (its motor at rest
    // now), register 4 shows the controller's rate and the unsaved list
    // does not name it.
    void refusedRateStaysAwayAfterALoss()
    {
        QFETCH(State, state);
        MainWindow window;
        kvtest::BoxAnswerer boxes;
        prepare(window, state, boxes);
        if (QTest::currentTestFailed())
            return;
        Kestrovaine* device = window.device();
        KestrovaineCom* link = window.linkEngine();
        chooseRate(window.form(), false);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 1, LIMIT_MS);
        waitIdle(window);
        QVERIFY(!device->getUnsavedValues().contains(CONTROLLER_RATE));

        command(QStringLiteral("gone on"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        command(QStringLiteral("exception 0"));
        fx->sim.setReg(DISCOVERY, 0);
        fx->sim.setReg(SPEED, 0);
        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        command(QStringLiteral("gone off"));
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && !readDone.isEmpty()
                                     && link->lastReadAllSucceeded() && device->isIdentified(),
                                 LIMIT_MS);
        waitIdle(window);
        QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), 1152);
        QVERIFY(!device->getUnsavedValues().contains(CONTROLLER_RATE));
        QVERIFY(!device->usersEdits().contains(CONTROLLER_RATE));
        QCOMPARE(int(fx->sim.reg(CONTROLLER_RATE)), 1152);
    }

    // The controller stops answering just before the user's new rate is
    // sent: the read of its identity that leads the write gets no answer,
    // so the rate's write never goes out. The controller still runs its old
    // rate: register 4 shows it again, nothing is left for Save to send,
    // and the computer keeps the rate it talks at.
    void rateNeverSentKeepsBothRates()
    {
        MainWindow window;
        kvtest::BoxAnswerer boxes;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        Kestrovaine* device = window.device();
        KestrovaineCom* link = window.linkEngine();
        QVERIFY(device->isIdentified() && !device->motorState().mayRun());
        fx->sim.clearLog();
        command(QStringLiteral("silent 1000"));
        chooseRate(window.form(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.titles.isEmpty(), LIMIT_MS);
        QCOMPARE(boxes.titles.first(), QStringLiteral("Write Fail"));
        waitIdle(window);
        QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, CONTROLLER_RATE), 0);
        QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), 1152);
        QVERIFY(!device->getUnsavedValues().contains(CONTROLLER_RATE));
        QVERIFY(!device->usersEdits().contains(CONTROLLER_RATE));
        QCOMPARE(int(link->getBaud()), 115200);
        command(QStringLiteral("clear"));
    }

    void readAllClosesAccessLevel_data()
    {
        QTest::addColumn<bool>("levelOpen");
        QTest::newRow("access level closed") << false;
        QTest::newRow("access level open") << true;
    }

    // While the motor may run, Read still closes the access level (a
    // controller that held the code holds 0 afterwards) and opens no box.
    void readAllClosesAccessLevel()
    {
        QFETCH(bool, levelOpen);
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        Ui::MainWindow* ui = window.form();
        KestrovaineCom* link = window.linkEngine();
        kvtest::BoxAnswerer boxes;
        if (levelOpen) {
            ui->AccessLevelBox->click();
            QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(ACCESS_CODE)), DEFAULT_ACCESS_CODE, LIMIT_MS);
        }
        // The controller reports a discovery that runs: any read tells.
        fx->sim.setReg(DISCOVERY, 1);
        showTabOf(ui, ui->addressInput);
        ui->addressInput->setValue(DISCOVERY);
        ui->read->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.device()->motorState().mayRun(), LIMIT_MS);
        waitIdle(window);
        fx->sim.clearLog();

        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        ui->readAll->click();
        QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
        waitIdle(window);
        QCOMPARE(int(fx->sim.reg(ACCESS_CODE)), 0);
        QVERIFY(kvtest::requestsCovering(fx->sim, 0x10, ACCESS_CODE) >= 1);
        QCOMPARE(otherWrites(fx->sim), QStringList());
        QVERIFY(!ui->AccessLevelBox->isChecked());
        QCOMPARE(boxes.titles, QStringList());
    }

    // An access-level-3 edit kept through a reconnection waits, marked, for
    // the level to be opened again: Save writes the other edit and says so
    // in one box; with the level open, Save writes it.
    // The window connected, an access-level-3 edit typed while the level
    // was open, then kept through a reconnection that closed the level
    // (the controller changed as asked while it was away): the edit waits,
    // marked. The boxes so far answered and forgotten.
    void keepLevel3EditThroughReconnection(MainWindow& window, kvtest::BoxAnswerer& boxes,
                                           const std::function<void()>& whileAway = {})
    {
        fx->sim.setAccessCode(DEFAULT_ACCESS_CODE);
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        Ui::MainWindow* ui = window.form();
        KestrovaineCom* link = window.linkEngine();
        showTabOf(ui, ui->AccessLevelBox);
        ui->AccessLevelBox->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(ACCESS_CODE)), DEFAULT_ACCESS_CODE, LIMIT_MS);
        QWidget* windowRow = kvtest::row(ui, LEVEL3_WINDOW);
        auto* windowBox = windowRow->findChild<QDoubleSpinBox*>();
        QVERIFY(windowBox->isEnabled());
        typeInto(windowBox, QStringLiteral("0.2"));
        QVERIFY(window.device()->getUnsavedValues().contains(LEVEL3_WINDOW));

        command(QStringLiteral("gone on"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        if (whileAway)
            whileAway();
        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        command(QStringLiteral("gone off"));
        QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty() && link->lastReadAllSucceeded(), LIMIT_MS);
        waitIdle(window);
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::marked(windowRow), LIMIT_MS);
        QVERIFY(!windowBox->isEnabled());
        QVERIFY(!ui->AccessLevelBox->isChecked());
        boxes.titles.clear();
        boxes.texts.clear();
        fx->sim.clearLog();
    }

    void level3EditWaitsForTheLevel()
    {
        MainWindow window;
        kvtest::BoxAnswerer boxes;
        const int level3Before = fx->sim.reg(LEVEL3_WINDOW);
        keepLevel3EditThroughReconnection(window, boxes);
        if (QTest::currentTestFailed())
            return;
        Ui::MainWindow* ui = window.form();
        KestrovaineCom* link = window.linkEngine();
        QWidget* windowRow = kvtest::row(ui, LEVEL3_WINDOW);

        editMaximumSpeed(ui);
        QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{QStringLiteral("Level 3 Parameters Not Written")}, LIMIT_MS);
        waitIdle(window);
        QCOMPARE(otherWrites(fx->sim), (QStringList{QStringLiteral("229 1"), QStringLiteral("511 1")}));
        QCOMPARE(int(fx->sim.reg(LEVEL3_WINDOW)), level3Before);
        QVERIFY(kvtest::marked(windowRow));

        showTabOf(ui, ui->AccessLevelBox);
        ui->AccessLevelBox->click();
        ui->saveParamsAdvanced->click();
        QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 2, LIMIT_MS);
        QCOMPARE(int(fx->sim.flashReg(LEVEL3_WINDOW)), window.device()->getParameter(LEVEL3_WINDOW)->getRegisterValue());
        QVERIFY(fx->sim.reg(LEVEL3_WINDOW) != level3Before);
        QVERIFY(!kvtest::marked(windowRow));
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Level 3 Parameters Not Written")});
    }

    // The controller falls silent while level 3 is open, and the user's
    // Read fails: its box says so. The read-all's own close of the access
    // level (509 := 0) then goes out and is not answered either: the user
    // asked for no write, so no "Write Fail" box.
    void ownAccessCloseFailsWithoutABox()
    {
        fx->sim.setAccessCode(DEFAULT_ACCESS_CODE);
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        Ui::MainWindow* ui = window.form();
        KestrovaineCom* link = window.linkEngine();
        kvtest::BoxAnswerer boxes;
        showTabOf(ui, ui->AccessLevelBox);
        ui->AccessLevelBox->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(ACCESS_CODE)), DEFAULT_ACCESS_CODE, LIMIT_MS);
        waitIdle(window);
        boxes.titles.clear();
        fx->sim.clearLog();

        // No connection check comes first (one that came due while the read
        // ran goes before the close, and the checks would count the
        // controller lost before the close goes out).
        kvtest::connectionMonitor(window)->stop();
        // A check that came due already runs before this read, answered.
        QSignalSpy read(link, &KestrovaineCom::comSuccess);
        link->oneRead(ACCESS_CODE, 1);
        QVERIFY(read.wait(LIMIT_MS));
        waitIdle(window);
        fx->sim.clearLog();
        command(QStringLiteral("noreply on"));
        QSignalSpy failed(link, &KestrovaineCom::comError);
        ui->readAllAdvanced->click();
        // The read fails, then the close of the access level fails.
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() >= 2, LIMIT_MS);
        waitIdle(window);
        QCoreApplication::processEvents();
        QVERIFY(kvtest::requestsCovering(fx->sim, 0x10, ACCESS_CODE) > 0);
        QCOMPARE(boxes.titles, QStringList{ QStringLiteral("Read Fail") });
    }

    // One Save, one box: a Save that holds a level-3 edit back and whose
    // other writes are refused (the motor may run) or whose commit is
    // refused (the motor turns) shows only the box that says why nothing
    // was written or saved; with the motor at rest, only the level-3 box.
    // So too when Save is pressed as other writes end (the program's close
    // of the access level), before the events that end set going have run:
    // the level-3 box waits for this Save's own writes.
    void oneSaveOneBox_data()
    {
        QTest::addColumn<int>("discovery");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("turning");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<bool>("asWritesEnd");
        const QStringList written{ QStringLiteral("229 1"), QStringLiteral("511 1") };
        for (const bool asWritesEnd : { false, true }) {
            const char* const when = asWritesEnd ? ", pressed as writes end" : "";
            QTest::addRow("motor discovery may run%s", when) << 1 << 240 << false << MAY_RUN << QStringList{}
                                                             << asWritesEnd;
            // A controller found again counts as running until 481 and 263
            // read 0: the rider's turning shows only at the commit.
            QTest::addRow("motor turns at the commit%s", when) << 0 << 0 << true << QStringLiteral("Save Error")
                                                               << written << asWritesEnd;
            QTest::addRow("motor at rest%s", when)
                << 0 << 0 << false << QStringLiteral("Level 3 Parameters Not Written") << written << asWritesEnd;
        }
    }

    void oneSaveOneBox()
    {
        QFETCH(int, discovery);
        QFETCH(int, speed);
        QFETCH(bool, turning);
        QFETCH(QString, box);
        QFETCH(QStringList, writes);
        QFETCH(bool, asWritesEnd);
        MainWindow window;
        kvtest::BoxAnswerer boxes;
        keepLevel3EditThroughReconnection(window, boxes, [&]() {
            fx->sim.setReg(DISCOVERY, uint16_t(discovery));
            fx->sim.setReg(SPEED, uint16_t(speed));
            if (turning)
                command(QStringLiteral("mode running"));
        });
        if (QTest::currentTestFailed())
            return;
        KestrovaineCom* link = window.linkEngine();
        QCOMPARE(window.device()->motorState().mayRun(), discovery != 0);

        editMaximumSpeed(window.form());
        QSignalSpy ended(link, &KestrovaineCom::enableSaveButtons);
        if (asWritesEnd) {
            // Pressed right as the close's chain ends, before the event
            // loop runs again.
            bool pressed = false;
            const QMetaObject::Connection press = connect(link, &KestrovaineCom::comSuccess, this, [&]() {
                if (pressed || ended.isEmpty() || !ended.last().at(0).toBool())
                    return;
                pressed = true;
                ended.clear();
                window.form()->saveParamsBasic->click();
            });
            link->oneWriteWordsUncommitted(ACCESS_CODE, { 0 }, KestrovaineCom::WriteOrigin::Program);
            QTRY_VERIFY_WITH_TIMEOUT(pressed, LIMIT_MS);
            disconnect(press);
        } else {
            window.form()->saveParamsBasic->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.titles.isEmpty(), LIMIT_MS);
        waitIdle(window);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && ended.last().at(0).toBool(), LIMIT_MS);
        // Every event the Save set going has run.
        QCoreApplication::processEvents();
        // Joined, a second box shows by its title.
        QCOMPARE(boxes.titles.join(QStringLiteral(" | ")), box);
        QCOMPARE(otherWrites(fx->sim), writes);
        QVERIFY(kvtest::marked(kvtest::row(window.form(), LEVEL3_WINDOW)));
    }

    // A controller found again that still needs a one-time repair (a wrong
    // BMS gain): a write the user asks for while it is read is refused, and
    // the repair still follows the read.
    void refusalKeepsTheReadAllsRepairs()
    {
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        KestrovaineCom* link = window.linkEngine();
        Ui::MainWindow* ui = window.form();
        kvtest::BoxAnswerer boxes;
        command(QStringLiteral("gone on"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        // Lost, it was given the wrong gain again (as a controller swapped).
        fx->sim.setRegAndFlash(19, 3533);
        showTabOf(ui, ui->addressInput);
        ui->addressInput->setValue(MAX_SPEED);
        // Pressed once the read has brought the firmware revision, which
        // sets the repairs going for the read's end.
        bool pressed = false;
        Parameter* revision = window.device()->getParameter(256);
        const QMetaObject::Connection press = connect(revision, &Parameter::valueSet, this, [&]() {
            if (pressed || !link->isReadAllQueued())
                return;
            pressed = true;
            QTimer::singleShot(0, this, [&]() {
                QVERIFY(link->isReadAllQueued());
                ui->write->click();
            });
        });
        QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
        command(QStringLiteral("gone off"));
        QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty() && link->lastReadAllSucceeded(), LIMIT_MS);
        disconnect(press);
        QVERIFY(pressed);
        QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.flashReg(19)), 1024, LIMIT_MS);
        waitIdle(window);
        QCOMPARE(boxes.titles, QStringList{NOT_WRITTEN});
        QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, MAX_SPEED), 0);
    }

    // A controller that needs a one-time repair (a wrong BMS gain) reports
    // a discovery that runs when it is first read: the repair's writes, the
    // program's own, are refused without a box, and the gain shows what the
    // controller holds, no edit for a later Save.
    void repairRefusedQuietly()
    {
        std::string error;
        QVERIFY2(fx->sim.loadProfile(kvtest::profilePath(QStringLiteral("fixup_bms_gain_345.txt")).toStdString(),
                                     &error),
                 error.c_str());
        fx->sim.setReg(DISCOVERY, 1);
        fx->sim.setReg(SPEED, 240);
        kvtest::BoxAnswerer boxes;
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        // The repair's requests are refused once the motor check has read.
        QSignalSpy refused(link, &KestrovaineCom::writeRefused);
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty() || !link->getWriteQueue().isEmpty() || link->getMode() != KestrovaineCom::ModeIdle, LIMIT_MS);
        waitIdle(window);
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::requestsCovering(fx->sim, 0x03, DISCOVERY) >= 2, LIMIT_MS);
        waitIdle(window);
        QCOMPARE(otherWrites(fx->sim), QStringList());
        QCOMPARE(int(fx->sim.reg(19)), 3533);
        QCOMPARE(window.device()->getParameter(19)->getRegisterValue(), 3533);
        QVERIFY(!window.device()->getUnsavedValues().contains(19));
        QCOMPARE(window.device()->getParameter(ACCESS_CODE)->getRegisterValue(), 0);
        QCOMPARE(boxes.titles.join(QLatin1Char('|')), QString());
    }

    void firmwareUpdateAfterAHang_data()
    {
        // The controller the update is then asked of: the same one switched
        // off and on, or another one on another port, whose motor stands and
        // whose read-all is refused.
        QTest::addColumn<bool>("anotherController");
        QTest::newRow("same controller, switched off and on") << false;
        QTest::newRow("another controller on another port") << true;
    }

    // A discovery hangs ("Test Did Not End"). The firmware update is judged
    // by what the controller on the port reports when it is asked: refused
    // while the discovery runs, and once the controller is switched off and
    // on, or for another controller whose motor stands, the update goes
    // through without a Read first.
    void firmwareUpdateAfterAHang()
    {
        QFETCH(bool, anotherController);
        const QString v6 = kvtest::profilePath(QStringLiteral("model_kestrovaine_v6_l10_6023.txt"));
        std::string error;
        QVERIFY2(fx->sim.loadProfile(v6.toStdString(), &error), error.c_str());
        ksim::Simulator other;
        const QString otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
        if (anotherController) {
            QVERIFY2(other.start(otherPort.toStdString(), &error) && other.loadProfile(v6.toStdString(), &error),
                     error.c_str());
            other.setReg(238, 5151);
            QCOMPARE(other.command("exception 2 10"), std::string("ok"));
            qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
        }
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        KestrovaineCom* link = window.linkEngine();
        hangTheDiscovery(window);
        if (QTest::currentTestFailed())
            return;
        kvtest::BoxAnswerer boxes;

        if (!anotherController) {
            // Asked now, the controller reports its discovery running.
            std::unique_ptr<fwtest::BoxDriver> refused = pressUpdateFirmware(window);
            QVERIFY(refused);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN}, LIMIT_MS);
            QVERIFY2(boxes.texts.first().startsWith(QStringLiteral(
                         "Nothing was written. The controller reports that its motor discovery still runs (")),
                     qPrintable(boxes.texts.first()));
            QCOMPARE(bootEntries(fx->sim), 0);
            boxes.titles.clear();
            boxes.texts.clear();
            // Switched off and on.
            command(QStringLiteral("gone on"));
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
            command(QStringLiteral("clear"));
            command(QStringLiteral("powercycle"));
            QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty() && link->lastReadAllSucceeded(), LIMIT_MS);
        } else {
            QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
            QComboBox* ports = window.portSelector();
            QTRY_VERIFY_WITH_TIMEOUT(ports->findText(otherPort) > 0, LIMIT_MS);
            ports->setCurrentIndex(ports->findText(otherPort));
            QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
            QVERIFY(!link->lastReadAllSucceeded());
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{QStringLiteral("Read Fail")}, LIMIT_MS);
            boxes.titles.clear();
            boxes.texts.clear();
        }
        waitIdle(window);
        ksim::Simulator& updated = anotherController ? other : fx->sim;
        updated.clearLog();
        std::unique_ptr<fwtest::BoxDriver> updaterBoxes = pressUpdateFirmware(window);
        QVERIFY(updaterBoxes);
        QVERIFY(!updaterBoxes->boxes.isEmpty());
        QCOMPARE(updaterBoxes->boxes.last().text, fwtest::successText(QStringLiteral("6.025")));
        QCOMPARE(bootEntries(updated), 1);
        QCOMPARE(boxes.titles, QStringList());
        if (anotherController)
            QCOMPARE(bootEntries(fx->sim), 0);
    }

    void swapWhileADialogIsOpen_data()
    {
        QTest::addColumn<OpenDialog>("dialog");
        QTest::newRow("Write Fail box") << OpenDialog::WriteFailBox;
        QTest::newRow("Motor May Be Running box") << OpenDialog::MotorMayRunBox;
        QTest::newRow("Export file dialog") << OpenDialog::ExportFileDialog;
    }

    // While a box or a file dialog is open, the controller goes silent and
    // comes back switched off and on as another one (serial number 5151,
    // 90 = 120). The connection checks go on meanwhile and see it, without
    // a box of their own. Once the dialog is closed and Save pressed, that
    // controller gets nothing but the close of the access level until a
    // read-all has identified it: neither the word refused nor the first
    // controller's edit nor a commit.
    void swapWhileADialogIsOpen()
    {
        QFETCH(OpenDialog, dialog);
        ksim::Simulator& sim = fx->sim;
        if (dialog == OpenDialog::MotorMayRunBox) {
            sim.setReg(DISCOVERY, 1);
            sim.setReg(SPEED, 240);
        }
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        KestrovaineCom* link = window.linkEngine();
        // The first controller's edit, never sent.
        editMaximumSpeed(ui);
        QVERIFY(device->getUnsavedValues().contains(MAX_SPEED));

        bool swapped = false;
        bool swapping = false;
        QWidget* openBox = nullptr;
        const auto swap = [&]() {
            swapping = true;
            command(QStringLiteral("gone on"));
            QTRY_VERIFY_WITH_TIMEOUT(!device->isIdentified(), LIMIT_MS);
            sim.setRegAndFlash(238, 5151);
            sim.setRegAndFlash(90, 120);
            sim.setRegAndFlash(DISCOVERY, 0);
            sim.setRegAndFlash(SPEED, 0);
            command(QStringLiteral("clear"));
            command(QStringLiteral("powercycle"));
            sim.clearInvariantBreaches();
            sim.clearLog();
            // It answers the checks again while the dialog is still open,
            // twice: found, it is read only once the dialog is closed, and no
            // box comes over the one open.
            const auto checksAnswered = [&sim]() {
                const std::vector<ksim::LogEntry> log = sim.log();
                return std::count_if(log.cbegin(), log.cend(), [](const ksim::LogEntry& e) {
                    return e.answered && e.request.size() > 3 && e.request[1] == 0x03
                           && ((e.request[2] << 8) | e.request[3]) == 258;
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(checksAnswered() >= 2, LIMIT_MS);
            QCOMPARE(kvtest::requestsCovering(sim, 0x03, 0), 0);
            QCOMPARE(QApplication::activeModalWidget(), openBox);
            swapped = true;
            swapping = false;
        };

        const QString title = dialog == OpenDialog::WriteFailBox ? QStringLiteral("Write Fail") : MAY_RUN;
        // A box opened over the one open is closed (and counted) so that
        // the test goes on.
        QStringList stacked;
        QTimer closeStacked;
        connect(&closeStacked, &QTimer::timeout, this, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (swapping && box && box != openBox && box->isVisible()) {
                stacked << box->windowTitle();
                box->reject();
            }
        });
        closeStacked.start(20);
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (swapped || openBox || !box || !box->isVisible() || box->windowTitle() != title)
                return;
            openBox = box;
            swap();
            box->button(QMessageBox::Ok)->click();
        });
        if (dialog == OpenDialog::ExportFileDialog) {
            const QString file = fx->folder.filePath(QStringLiteral("export.xml"));
            // What to export: everything.
            window.xmlTranslator()->setMessageBoxHook([](QMessageBox* box) {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text().remove(QLatin1Char('&')) == QStringLiteral("All"))
                        button->click();
                }
            });
            window.xmlTranslator()->setSaveFileNameHook([&](QWidget*, const QString&, const QString&, const QString&) {
                swap();
                return file;
            });
            ui->exportXML->trigger();
        } else {
            poll.start(20);
            if (dialog == OpenDialog::WriteFailBox) {
                command(QStringLiteral("exception 4 104 writes"));
                showTabOf(ui, ui->addressInput);
                ui->addressInput->setValue(104);
                typeInto(ui->valueDisplay, QStringLiteral("5"));
                ui->write->click();
            } else {
                ui->saveParamsBasic->click();
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(swapped && !QApplication::activeModalWidget(), LIMIT_MS);
        poll.stop();
        closeStacked.stop();
        QCOMPARE(stacked, QStringList());
        if (QTest::currentTestFailed())
            return;

        // OK, then Save.
        kvtest::BoxAnswerer boxes;
        ui->saveParamsBasic->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && device->isIdentified()
                                     && link->lastReadAllSucceeded(),
                                 LIMIT_MS);
        waitIdle(window);
        QCOMPARE(device->getParameter(238)->getRegisterValue(), 5151);
        QCOMPARE(otherWrites(sim), QStringList());
        QVERIFY2(sim.invariantBreaches().empty(), sim.invariantReport().c_str());
    }

    void saveWhileTheMotorTurns_data()
    {
        // Whether the program saw the motor stand before it turned.
        QTest::addColumn<bool>("seenStanding");
        QTest::newRow("seen standing, then the rider turns it") << true;
        QTest::newRow("turning since the program started") << false;
    }

    // No discovery runs and the motor turns (263 = 200). Seen standing
    // before, it is the rider's: Save writes as ever, and the controller
    // refuses the commit ("Save Error"). Turning since the program started,
    // it may coast from a discovery the program never saw: Save writes
    // nothing and says why.
    void saveWhileTheMotorTurns()
    {
        QFETCH(bool, seenStanding);
        const auto turn = [this]() {
            fx->sim.setReg(SPEED, 200);
            command(QStringLiteral("mode running"));
        };
        if (!seenStanding)
            turn();
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        waitIdle(window);
        QCOMPARE(window.device()->motorState().mayRun(), !seenStanding);
        if (seenStanding)
            turn();
        Ui::MainWindow* ui = window.form();
        kvtest::BoxAnswerer boxes;
        fx->sim.clearLog();
        editMaximumSpeed(ui);
        ui->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{seenStanding ? QStringLiteral("Save Error") : MAY_RUN},
                                  LIMIT_MS);
        waitIdle(window);
        if (seenStanding) {
            QCOMPARE(otherWrites(fx->sim), (QStringList{QStringLiteral("229 1"), QStringLiteral("511 1")}));
            QCOMPARE(kvtest::requestsCovering(fx->sim, 0x03, DISCOVERY), 0);
            return;
        }
        QCOMPARE(otherWrites(fx->sim), QStringList());
        QVERIFY2(boxes.texts.first().startsWith(
                     QStringLiteral("Nothing was written. The controller reports that the motor turns (")),
                 qPrintable(boxes.texts.first()));
        QVERIFY(window.device()->getUnsavedValues().contains(MAX_SPEED));
    }
};

QTEST_MAIN(TstWriteGate)
#include "tst_writegate.moc"
