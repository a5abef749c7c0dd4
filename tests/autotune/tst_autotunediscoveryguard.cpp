// The autotune wizard opened from the main window, against a simulated
// controller whose motor discovery may still run, or whose motor still turns,
// after a test: nothing is written until the controller reports the end of
// the discovery and a standing motor, whichever way the user writes (a new
// test, Save, the Dev Screen, an import); a good spin writes its results only
// once the motor stands; a failed test whose set-back gave up says which of
// its settings the controller still runs; the test log gives the words sent.

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>

#include <memory>

#include "autotunetestsupport.h"
#include "autotunewizard.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "statuslabel.h"
#include "wizardinwindow.h"
#include "xmltranslator.h"

using wizardtest::inWizard;
using wizardtest::press;

namespace {

constexpr int LIMIT_MS = 30000;
// The tests' time limits run this much faster than the system clock, so
// that a discovery's 5 or 20 s and the 10 s waits for a standing motor pass
// quickly: HANG_FAST while a discovery hangs, FAST while a spin of 400 ms
// (8 s on that clock) must still end in time.
constexpr int HANG_FAST = 50;
constexpr int FAST = 20;
constexpr int MAX_SPEED_ADDR = 229;

const QString STATIC_LAUNCH = QStringLiteral("Launch Static Test");
const QString SPINNING_LAUNCH = QStringLiteral("Launch Motor Spinning Test");
const QString MAY_RUN_TITLE = QStringLiteral("Motor May Be Running");
const QString MAY_RUN_ADVICE = QStringLiteral(
    "\n\nThe motor may still be running: wait until it has stopped, or switch the controller off and on, then "
    "try again.");
const QString NOT_WRITTEN_STATUS = QStringLiteral("Not written: the motor may still be running");

// The ways a user writes to the controller.
enum class Path { LaunchStatic, LaunchSpinning, Save, DevScreen, Import };

// A short discovery for the runs that end, so that the rows stay quick.
const QStringList QUICK_MOTOR = {QStringLiteral("autotune stationary 100"), QStringLiteral("autotune spin 400 240"),
                                 QStringLiteral("autotune decay 500")};

QByteArray parameterFile(int address, int value)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ArrayOfSerializableParameter>\n"
           "  <SerializableParameter>\n    <Address>"
           + QByteArray::number(address) + "</Address>\n    <Value>" + QByteArray::number(value)
           + "</Value>\n    <Notes />\n  </SerializableParameter>\n</ArrayOfSerializableParameter>\n";
}

// The lines "address value" under the headings "Write Res:" of a test log.
QStringList writtenLines(const QString& log)
{
    QStringList out;
    static const QRegularExpression line(QStringLiteral("Addr: (\\d+): .* - Value: (.*)$"));
    bool inWrite = false;
    for (const QString& text : log.split(QLatin1Char('\n'))) {
        if (text.endsWith(QLatin1String("Res:"))) {
            inWrite = text == QLatin1String("Write Res:");
            continue;
        }
        const QRegularExpressionMatch match = line.match(text);
        if (inWrite && match.hasMatch())
            out << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        else if (!match.hasMatch())
            inWrite = false;
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Path)

class TstAutotuneDiscoveryGuard : public QObject
{
    Q_OBJECT

private:
    void command(const QString& text) { QCOMPARE(fx->sim.command(text.toStdString()), std::string("ok")); }

    // Gives the simulated motor a quick discovery and the commands, and
    // connects the window to the controller; true once the link is idle.
    bool connectTo(MainWindow& window, const QStringList& commands = {})
    {
        for (const QString& text : QUICK_MOTOR + commands) {
            if (fx->sim.command(text.toStdString()) != "ok")
                return false;
        }
        return fx->connectWindow(window, kvtest::Ready::ValuesValid)
               && QTest::qWaitFor([&]() { return window.linkEngine()->getMode() == KestrovaineCom::ModeIdle; },
                                  LIMIT_MS);
    }

    // Presses a page's Launch and waits for the test's end.
    static void runTest(AutotuneWizard* wizard, const QString& launch)
    {
        QVERIFY(press(wizard, launch));
        QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
    }

    static void toSpinningPage(AutotuneWizard* wizard)
    {
        QVERIFY(press(wizard, QStringLiteral("Next >")));
        QVERIFY(press(wizard, QStringLiteral("Next >")));
    }

    // The static or spinning test, with the other spin direction asked for,
    // on a controller whose discovery never ends: "Test Did Not End".
    void runHangingTest(AutotuneWizard* wizard, KestrovaineCom* link, bool spinning)
    {
        wizard->getStaticTest()->setClock(wizardtest::fastClock(HANG_FAST));
        wizard->getDynamicTest()->setClock(wizardtest::fastClock(HANG_FAST));
        command(QStringLiteral("autotune hang on"));
        if (spinning) {
            toSpinningPage(wizard);
            wizard->findChild<QCheckBox*>(QStringLiteral("filpDirection"))->setChecked(true);
        }
        runTest(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH);
        QCOMPARE(int(wizard->getState()), int(AutotuneWizard::CommErrorPage));
        QCOMPARE(wizard->findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Test Did Not End"));
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QVERIFY(fx->sim.reg(481) != 0);
        wizard->getStaticTest()->setClock({});
        wizard->getDynamicTest()->setClock({});
    }

    // The controller ends its discovery and the motor runs down.
    void endDiscovery()
    {
        command(QStringLiteral("autotune hang off"));
        QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(481)), 0, LIMIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(263)), 0, LIMIT_MS);
    }

    // The user's edit of Maximum Speed by the path, up to the moment it is
    // sent: a value in the row of the Basic Setup tab, in the Dev Screen's
    // value box, or from a parameter file imported.
    void editMaximumSpeed(MainWindow& window, Path path)
    {
        Ui::MainWindow* ui = window.form();
        Parameter* speed = window.device()->getParameter(MAX_SPEED_ADDR);
        const double wanted = speed->getValue() + 2;
        if (path == Path::Save) {
            QVERIFY(kvtest::commitSpinValue(ui, MAX_SPEED_ADDR, wanted));
        } else if (path == Path::DevScreen) {
            ui->tabWidget->setCurrentWidget(ui->devScreen);
            ui->addressInput->setValue(MAX_SPEED_ADDR);
            ui->valueDisplay->setValue(wanted);
        } else {
            const QString file = fx->folder.filePath(QStringLiteral("speed.xml"));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(parameterFile(MAX_SPEED_ADDR, autotunetest::rawFor(window.device(), MAX_SPEED_ADDR, wanted)));
            out.close();
            window.xmlTranslator()->setOpenFileNameHook(
                [file](QWidget*, const QString&, const QString&, const QString&) { return file; });
            ui->importXML->trigger();
        }
        QCOMPARE(speed->getValue(), wanted);
        QVERIFY(window.device()->getUnsavedValues().contains(MAX_SPEED_ADDR));
    }

    // Nothing went out while the controller's last answers said that the
    // discovery may run or the motor turns; the requests are shown when
    // something did.
    void noWriteWhileMayRun() const
    {
        const QStringList writes = wizardtest::writesWhileDiscoveryMayRun(fx->sim);
        QStringList requests;
        if (!writes.isEmpty()) {
            for (const ksim::LogEntry& entry : fx->sim.log())
                requests << autotunetest::describeRequest(entry.request);
        }
        QVERIFY2(writes.isEmpty(), qPrintable(writes.join(QLatin1String(", ")) + QLatin1String(" in: ")
                                              + requests.join(QLatin1String("; "))));
    }

    static void send(MainWindow& window, Path path)
    {
        if (path == Path::DevScreen)
            window.form()->write->click();
        else
            window.form()->saveParamsBasic->click();
    }

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyGuard"))));
    }

    void cleanup() { fx.reset(); }

    void noWriteWhileDiscoveryMayRun_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<Path>("path");
        QTest::addColumn<QString>("reported");

        const QString staticReport =
            QStringLiteral("The controller reports that its motor discovery still runs (Motor Discovery Mode: 1).");
        const QString spinReport = QStringLiteral(
            "The controller reports that its motor discovery still runs (Motor Discovery Mode: 2) and the motor "
            "turns (Motor RPM: 240).");
        const QList<std::pair<Path, QString> > paths = {
            {Path::LaunchStatic, QStringLiteral("launch static test")},
            {Path::LaunchSpinning, QStringLiteral("launch spinning test")},
            {Path::Save, QStringLiteral("Save")},
            {Path::DevScreen, QStringLiteral("Dev Screen write")},
            {Path::Import, QStringLiteral("import, then Save")},
        };
        for (const bool spinning : {false, true}) {
            for (const auto& path : paths) {
                QTest::addRow("%s hang, %s", spinning ? "spinning" : "static", qPrintable(path.second))
                    << spinning << path.first << (spinning ? spinReport : staticReport);
            }
        }
    }

    // A test's discovery does not end ("Test Did Not End"). Whatever the user
    // then writes by is refused, with one box that says why, until the
    // controller reports the end of the discovery and a standing motor:
    // nothing reaches it while 481 or 263 last read non-zero. Once the
    // discovery has ended and the motor stands, the same write goes ahead.
    void noWriteWhileDiscoveryMayRun()
    {
        QFETCH(bool, spinning);
        QFETCH(Path, path);
        QFETCH(QString, reported);

        MainWindow window;
        QVERIFY(connectTo(window));
        KestrovaineCom* link = window.linkEngine();
        kvtest::BoxAnswerer boxes;
        const QString refusal = QStringLiteral("Nothing was written. ") + reported + MAY_RUN_ADVICE;
        const bool launch = path == Path::LaunchStatic || path == Path::LaunchSpinning;
        int writesBefore = 0;

        inWizard(window, [&](AutotuneWizard* wizard) {
            runHangingTest(wizard, link, spinning);
            QCOMPARE(boxes.titles, QStringList());
            if (!launch)
                return;
            // Back to page 1, on to page 2 for the spinning test.
            QVERIFY(press(wizard, QStringLiteral("< Back")));
            if (path == Path::LaunchSpinning)
                toSpinningPage(wizard);
            const QString button = path == Path::LaunchStatic ? STATIC_LAUNCH : SPINNING_LAUNCH;
            writesBefore = wizardtest::writesSeen(fx->sim).size();
            QVERIFY(press(wizard, button));
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN_TITLE}, LIMIT_MS);
            QCOMPARE(boxes.texts, QStringList{refusal});
            QVERIFY(wizard->isIdle());
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            QCOMPARE(wizardtest::writesSeen(fx->sim).size(), writesBefore);

            endDiscovery();
            runTest(wizard, button);
            QCOMPARE(boxes.titles, QStringList{MAY_RUN_TITLE});
            QVERIFY(wizardtest::writesSeen(fx->sim).size() > writesBefore);
        });

        if (!launch) {
            editMaximumSpeed(window, path);
            writesBefore = wizardtest::writesSeen(fx->sim).size();
            // Every text the status line takes from here: the refusal's is
            // among them (a connection check that ends after it may already
            // have replaced it on a slow machine).
            QStringList statusTexts;
            connect(window.statusLine(), &StatusLabel::textSet, this,
                    [&]() { statusTexts << window.statusLine()->text(); });
            send(window, path);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN_TITLE}, LIMIT_MS);
            QCOMPARE(boxes.texts, QStringList{refusal});
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            QVERIFY2(statusTexts.contains(NOT_WRITTEN_STATUS), qPrintable(statusTexts.join(QStringLiteral(" | "))));
            disconnect(window.statusLine(), &StatusLabel::textSet, this, nullptr);
            QCOMPARE(wizardtest::writesSeen(fx->sim).size(), writesBefore);
            QVERIFY(window.device()->getUnsavedValues().contains(MAX_SPEED_ADDR));

            endDiscovery();
            QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
            send(window, path);
            QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
            QCOMPARE(int(fx->sim.flashReg(MAX_SPEED_ADDR)),
                     window.device()->getParameter(MAX_SPEED_ADDR)->getRegisterValue());
            QCOMPARE(boxes.titles, QStringList{MAY_RUN_TITLE});
        }
        noWriteWhileMayRun();
    }

    void goodSpinWaitsForStandingMotor_data()
    {
        QTest::addColumn<int>("decayMs");
        QTest::addColumn<int>("clockFactor");
        QTest::addColumn<bool>("written");
        // The controller runs and keeps the Kv the spin measures already.
        QTest::addColumn<bool>("kvHeld");
        // The wait of 10 s on the system clock outlasts the motor's coasting.
        QTest::newRow("motor stops in time") << 1500 << 1 << true << false;
        // 10 s on a clock 20 times as fast pass in half a second.
        QTest::newRow("motor still turns") << 2000 << FAST << false << false;
        QTest::newRow("motor still turns, Kv held already") << 2000 << FAST << false << true;
    }

    // A good spin: the discovery ends (481 reads 0) while the motor still
    // coasts. Kv, hall offset, sensor type and sectors are written and
    // committed only once it stands. When it does not stand in time nothing is
    // written: the results show as unsaved edits and the page says so; a Save
    // is refused while the motor turns and commits them once it stands.
    void goodSpinWaitsForStandingMotor()
    {
        QFETCH(int, decayMs);
        QFETCH(int, clockFactor);
        QFETCH(bool, written);
        QFETCH(bool, kvHeld);
        constexpr int MEASURED_KV = 528;

        if (kvHeld)
            fx->sim.setRegAndFlash(72, MEASURED_KV);
        MainWindow window;
        QVERIFY(connectTo(window, {QStringLiteral("autotune decay %1").arg(decayMs)}));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        kvtest::BoxAnswerer boxes;
        const QList<int> results = {72, 82};
        QMap<int, int> flashBefore;
        for (int address : results)
            flashBefore.insert(address, fx->sim.flashReg(address));

        inWizard(window, [&](AutotuneWizard* wizard) {
            if (clockFactor > 1)
                wizard->getDynamicTest()->setClock(wizardtest::fastClock(clockFactor));
            toSpinningPage(wizard);
            runTest(wizard, SPINNING_LAUNCH);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::DynamicPage));
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            QCOMPARE(boxes.titles, QStringList());
            noWriteWhileMayRun();
            auto* warning = wizard->findChild<QLabel*>(QStringLiteral("hallWarning"));
            QVERIFY(warning);
            QCOMPARE(warning->isVisible(), !written);
            QCOMPARE(wizard->findChild<QLabel*>(QStringLiteral("hallStatusText"))->text(),
                     QStringLiteral("Hall Sensors Okay.\nUsing Motor Position Sensor Type: Hall sensor."));
            if (!written && !kvHeld) {
                QCOMPARE(warning->text(),
                         QStringLiteral("The motor still turned after the test: the results were not written to "
                                        "the controller. They show as unsaved (**); save them once the motor has "
                                        "stopped."));
            } else if (!written) {
                // Kv shows no mark: the page does not say it does.
                QCOMPARE(warning->text(),
                         QStringLiteral("The motor still turned after the test: the results were not written to "
                                        "the controller. Those it does not hold already show as unsaved (**); save "
                                        "them once the motor has stopped."));
            }
        });

        QCOMPARE(int(device->getParameter(72)->getRegisterValue()), MEASURED_KV);
        QCOMPARE(int(device->getParameter(79)->getRegisterValue()), 2731);
        for (int address : results) {
            QCOMPARE(int(fx->sim.flashReg(address)),
                     written ? device->getParameter(address)->getRegisterValue() : flashBefore.value(address));
            QCOMPARE(device->getUnsavedValues().contains(address), !written && !(kvHeld && address == 72));
        }
        QCOMPARE(kvtest::marked(kvtest::row(window.form(), 72)), !written && !kvHeld);
        if (written)
            return;

        // Save while the motor still turns: refused; once it stands: sent.
        QVERIFY(fx->sim.reg(263) != 0);
        const int writesBefore = wizardtest::writesSeen(fx->sim).size();
        window.form()->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN_TITLE}, LIMIT_MS);
        QVERIFY(boxes.texts.value(0).startsWith(
            QStringLiteral("Nothing was written. The controller reports that the motor turns (Motor RPM: ")));
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCOMPARE(wizardtest::writesSeen(fx->sim).size(), writesBefore);
        QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(263)), 0, LIMIT_MS);
        QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
        window.form()->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, LIMIT_MS);
        for (int address : results)
            QCOMPARE(int(fx->sim.flashReg(address)), device->getParameter(address)->getRegisterValue());
        noWriteWhileMayRun();
    }

    // The spinning test fails after the spin (faults) while the motor coasts
    // for longer than the set-back waits: nothing is set back. The page says
    // so and names the test's settings the controller still runs, as read
    // (the spin direction swapped, sensorless); the window shows the user's
    // own values for them as unsaved, and nothing goes out before the motor
    // stands.
    void setBackGaveUp()
    {
        MainWindow window;
        QVERIFY(connectTo(window, {QStringLiteral("autotune spinfaults 0x0200 0"),
                                   QStringLiteral("autotune decay 15000")}));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        kvtest::BoxAnswerer boxes;
        const int sensorType = fx->sim.reg(77);
        const int features = fx->sim.reg(127);
        QVERIFY(sensorType != 2);

        inWizard(window, [&](AutotuneWizard* wizard) {
            wizard->getDynamicTest()->setClock(wizardtest::fastClock(FAST));
            toSpinningPage(wizard);
            wizard->findChild<QCheckBox*>(QStringLiteral("filpDirection"))->setChecked(true);
            runTest(wizard, SPINNING_LAUNCH);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::MotionFaultPage));
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            // The controller runs the test's settings still.
            QCOMPARE(int(fx->sim.reg(77)), 2);
            QCOMPARE(int(fx->sim.reg(127)), features ^ 1);
            QVERIFY(fx->sim.reg(263) != 0);
            const QString text = wizard->findChild<QTextBrowser*>(QStringLiteral("faultText"))->toPlainText();
            const QString expected =
                QStringLiteral("*Phase Overcurrent Fault. The PLL and Current Regulator Bandwidth parameters may "
                               "need to be increased, or the sensorless self start settings may need to be "
                               "changed.\n\nNothing was set back: the controller may still be running the motor. "
                               "Until it is switched off and on, it runs these settings of the test:\n"
                               "*Motor Position Sensor Type: 2 (Sensorless)\n*Motor Features: %1%2\n"
                               "The window shows your own values for them, marked as unsaved (**).")
                    .arg(features ^ 1)
                    .arg((features ^ 1) == 1 ? QStringLiteral(" (Swap motor phase Blue & Green)") : QString());
            QCOMPARE(text, expected);
        });

        // The window: the user's own values, unsaved.
        QCOMPARE(device->getParameter(77)->getRegisterValue(), sensorType);
        QCOMPARE(device->getParameter(127)->getRegisterValue(), features);
        QVERIFY(kvtest::marked(kvtest::row(window.form(), 77)));
        QVERIFY(device->getUnsavedValues().contains(77));
        QVERIFY(device->getUnsavedValues().contains(127));
        // Save is refused while the motor turns.
        window.form()->saveParamsBasic->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{MAY_RUN_TITLE}, LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        noWriteWhileMayRun();
        QCOMPARE(int(fx->sim.reg(77)), 2);
    }

    void testLogGivesWordsSent_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QStringList>("scenario");
        QTest::addColumn<QString>("line");
        // The set-back writes the sensor type the controller held (0) while
        // the window still shows the spin's sensorless start.
        QTest::newRow("spinning, set back after faults")
            << true << QStringList{QStringLiteral("autotune spinfaults 1 0")} << QStringLiteral("77 0");
        // Kv edited to 9 on page 1 and written; the motor is not detected,
        // and the set-back writes the Kv the controller held (7.5).
        QTest::newRow("static, Kv edited, set back")
            << false << QStringList{QStringLiteral("autotune samples 100:400 0:400 100:400")}
            << QStringLiteral("72 7.5");
    }

    // Every line under "Write Res:" of the test log gives the value of the
    // word that went out, as the controller received it, in the order sent.
    void testLogGivesWordsSent()
    {
        QFETCH(bool, spinning);
        QFETCH(QStringList, scenario);
        QFETCH(QString, line);

        MainWindow window;
        QVERIFY(connectTo(window, scenario));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        kvtest::BoxAnswerer boxes;

        inWizard(window, [&](AutotuneWizard* wizard) {
            if (spinning) {
                toSpinningPage(wizard);
            } else {
                QDoubleSpinBox* kv = nullptr;
                for (QDoubleSpinBox* box : wizard->findChildren<QDoubleSpinBox*>()) {
                    if (box->property("address").toInt() == 72 && box->isVisible())
                        kv = box;
                }
                QVERIFY(kv);
                kv->setFocus();
                kv->selectAll();
                QTest::keyClicks(kv, QStringLiteral("9"));
                QTest::keyClick(kv, Qt::Key_Return);
                QCOMPARE(device->getParameter(72)->getValue(), 9.0);
            }
            fx->sim.clearLog();
            runTest(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        });

        // What the controller received during the test, word by word, as the
        // log writes it (a request the link sent again at once counted once;
        // the window's access code after the test is not the test's).
        QStringList sent;
        const std::vector<uint8_t>* previous = nullptr;
        for (const ksim::LogEntry& entry : fx->sim.log()) {
            const std::vector<uint8_t>& r = entry.request;
            const bool repeated = previous && *previous == r;
            previous = &r;
            if (r.size() < 7 || r[1] != 0x10 || entry.reply.size() < 2 || entry.reply[1] != 0x10 || repeated)
                continue;
            const int first = (r[2] << 8) | r[3];
            const int count = (r[4] << 8) | r[5];
            if (first == 509)
                continue;
            for (int i = 0; i < count; ++i) {
                const Parameter* parameter = device->getParameter(first + i);
                int word = (r[7 + 2 * i] << 8) | r[8 + 2 * i];
                if (parameter->isSigned() && word > 32767)
                    word -= 65536;
                sent << QStringLiteral("%1 %2").arg(first + i).arg(parameter->asValueWithoutLimits(word), 0, 'g', 6);
            }
        }
        const QStringList logged = writtenLines(wizardtest::takeTestLog(spinning));
        QVERIFY(!logged.isEmpty());
        QCOMPARE(logged.join(QLatin1String("; ")), sent.join(QLatin1String("; ")));
        if (!line.isEmpty())
            QVERIFY2(logged.contains(line), qPrintable(logged.join(QLatin1String("; "))));
        if (!spinning)
            QVERIFY2(logged.contains(QStringLiteral("72 9")), qPrintable(logged.join(QLatin1String("; "))));
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstAutotuneDiscoveryGuard)
#include "tst_autotunediscoveryguard.moc"
