// The autotune wizard opened from the main window, against a simulated
// controller on which the static or the spinning test ends without success:
// the page says why, and the controller is left as it was before the test
// (what the test wrote is set back, nothing is committed), while the window
// keeps the user's own values. Also the tests launched with no serial port
// chosen.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTest>

#include <memory>

#include "autotunetestsupport.h"
#include "autotunewizard.h"
#include "boundrows.h"
#include "closequestion.h"
#include "constants.h"
#include "connectedwindow.h"
#include "formulaparser.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "pendingsetbacks.h"
#include "testsettingsrestorer.h"
#include "ui_mainwindow.h"
#include "wizardinwindow.h"

using wizardtest::inWizard;
using wizardtest::press;

namespace {

constexpr int LIMIT_MS = 30000;
constexpr int ACCESS_CODE_ADDR = 509;
constexpr int SAVE_ADDR = 511;

const QString STATIC_LAUNCH = QStringLiteral("Launch Static Test");
const QString SPINNING_LAUNCH = QStringLiteral("Launch Motor Spinning Test");
const QString STALLED_TEXT =
    QStringLiteral("*Motor Stalled. The motor did not turn while the controller tried to spin it.");

// Registers a test may write: Kv up to the hall sectors, and the motor
// features (spin direction).
QList<int> watchedRegisters()
{
    QList<int> out;
    for (int address = 72; address <= 87; ++address)
        out << address;
    out << 127;
    return out;
}

// How the simulator is set up for a row: control-channel commands, or a
// refused commit.
struct Scenario {
    QStringList commands;
    ksim::CommitMode commit = ksim::CommitMode::Normal;
    // Simulator commands before the window connects.
    QStringList beforeConnect = {};
    // A register the window holds below this maximum (-1: none), as the
    // firmware check does for some voltages: the controller's word lies
    // above it.
    int capped = -1;
    QString cap = {};
    // A register the user edited and saved before the test, its commit
    // refused because the motor turned (-1: none): the controller runs the
    // value, its flash does not hold it.
    int written = -1;
    double writtenValue = 0;
};

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TstAutotuneFailures : public QObject
{
    Q_OBJECT

private:
    QMap<int, int> controllerValues() const
    {
        QMap<int, int> out;
        for (int address : watchedRegisters())
            out.insert(address, fx->sim.reg(address));
        return out;
    }

    QMap<int, int> flashValues() const
    {
        QMap<int, int> out;
        for (int address : watchedRegisters())
            out.insert(address, fx->sim.flashReg(address));
        return out;
    }

    static QMap<int, int> modelValues(Kestrovaine* device)
    {
        QMap<int, int> out;
        for (int address : watchedRegisters())
            out.insert(address, device->getParameter(address)->getRegisterValue());
        return out;
    }

    // Writes that went out while the controller may have run its discovery
    // or turned the motor.
    QStringList writesWhileMotorMayTurn(Kestrovaine* device) const
    {
        return wizardtest::writesWhileDiscoveryMayRun(fx->sim, device->identityReads());
    }

    // The writes the simulator saw from its request at index from on, the
    // close of the access level left out.
    QStringList writesSince(size_t from) const
    {
        QStringList writes;
        const std::vector<ksim::LogEntry> log = fx->sim.log();
        for (size_t i = from; i < log.size(); ++i) {
            const QString request = autotunetest::describeRequest(log[i].request);
            if (request.startsWith(QLatin1String("W ")) && request != QLatin1String("W 509 1 =0"))
                writes << request;
        }
        return writes;
    }

    static QString testLog(bool spinning) { return wizardtest::takeTestLog(spinning); }

    // Page 1: the user sets Kv and pole pairs; page 2: the user asks for the
    // other spin direction.
    static void prepareTest(AutotuneWizard* wizard, Kestrovaine* device, bool spinning)
    {
        if (spinning) {
            QVERIFY(press(wizard, QStringLiteral("Next >")));
            QVERIFY(press(wizard, QStringLiteral("Next >")));
            auto* direction = wizard->findChild<QCheckBox*>(QStringLiteral("filpDirection"));
            QVERIFY(direction);
            direction->setChecked(true);
        } else {
            QDoubleSpinBox* kv = boxOf(wizard, 72);
            QDoubleSpinBox* polePairs = boxOf(wizard, 78);
            QVERIFY(kv && polePairs);
            kv->setValue(kv->value() + 2.5);
            polePairs->setValue(polePairs->value() + 3);
            QVERIFY(device->getUnsavedValues().contains(72));
            QVERIFY(device->getUnsavedValues().contains(78));
        }
    }

    // The writes the simulator carried out (not refused), a request sent
    // again at once (the link asked again) counted once.
    // Only the first upTo requests of the log count. resendsCounted: a
    // write sent again counts each time it was answered.
    int writesAnswered(const Kestrovaine* device, size_t upTo = SIZE_MAX, bool resendsCounted = false) const
    {
        // A write sent again counts once: right after the one before, or
        // after the identity reads the link makes before sending it again
        // (those of the controller's generation: one request on older
        // firmware, three on the newest).
        const QList<std::pair<int, int> > identityReads = device->identityReads();
        int count = 0;
        const std::vector<uint8_t>* previous = nullptr;
        std::vector<ksim::LogEntry> log = fx->sim.log();
        if (log.size() > upTo)
            log.resize(upTo);
        for (const ksim::LogEntry& entry : log) {
            const bool identityRead = entry.request.size() > 5 && entry.request[1] == 0x03
                                      && identityReads.contains(std::make_pair(
                                          (entry.request[4] << 8) | entry.request[5],
                                          (entry.request[2] << 8) | entry.request[3]));
            if (identityRead)
                continue;
            if (entry.request.size() > 1 && entry.request[1] == 0x10 && entry.reply.size() > 1
                && entry.reply[1] == 0x10 && (resendsCounted || !previous || *previous != entry.request))
                ++count;
            previous = &entry.request;
        }
        return count;
    }

    // The commits the simulator saw; one sent again after its reply came
    // late (the link reads the identity registers before it sends it
    // again) counts once.
    int commitsSent(Kestrovaine* device) const
    {
        const QStringList identity = [device]() {
            QStringList reads;
            for (const auto& read : device->identityReads())
                reads << QStringLiteral("R %1 %2").arg(read.second).arg(read.first);
            return reads;
        }();
        int count = 0;
        QString previous;
        for (const ksim::LogEntry& entry : fx->sim.log()) {
            const QString request = autotunetest::describeRequest(entry.request);
            if (identity.contains(request))
                continue;
            if (request.startsWith(QStringLiteral("W %1 1 ").arg(SAVE_ADDR)) && request != previous)
                ++count;
            previous = request;
        }
        return count;
    }

    // The test log holds every write of the test, the write-back included,
    // and ends after them. endOfTest: the requests the simulator had seen
    // when the test reported its end (a set-back that awaited the
    // controller writes later, outside the test's log).
    void checkTestLog(const Kestrovaine* device, bool spinning, size_t endOfTest = SIZE_MAX) const
    {
        const QString log = testLog(spinning);
        const int logged = int(log.count(QStringLiteral("\nWrite Res:\n")));
        if (kvtest::linkResends() == 0) {
            QCOMPARE(logged, writesAnswered(device, endOfTest));
        } else {
            // A write the link sent again may have had both answers taken.
            QVERIFY2(logged >= writesAnswered(device, endOfTest) && logged <= writesAnswered(device, endOfTest, true),
                     qPrintable(QStringLiteral("%1 logged, %2 to %3 answered")
                                    .arg(logged)
                                    .arg(writesAnswered(device, endOfTest))
                                    .arg(writesAnswered(device, endOfTest, true))));
        }
        QVERIFY(log.endsWith(QStringLiteral("\nEnd of Test\n")));
        QCOMPARE(log.count(QStringLiteral("End of Test")), 1);
    }

    // What a set-back left waiting for the controller saw before and after
    // its test.
    struct SetBackWaiting {
        QMap<int, int> controllerBefore;
        QMap<int, int> flashBefore;
        QMap<int, int> modelBefore;
        QMap<int, int> testsWords;
        QList<int> unsavedBefore;
        QPointer<TestSettingsRestorer> restorer;
        PendingSetBacks* setBacks = nullptr;
        // setBacks' setBackEnded(), from the close of the wizard on.
        std::unique_ptr<QSignalSpy> ended;
    };

    // The user sets Kv and pole pairs (static test) or the other spin
    // direction (spinning test) and launches the test; the controller falls
    // silent once the test's first write is through, the test ends on the
    // communication error page, and the user closes the wizard while the
    // test's settings wait for the controller. The simulator stays silent.
    // The window connects to it first.
    void leaveSetBackWaiting(MainWindow& window, bool spinning, SetBackWaiting* out)
    {
        QVERIFY(fx->connectIdentified(window));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        out->setBacks = window.findChild<PendingSetBacks*>();
        QVERIFY(out->setBacks);
        inWizard(window, [&](AutotuneWizard* wizard) {
            prepareTest(wizard, device, spinning);
            out->controllerBefore = controllerValues();
            out->flashBefore = flashValues();
            out->modelBefore = modelValues(device);
            out->unsavedBefore = device->getUnsavedValues().keys();
            out->restorer = spinning ? wizard->getDynamicTest()->settingsRestorer()
                                     : wizard->getStaticTest()->settingsRestorer();
            fx->sim.clearLog();
            // Silent from the test's first write on (Kv to pole pairs, or
            // the motor features), until the test lets it answer again.
            const int firstWritten = spinning ? 127 : 72;
            bool silenced = false;
            connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
                if (silenced || link->getStatus() != KestrovaineCom::StatusSuccess
                    || fx->sim.reg(firstWritten) == out->controllerBefore.value(firstWritten))
                    return;
                silenced = true;
                QCOMPARE(fx->sim.command("noreply on"), std::string("ok"));
            });
            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(silenced, LIMIT_MS);
            disconnect(link, nullptr, this, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::CommErrorPage));
            QVERIFY(out->restorer->awaitsController());
            out->testsWords = controllerValues();
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(out->testsWords != out->controllerBefore);

        // The wizard is gone; the set-back is not.
        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<AutotuneWizard*>(), LIMIT_MS);
        QVERIFY(out->restorer);
        QVERIFY(out->restorer->awaitsController());
        QVERIFY(out->setBacks->isPending());
        out->ended = std::make_unique<QSignalSpy>(out->setBacks, &PendingSetBacks::setBackEnded);
    }

    static QDoubleSpinBox* boxOf(AutotuneWizard* wizard, int address)
    {
        for (QDoubleSpinBox* box : wizard->findChildren<QDoubleSpinBox*>()) {
            if (box->property("address").toInt() == address && box->isVisible())
                return box;
        }
        return nullptr;
    }

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFail"))));
    }

    void cleanup() { fx.reset(); }

    void failureLeavesControllerAsItWas_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("reason");

        const int motionFault = int(AutotuneWizard::MotionFaultPage);
        const int faultPage = int(AutotuneWizard::FaultPage);
        const int commError = int(AutotuneWizard::CommErrorPage);
        // Page 1 or 2 stays, its progress bar hidden.
        const Scenario refused{{QStringLiteral("exception 4 481 writes")}, ksim::CommitMode::Normal};
        const Scenario flashFail{{}, ksim::CommitMode::FlashFail};

        QTest::newRow("static, motor not detected")
            << false << Scenario{{QStringLiteral("autotune samples 100:400 0:400 100:400")}}
            << int(AutotuneWizard::ConnectionErrorPage) << QString();
        QTest::newRow("static, faults do not clear")
            << false << Scenario{{QStringLiteral("autotune sticky 4 0")}} << faultPage << QString();
        QTest::newRow("static, request refused") << false << refused << commError << QString();
        QTest::newRow("static, commit not confirmed") << false << flashFail << commError << QString();

        QTest::newRow("spinning, stalled")
            << true << Scenario{{QStringLiteral("autotune stall on")}} << motionFault << STALLED_TEXT;
        QTest::newRow("spinning, faults after the spin")
            << true << Scenario{{QStringLiteral("autotune spinfaults 0x0200 0")}} << motionFault << QString();
        QTest::newRow("spinning, faults before the spin")
            << true << Scenario{{QStringLiteral("autotune sticky 4 0")}} << faultPage << QString();
        QTest::newRow("spinning, request refused") << true << refused << commError << QString();
        QTest::newRow("spinning, commit not confirmed") << true << flashFail << commError << QString();
        // Newer firmware (the controller connected runs it; a revision that
        // changed under the window would be another controller): command 9
        // measures Ls and Rs anew, which the test reads only after a good
        // spin.
        QTest::newRow("spinning, newer firmware, faults after the spin")
            << true
            << Scenario{{QStringLiteral("autotune spinfaults 0x0200 0")},
                        ksim::CommitMode::Normal,
                        {QStringLiteral("set 256 6025"), QStringLiteral("set 2019 1")}}
            << motionFault << QString();
        QTest::newRow("spinning, newer firmware, faults after the spin, Ls written and not committed")
            << true
            << Scenario{{QStringLiteral("autotune spinfaults 0x0200 0")},
                        ksim::CommitMode::Normal,
                        {QStringLiteral("set 256 6025"), QStringLiteral("set 2019 1")}, -1, QString(), 74, 300.0}
            << motionFault << QString();
        QTest::newRow("static, motor not detected, a word above its limit")
            << false
            << Scenario{{QStringLiteral("autotune samples 100:400 0:400 100:400")}, ksim::CommitMode::Normal, {}, 73,
                        QStringLiteral("500")}
            << int(AutotuneWizard::ConnectionErrorPage) << QString();
    }

    // The user sets Kv and pole pairs on page 1 (static test) or asks for the
    // other spin direction (spinning test) and launches the test, which ends
    // without success. The page says so; the controller holds what it held
    // before the test, with nothing committed; the window holds what it held
    // before, the user's edits still unsaved.
    void failureLeavesControllerAsItWas()
    {
        QFETCH(bool, spinning);
        QFETCH(Scenario, scenario);
        QFETCH(int, page);
        QFETCH(QString, reason);

        for (const QString& command : scenario.beforeConnect)
            QCOMPARE(fx->sim.command(command.toStdString()), std::string("ok"));
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;
        if (scenario.capped >= 0) {
            device->getParameter(scenario.capped)->setMax(scenario.cap);
            FormulaParser(device->getAllParameters()).parseAllFormulas();
            QSignalSpy readAllEnded(link, &KestrovaineCom::readAllComplete);
            link->readAll();
            QVERIFY(readAllEnded.wait(LIMIT_MS));
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            QVERIFY(device->getParameter(scenario.capped)->getRegisterValue() < fx->sim.reg(scenario.capped));
            QVERIFY(device->getUnsavedValues().contains(scenario.capped));
        }
        if (scenario.written >= 0) {
            QVERIFY(kvtest::commitSpinValue(window.form(), scenario.written, scenario.writtenValue));
            fx->sim.setCommitMode(ksim::CommitMode::MotorRunning);
            window.form()->saveParamsBasic->click();
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{QStringLiteral("Save Error")}, LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            boxes.titles.clear();
            boxes.texts.clear();
            QCOMPARE(fx->sim.command("set 477 0"), std::string("ok"));
            fx->sim.setCommitMode(ksim::CommitMode::Normal);
            QVERIFY(fx->sim.reg(scenario.written) != fx->sim.flashReg(scenario.written));
            QVERIFY(device->getUnsavedValues().contains(scenario.written));
        }

        inWizard(window, [&](AutotuneWizard* wizard) {
            prepareTest(wizard, device, spinning);
            const QMap<int, int> controllerBefore = controllerValues();
            const QMap<int, int> flashBefore = flashValues();
            const QMap<int, int> modelBefore = modelValues(device);
            const QList<int> unsavedBefore = device->getUnsavedValues().keys();

            for (const QString& command : scenario.commands)
                QCOMPARE(fx->sim.command(command.toStdString()), std::string("ok"));
            fx->sim.setCommitMode(scenario.commit);
            fx->sim.clearLog();

            // The wizard is busy while the test's requests are answered: seen
            // on each reply, since a test that ends quickly may run whole
            // between two looks of a wait.
            bool sawBusy = false;
            connect(link, &KestrovaineCom::replyProcessed, this, [&]() { sawBusy = sawBusy || !wizard->isIdle(); });
            // The test's log ends as the test reports its end.
            size_t endOfTest = SIZE_MAX;
            QObject context;
            const auto ended = [&]() { endOfTest = fx->sim.log().size(); };
            connect(wizard->getStaticTest(), &StaticAutotune::reportError, &context, ended);
            connect(wizard->getDynamicTest(), &DynamicAutotune::reportError, &context, ended);
            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(sawBusy, LIMIT_MS);
            disconnect(link, nullptr, this, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            // Another page names the failure the window reported.
            QVERIFY2(int(wizard->getState()) == page,
                     qPrintable(QStringLiteral("page %1; %2; link resends %3; overran %4")
                                    .arg(int(wizard->getState()))
                                    .arg((boxes.titles + boxes.texts).join(QLatin1String(" | ")))
                                    .arg(kvtest::linkResends())
                                    .arg(wizard->getStaticTest()->discoveryOverran()
                                         || wizard->getDynamicTest()->discoveryOverran())));
            // A request of the set-back that a busy machine answered too late
            // leaves it waiting for the controller to answer again: it ends
            // once it did.
            TestSettingsRestorer* restorer = spinning ? wizard->getDynamicTest()->settingsRestorer()
                                                      : wizard->getStaticTest()->settingsRestorer();
            QTRY_VERIFY_WITH_TIMEOUT(!restorer->isRestoring(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);

            if (!reason.isEmpty()) {
                auto* text = wizard->findChild<QTextBrowser*>(QStringLiteral("faultText"));
                QVERIFY(text);
                QCOMPARE(text->toPlainText(), reason);
            }

            // Something of the test's own reached the controller (only the
            // fault clear when the static test met faults), and went.
            const QStringList writes = wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR);
            if (spinning || page != int(AutotuneWizard::FaultPage)) {
                QVERIFY2(!writes.filter(QRegularExpression(QStringLiteral("^(72|77|78|127) "))).isEmpty(),
                         qPrintable(writes.join(QLatin1String("; "))));
            }
            QCOMPARE(controllerValues(), controllerBefore);
            QCOMPARE(flashValues(), flashBefore);
            // No commit but the test's own, which the controller refused.
            QCOMPARE(commitsSent(device), scenario.commit == ksim::CommitMode::Normal ? 0 : 1);
            // Nothing was written while the controller may have turned the
            // motor.
            QCOMPARE(writesWhileMotorMayTurn(device), QStringList());

            QCOMPARE(modelValues(device), modelBefore);
            QCOMPARE(device->getUnsavedValues().keys(), unsavedBefore);

            checkTestLog(device, spinning, endOfTest);
        });
    }

    void silenceThenSetBack_data()
    {
        QTest::addColumn<bool>("spinning");
        // The simulator falls silent once the test's first write is through:
        // "silent N" ignores the next N requests; "noreply on" ignores all
        // until silenceMs have passed.
        QTest::addColumn<QString>("silence");
        QTest::addColumn<int>("silenceMs");
        // Another controller answers after the silence (its serial number
        // differs).
        QTest::addColumn<bool>("another");
        QTest::newRow("static, 0.6 s") << false << QStringLiteral("silent 4") << 0 << false;
        QTest::newRow("static, 3 s") << false << QStringLiteral("noreply on") << 3000 << false;
        QTest::newRow("spinning, 0.6 s") << true << QStringLiteral("silent 4") << 0 << false;
        QTest::newRow("spinning, 3 s") << true << QStringLiteral("noreply on") << 3000 << false;
        QTest::newRow("static, 0.6 s, another controller") << false << QStringLiteral("silent 4") << 0 << true;
        QTest::newRow("spinning, 3 s, another controller") << true << QStringLiteral("noreply on") << 3000 << true;
    }

    // The user sets Kv and pole pairs (static test) or the other spin
    // direction (spinning test) and launches the test; once its first write
    // is through, the controller misses requests for a while, and the test
    // ends on the communication error page, which lists the settings the
    // controller still runs. As soon as the controller answers again, they
    // are set back (nothing committed, nothing written while the motor may
    // turn) and the page says so; the window shows what it showed before.
    // When another controller answers instead, nothing is written to it and
    // the page says what the controller tested still runs.
    void silenceThenSetBack()
    {
        QFETCH(bool, spinning);
        QFETCH(QString, silence);
        QFETCH(int, silenceMs);
        QFETCH(bool, another);
        constexpr int OTHER_SERIAL = 7001;
        const QString commText = QStringLiteral("Please check USB and power connection to the Kestrovaine.");

        MainWindow window;
        QVERIFY(fx->connectIdentified(window));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;

        inWizard(window, [&](AutotuneWizard* wizard) {
            prepareTest(wizard, device, spinning);
            const QMap<int, int> controllerBefore = controllerValues();
            const QMap<int, int> flashBefore = flashValues();
            const QMap<int, int> modelBefore = modelValues(device);
            const QList<int> unsavedBefore = device->getUnsavedValues().keys();
            TestSettingsRestorer* restorer = spinning ? wizard->getDynamicTest()->settingsRestorer()
                                                      : wizard->getStaticTest()->settingsRestorer();
            QSignalSpy restoreEnded(restorer, &TestSettingsRestorer::lateRestoreEnded);
            fx->sim.clearLog();

            // The test's first write: Kv to pole pairs, or the motor features.
            const int firstWritten = spinning ? 127 : 72;
            bool silenced = false;
            size_t swapIndex = 0;
            connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
                if (silenced || link->getStatus() != KestrovaineCom::StatusSuccess
                    || fx->sim.reg(firstWritten) == controllerBefore.value(firstWritten))
                    return;
                silenced = true;
                QCOMPARE(fx->sim.command(silence.toStdString()), std::string("ok"));
                if (another) {
                    QCOMPARE(fx->sim.command(QStringLiteral("set %1 %2").arg(SERIAL_NUM_ADDR).arg(OTHER_SERIAL)
                                                 .toStdString()),
                             std::string("ok"));
                    swapIndex = fx->sim.log().size();
                }
                if (silenceMs > 0)
                    QTimer::singleShot(silenceMs, this, [this]() { fx->sim.command("noreply off"); });
            });
            QSignalSpy refused(wizard, &AutotuneWizard::launchRefused);
            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY2_WITH_TIMEOUT(silenced,
                                      qPrintable(QStringLiteral("launch refused %1; state %2; %3")
                                                     .arg(refused.size())
                                                     .arg(int(wizard->getState()))
                                                     .arg((boxes.titles + boxes.texts).join(QLatin1String(" | ")))),
                                      LIMIT_MS);
            disconnect(link, nullptr, this, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::CommErrorPage));
            auto* advice = wizard->findChild<QLabel*>(QStringLiteral("label_2"));
            QVERIFY(advice);

            // Until the controller answers, the page lists what it runs of
            // the test, at the test's words.
            const auto settingsLines = [&](const QMap<int, int>& words) {
                QStringList lines;
                for (auto it = words.cbegin(); it != words.cend(); ++it) {
                    if (it.value() == controllerBefore.value(it.key()))
                        continue;
                    const Parameter* parameter = device->getParameter(it.key());
                    lines << QStringLiteral("*") + parameter->getName() + QStringLiteral(": ")
                                 + QString::number(parameter->asValueWithoutLimits(it.value()), 'g', 6);
                }
                return lines;
            };
            const QMap<int, int> testsWords = controllerValues();
            const QStringList expectedLines = settingsLines(testsWords);
            QVERIFY(!expectedLines.isEmpty());
            const auto checkList = [&](const QString& head) {
                const QString text = advice->text();
                const QString start = commText + QStringLiteral("\n\n") + head + QLatin1Char('\n');
                QVERIFY2(text.startsWith(start), qPrintable(text));
                QStringList lines = text.mid(start.size()).split(QLatin1Char('\n'));
                QCOMPARE(lines.takeLast(),
                         QStringLiteral("The window shows your own values for them, marked as unsaved (**)."));
                QCOMPARE(lines.size(), expectedLines.size());
                for (int i = 0; i < lines.size(); ++i)
                    QVERIFY2(lines.at(i) == expectedLines.at(i)
                                 || lines.at(i).startsWith(expectedLines.at(i) + QLatin1Char(' ')),
                             qPrintable(lines.at(i)));
            };
            if (restoreEnded.isEmpty()) {
                checkList(QStringLiteral(
                    "Nothing was set back yet: the controller did not answer. The settings the test changed are set "
                    "back, without committing anything, as soon as it answers again. Until then it runs these "
                    "settings of the test:"));
                if (QTest::currentTestFailed())
                    return;
            }
            // The window shows what it showed before the test.
            QCOMPARE(modelValues(device), modelBefore);

            QTRY_COMPARE_WITH_TIMEOUT(restoreEnded.size(), 1, LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            const QStringList writes = wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR);
            QCOMPARE(writes.count(QStringLiteral("%1 1").arg(SAVE_ADDR)), 0);
            QCOMPARE(flashValues(), flashBefore);
            QCOMPARE(writesWhileMotorMayTurn(device), QStringList());
            if (another) {
                // Nothing reached the controller that answered instead.
                QCOMPARE(restoreEnded.first().first().value<TestSettingsRestorer::Outcome>(),
                         TestSettingsRestorer::Outcome::Failed);
                QCOMPARE(writesSince(swapIndex), QStringList());
                QCOMPARE(controllerValues(), testsWords);
                checkList(QStringLiteral(
                    "The settings the test changed could not be set back: the controller refused, or another "
                    "controller answered in its place. Until it is switched off and on, the controller tested "
                    "runs these settings of the test:"));
                return;
            }
            QCOMPARE(restoreEnded.first().first().value<TestSettingsRestorer::Outcome>(),
                     TestSettingsRestorer::Outcome::SetBack);
            QCOMPARE(controllerValues(), controllerBefore);
            QCOMPARE(modelValues(device), modelBefore);
            QCOMPARE(device->getUnsavedValues().keys(), unsavedBefore);
            QCOMPARE(advice->text(), commText + QStringLiteral("\n\nThe controller answered again, and the settings "
                                                               "the test changed were set back. Nothing was "
                                                               "committed."));
        });
    }

    void wizardClosedWhileSetBackWaits_data()
    {
        QTest::addColumn<bool>("spinning");
        // Another controller answers after the silence (its serial number
        // differs).
        QTest::addColumn<bool>("another");
        QTest::newRow("static") << false << false;
        QTest::newRow("spinning") << true << false;
        QTest::newRow("static, another controller") << false << true;
        QTest::newRow("spinning, another controller") << true << true;
    }

    // The test ends on the communication error page because the controller
    // falls silent once the test's first write is through, and the user
    // closes the wizard while the test's settings wait for the controller.
    // They go on waiting, and the close question tells of them. The
    // controller answers again with its motor turning: the set-back waits
    // for it to stand, and meanwhile a new wizard's Launch stays disabled
    // and no test starts. Once it stands, the settings are set back (nothing
    // committed, nothing written while the motor may turn) and a box says
    // so. When another controller answers instead, nothing is written to it
    // and the box says what the one tested still runs. Launch works again
    // afterwards.
    void wizardClosedWhileSetBackWaits()
    {
        QFETCH(bool, spinning);
        QFETCH(bool, another);
        constexpr int OTHER_SERIAL = 7001;
        const QString launchText = spinning ? SPINNING_LAUNCH : STATIC_LAUNCH;

        MainWindow window;
        kvtest::BoxAnswerer boxes;
        SetBackWaiting waiting;
        leaveSetBackWaiting(window, spinning, &waiting);
        if (QTest::currentTestFailed())
            return;
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        PendingSetBacks* setBacks = waiting.setBacks;
        QSignalSpy& ended = *waiting.ended;
        const QMap<int, int>& controllerBefore = waiting.controllerBefore;
        const QMap<int, int>& flashBefore = waiting.flashBefore;
        const QMap<int, int>& modelBefore = waiting.modelBefore;
        const QMap<int, int>& testsWords = waiting.testsWords;
        const QList<int>& unsavedBefore = waiting.unsavedBefore;
        const QPointer<TestSettingsRestorer>& restorer = waiting.restorer;

        // Closing the program now is asked about, and the question tells
        // of the settings waiting (Cancel keeps the program running).
        const qsizetype boxesBefore = boxes.titles.size();
        QVERIFY(!window.close());
        const qsizetype asked = boxes.titles.indexOf(CloseQuestion::title(), boxesBefore);
        QVERIFY(asked >= 0);
        QVERIFY2(boxes.texts.at(asked).endsWith(CloseQuestion::setBackPendingText()), qPrintable(boxes.texts.at(asked)));
        QVERIFY(setBacks->isPending());

        // The controller answers again (another one, when the serial number
        // has changed).
        size_t swapIndex = 0;
        autotunetest::ScriptedClock frozen;
        if (another) {
            fx->sim.command(QStringLiteral("set %1 %2").arg(SERIAL_NUM_ADDR).arg(OTHER_SERIAL).toStdString());
            swapIndex = fx->sim.log().size();
        } else {
            // Its motor turns, and the set-back waits for it to stand (its
            // clock stopped, the wait does not run out): the controller is
            // identified again while the set-back is still under way.
            restorer->setClock(frozen.function());
            fx->sim.command(QStringLiteral("set %1 300").arg(MOTOR_RPM_ADDR).toStdString());
        }
        QCOMPARE(fx->sim.command("noreply off"), std::string("ok"));
        if (!another) {
            QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified() && !link->isReadAllQueued() && restorer
                                         && restorer->restoresLate() && !restorer->awaitsController(),
                                     LIMIT_MS);
            QVERIFY(setBacks->isPending());
            // A new wizard starts no test meanwhile: Launch is disabled and
            // says why, and a test asked for otherwise queues nothing.
            inWizard(window, [&](AutotuneWizard* wizard) {
                if (spinning) {
                    QVERIFY(press(wizard, QStringLiteral("Next >")));
                    QVERIFY(press(wizard, QStringLiteral("Next >")));
                }
                QCoreApplication::processEvents();
                QPushButton* launch = nullptr;
                for (QPushButton* button : wizard->findChildren<QPushButton*>(QStringLiteral("launch"))) {
                    if (button->isVisible() && button->text() == launchText)
                        launch = button;
                }
                QVERIFY(launch);
                QVERIFY(!launch->isEnabled());
                QVERIFY(!launch->toolTip().isEmpty());
                QVERIFY(!press(wizard, launchText));
                const QList<std::pair<int, int> > readsBefore = link->getReadQueue();
                const int modeBefore = link->getMode();
                if (spinning)
                    wizard->startDynamicTest();
                else
                    wizard->startStaticTest();
                QCOMPARE(link->getReadQueue(), readsBefore);
                QCOMPARE(link->getMode(), modeBefore);
                QVERIFY(wizard->isIdle());
            });
            if (QTest::currentTestFailed())
                return;
            QVERIFY(setBacks->isPending());
            QVERIFY(ended.isEmpty());
            // The motor comes to a stand.
            fx->sim.command(QStringLiteral("set %1 0").arg(MOTOR_RPM_ADDR).toStdString());
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, LIMIT_MS);
        QVERIFY(!setBacks->isPending());
        QTRY_VERIFY_WITH_TIMEOUT(restorer.isNull(), LIMIT_MS);
        QVERIFY(!CloseQuestion::text(device, setBacks).contains(CloseQuestion::setBackPendingText()));
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        const QStringList writes = wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR);
        QCOMPARE(writes.count(QStringLiteral("%1 1").arg(SAVE_ADDR)), 0);
        QCOMPARE(flashValues(), flashBefore);
        QCOMPARE(writesWhileMotorMayTurn(device), QStringList());

        const auto boxText = [&](const QString& title) {
            const qsizetype at = boxes.titles.indexOf(title);
            return at < 0 ? QString() : boxes.texts.at(at);
        };
        if (another) {
            QCOMPARE(ended.first().first().value<TestSettingsRestorer::Outcome>(),
                     TestSettingsRestorer::Outcome::Failed);
            // Nothing reached the controller that answered instead.
            QCOMPARE(writesSince(swapIndex), QStringList());
            QCOMPARE(controllerValues(), testsWords);
            // The box names what the controller tested still runs.
            QTRY_VERIFY_WITH_TIMEOUT(!boxText(QStringLiteral("Test Settings Not Set Back")).isEmpty(), LIMIT_MS);
            const QString text = boxText(QStringLiteral("Test Settings Not Set Back"));
            QVERIFY2(text.startsWith(QStringLiteral(
                         "The settings the test changed could not be set back: the controller refused, or another "
                         "controller answered in its place. Until it is switched off and on, the controller tested "
                         "runs these settings of the test:\n*")),
                     qPrintable(text));
            for (auto it = testsWords.cbegin(); it != testsWords.cend(); ++it) {
                if (it.value() == controllerBefore.value(it.key()))
                    continue;
                const Parameter* parameter = device->getParameter(it.key());
                const QString line = QStringLiteral("\n*") + parameter->getName() + QStringLiteral(": ")
                                     + QString::number(parameter->asValueWithoutLimits(it.value()), 'g', 6);
                QVERIFY2(text.contains(line), qPrintable(line));
            }
            QVERIFY(text.endsWith(QStringLiteral(
                "\nThe window shows your own values for them, marked as unsaved (**).")));
        } else {
            QCOMPARE(ended.first().first().value<TestSettingsRestorer::Outcome>(),
                     TestSettingsRestorer::Outcome::SetBack);
            // The controller holds the words it held before the test; the
            // window shows what it showed.
            QCOMPARE(controllerValues(), controllerBefore);
            QCOMPARE(modelValues(device), modelBefore);
            QCOMPARE(device->getUnsavedValues().keys(), unsavedBefore);
            QTRY_VERIFY_WITH_TIMEOUT(!boxText(QStringLiteral("Test Settings Set Back")).isEmpty(), LIMIT_MS);
            QCOMPARE(boxText(QStringLiteral("Test Settings Set Back")),
                     QStringLiteral("The controller answered again, and the settings the test changed were set "
                                    "back. Nothing was committed."));
        }
        QVERIFY(!boxes.titles.contains(another ? QStringLiteral("Test Settings Set Back")
                                               : QStringLiteral("Test Settings Not Set Back")));

        // A new test may start again, once the controller on the port has
        // been read and identified.
        QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified() && device->isValid() && !link->isReadAllQueued()
                                     && link->getMode() == KestrovaineCom::ModeIdle,
                                 LIMIT_MS);
        inWizard(window, [&](AutotuneWizard* wizard) {
            if (spinning) {
                QVERIFY(press(wizard, QStringLiteral("Next >")));
                QVERIFY(press(wizard, QStringLiteral("Next >")));
            }
            QCoreApplication::processEvents();
            bool enabled = false;
            for (QPushButton* button : wizard->findChildren<QPushButton*>(QStringLiteral("launch"))) {
                if (button->isVisible() && button->text() == launchText)
                    enabled = button->isEnabled() && button->toolTip().isEmpty();
            }
            QVERIFY(enabled);
        });
    }

    // A set-back waits for the controller, the wizard closed. The controller
    // answers again, its motor standing but its torque command not yet 0:
    // the set-back waits for it. Meanwhile the user writes Maximum Speed
    // from the Dev Screen, and the controller refuses that write (a Modbus
    // exception). The user is told of the refusal; the set-back is not
    // ended by it: once the torque command is 0, its writes reach the
    // controller and the box says that the settings were set back.
    void userRefusalWhileSetBackWaits_data()
    {
        QTest::addColumn<bool>("spinning");
        // The test whose set-back waits.
        QTest::newRow("static") << false;
        QTest::newRow("spinning") << true;
    }

    void userRefusalWhileSetBackWaits()
    {
        QFETCH(bool, spinning);
        constexpr int MAX_SPEED = 229;

        kvtest::BoxAnswerer boxes;
        MainWindow window;
        SetBackWaiting waiting;
        leaveSetBackWaiting(window, spinning, &waiting);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy& ended = *waiting.ended;
        Kestrovaine* device = window.device();
        KestrovaineCom* link = window.linkEngine();

        // The controller answers again, its torque command not 0: the
        // set-back waits (its clock stopped, the wait does not run out).
        autotunetest::ScriptedClock frozen;
        waiting.restorer->setClock(frozen.function());
        QCOMPARE(fx->sim.command(QStringLiteral("set %1 100").arg(TORQUE_COMMAND).toStdString()), std::string("ok"));
        QCOMPARE(fx->sim.command(QStringLiteral("exception 4 %1 writes").arg(MAX_SPEED).toStdString()),
                 std::string("ok"));
        const size_t answersFrom = fx->sim.log().size();
        QCOMPARE(fx->sim.command("noreply off"), std::string("ok"));
        // Identified again, and seen standing: the user's write goes out.
        QTRY_VERIFY_WITH_TIMEOUT(device->isIdentified() && !link->isReadAllQueued() && waiting.restorer
                                     && waiting.restorer->restoresLate() && !waiting.restorer->awaitsController()
                                     && !device->motorState().mayRun(),
                                 LIMIT_MS);

        Ui::MainWindow* ui = window.form();
        for (int i = 0; i < ui->tabWidget->count(); ++i) {
            if (ui->tabWidget->widget(i)->isAncestorOf(ui->addressInput))
                ui->tabWidget->setCurrentIndex(i);
        }
        ui->addressInput->setValue(MAX_SPEED);
        ui->valueDisplay->setFocus(Qt::OtherFocusReason);
        ui->valueDisplay->selectAll();
        QTest::keyClicks(ui->valueDisplay, QStringLiteral("40"));
        QTest::keyClick(ui->valueDisplay, Qt::Key_Return);
        QVERIFY(ui->write->isEnabled());
        const qsizetype boxesBefore = boxes.titles.size();
        ui->write->click();
        // The controller refused it, and the user is told.
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.indexOf(QStringLiteral("Write Fail"), boxesBefore) >= 0, LIMIT_MS);
        const QStringList refusals = [&]() {
            QStringList out;
            for (const ksim::LogEntry& entry : fx->sim.log()) {
                if (entry.note.rfind("exception 4", 0) == 0)
                    out << autotunetest::describeRequest(entry.request);
            }
            return out;
        }();
        QVERIFY2(refusals.size() == 1 && refusals.first().startsWith(QStringLiteral("W %1 1 ").arg(MAX_SPEED)),
                 qPrintable(refusals.join(QLatin1String("; "))));
        // The set-back still waits for the torque command.
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QVERIFY2(ended.isEmpty(), qPrintable(boxes.titles.join(QLatin1String(" | "))));
        QVERIFY(waiting.restorer && waiting.restorer->restoresLate());
        QVERIFY(waiting.setBacks->isPending());
        QCOMPARE(writesSince(answersFrom).filter(QRegularExpression(QStringLiteral("^W (72|127) "))), QStringList());

        QCOMPARE(fx->sim.command(QStringLiteral("set %1 0").arg(TORQUE_COMMAND).toStdString()), std::string("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, LIMIT_MS);
        QCOMPARE(ended.first().first().value<TestSettingsRestorer::Outcome>(), TestSettingsRestorer::Outcome::SetBack);
        QVERIFY(!waiting.setBacks->isPending());
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        // Its writes reached the controller, which holds what it held
        // before the test; nothing was committed.
        QVERIFY2(!writesSince(answersFrom).filter(QRegularExpression(QStringLiteral("^W (72|127) "))).isEmpty(),
                 qPrintable(writesSince(answersFrom).join(QLatin1String("; "))));
        QCOMPARE(controllerValues(), waiting.controllerBefore);
        QCOMPARE(flashValues(), waiting.flashBefore);
        QCOMPARE(writesWhileMotorMayTurn(device), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Test Settings Set Back")), LIMIT_MS);
        QCOMPARE(boxes.texts.at(boxes.titles.indexOf(QStringLiteral("Test Settings Set Back"))),
                 QStringLiteral("The controller answered again, and the settings the test changed were set back. "
                                "Nothing was committed."));
        QVERIFY(!boxes.titles.contains(QStringLiteral("Test Settings Not Set Back")));
    }

    void refusedCommitKeepsResults_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QList<int> >("measured");
        QTest::addColumn<int>("page");
        // Before the window connects: "profile NAME" loaded over the
        // simulator's image, "ADDR VALUE" a word the controller keeps.
        QTest::addColumn<QStringList>("setUp");
        // After the refused commit, with the wizard closed: "read" (Read
        // Parameters), "lost" (the cable pulled and put back).
        QTest::addColumn<QString>("then");
        const int spinPage = int(AutotuneWizard::DynamicRunning);
        const QStringList newer{ QStringLiteral("profile model_kestrovaine_v6_l10_6023.txt"), QStringLiteral("2019 1") };
        QTest::newRow("static") << false << QList<int>{74, 75} << int(AutotuneWizard::StaticPage) << QStringList()
                                << QString();
        QTest::newRow("spinning") << true << QList<int>{72, 81, 82} << spinPage << QStringList() << QString();
        // The test chose the hall sensors: that type stays with the sectors.
        QTest::newRow("spinning, sensorless before, then Read")
            << true << QList<int>{72, 77, 81, 82} << spinPage << QStringList{ QStringLiteral("77 2") } << "read";
        // The controller's own discovery measures Ls and Rs.
        QTest::newRow("spinning, newer firmware, then Read")
            << true << QList<int>{72, 74, 75, 81, 82} << spinPage << newer << "read";
        QTest::newRow("spinning, newer firmware, lost and found")
            << true << QList<int>{72, 74, 75, 81, 82} << spinPage << newer << "lost";
    }

    // The test measures, writes its results and commits; the controller
    // refuses the commit because the motor turns. The page stays, the
    // results stay in the controller and show as unsaved edits, with what the
    // user set for the test; nothing is written back. Once the motor stands,
    // Save commits them.
    void refusedCommitKeepsResults()
    {
        QFETCH(bool, spinning);
        QFETCH(QList<int>, measured);
        QFETCH(int, page);
        QFETCH(QStringList, setUp);
        QFETCH(QString, then);

        for (const QString& line : setUp) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.first() == QLatin1String("profile")) {
                std::string error;
                QVERIFY2(fx->sim.loadProfile(kvtest::profilePath(words.at(1)).toStdString(), &error), error.c_str());
            } else {
                fx->sim.setRegAndFlash(words.at(0).toInt(), uint16_t(words.at(1).toInt()));
            }
        }
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;
        QMap<int, int> controllerBefore;
        QMap<int, int> flashBefore;

        inWizard(window, [&](AutotuneWizard* wizard) {
            prepareTest(wizard, device, spinning);
            controllerBefore = controllerValues();
            flashBefore = flashValues();
            fx->sim.setCommitMode(ksim::CommitMode::MotorRunning);
            fx->sim.clearLog();

            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(int(wizard->getState()), page);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
            QCOMPARE(boxes.titles, QStringList{QStringLiteral("Save Error")});

            const QStringList writes = wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR);
            QCOMPARE(writes.mid(writes.lastIndexOf(QStringLiteral("%1 1").arg(SAVE_ADDR)) + 1), QStringList());
            QCOMPARE(flashValues(), flashBefore);
            const QMap<int, int> controllerAfter = controllerValues();
            for (int address : measured)
                QVERIFY2(controllerAfter.value(address) != controllerBefore.value(address), qPrintable(QString::number(address)));
            // The window shows what the controller holds; what is not in
            // flash is an unsaved edit.
            QCOMPARE(modelValues(device), controllerAfter);
            QList<int> changed;
            for (int address : watchedRegisters()) {
                if (controllerAfter.value(address) != flashBefore.value(address))
                    changed << address;
            }
            for (int address : std::as_const(changed))
                QVERIFY2(device->getUnsavedValues().contains(address), qPrintable(QString::number(address)));
            checkTestLog(device, spinning);
        });
        if (QTest::currentTestFailed())
            return;
        // The chosen sensor type is a result like the others.
        if (measured.contains(77))
            QCOMPARE(int(fx->sim.reg(77)), 0);

        // Reading the controller again, or losing and finding it, changes
        // nothing of that: what the controller runs and its flash does not
        // hold stays unsaved.
        if (then == QLatin1String("read")) {
            QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
            window.form()->readAll->click();
            QTRY_COMPARE_WITH_TIMEOUT(readDone.size(), 1, LIMIT_MS);
        } else if (then == QLatin1String("lost")) {
            QCOMPARE(fx->sim.command("gone on"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
            QCOMPARE(fx->sim.command("gone off"), std::string("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(link->lastReadAllSucceeded() && !link->isReadAllQueued(), LIMIT_MS);
        }
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCoreApplication::processEvents();
        for (int address : watchedRegisters()) {
            const bool differs = int(fx->sim.reg(address)) != int(fx->sim.flashReg(address));
            QVERIFY2(device->getUnsavedValues().contains(address) == differs, qPrintable(QString::number(address)));
            QCOMPARE(device->getParameter(address)->getRegisterValue(), int(fx->sim.reg(address)));
        }
        for (int address : measured)
            QVERIFY2(device->getUnsavedValues().contains(address), qPrintable(QString::number(address)));

        // The motor stands: Save commits the results.
        QCOMPARE(fx->sim.command("set 477 0"), std::string("ok"));
        fx->sim.setCommitMode(ksim::CommitMode::Normal);
        const QMap<int, int> results = controllerValues();
        QVERIFY(window.form()->saveParamsBasic->isEnabled());
        window.form()->saveParamsBasic->click();
        QTRY_VERIFY_WITH_TIMEOUT(flashValues() == results, LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCOMPARE(modelValues(device), results);
        for (int address : watchedRegisters())
            QVERIFY2(!device->getUnsavedValues().contains(address), qPrintable(QString::number(address)));
    }

    void unfinishedDiscovery_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("setBack");
        QTest::newRow("static, never ends") << false << QStringLiteral("autotune hang on") << false;
        QTest::newRow("static, ends late") << false << QStringLiteral("autotune overrun 6500") << true;
        QTest::newRow("spinning, never ends") << true << QStringLiteral("autotune hang on") << false;
        QTest::newRow("spinning, ends late") << true << QStringLiteral("autotune overrun 20500") << true;
    }

    // The controller does not report the end of its discovery in time. The
    // test waits a while longer for it and for the motor to stand before it
    // sets anything back; when that does not come, it writes nothing, and
    // the page says what happened: the controller answered, nothing was
    // committed.
    void unfinishedDiscovery()
    {
        QFETCH(bool, spinning);
        QFETCH(QString, scenario);
        QFETCH(bool, setBack);
        constexpr int LONG_LIMIT_MS = 60000;

        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;

        inWizard(window, [&](AutotuneWizard* wizard) {
            prepareTest(wizard, device, spinning);
            const QMap<int, int> controllerBefore = controllerValues();
            const QMap<int, int> flashBefore = flashValues();
            const QMap<int, int> modelBefore = modelValues(device);
            const QList<int> unsavedBefore = device->getUnsavedValues().keys();
            QCOMPARE(fx->sim.command(scenario.toStdString()), std::string("ok"));
            fx->sim.clearLog();

            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LONG_LIMIT_MS);
            QCOMPARE(int(wizard->getState()), int(AutotuneWizard::CommErrorPage));
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);

            auto* title = wizard->findChild<QLabel*>(QStringLiteral("label"));
            auto* advice = wizard->findChild<QLabel*>(QStringLiteral("label_2"));
            QVERIFY(title && advice);
            QCOMPARE(title->text(), QStringLiteral("Test Did Not End"));
            if (setBack) {
                QCOMPARE(advice->text(),
                         QStringLiteral("The controller answered, but did not report the end of the test in time. It "
                                        "has ended since, and the settings the test changed were set back. Nothing "
                                        "was committed."));
            } else {
                // Then the test's settings the controller still runs, one
                // line each with the value it holds (and its units or
                // meaning).
                const QString head = QStringLiteral(
                    "The controller answered, but did not report the end of the test and may still be running the "
                    "motor. Nothing was committed: switching the controller off and on brings back the settings in "
                    "its flash.\n\nNothing was set back: the controller may still be running the motor. Until it is "
                    "switched off and on, it runs these settings of the test:\n");
                QVERIFY2(advice->text().startsWith(head), qPrintable(advice->text()));
                QStringList lines = advice->text().mid(head.size()).split(QLatin1Char('\n'));
                QCOMPARE(lines.takeLast(),
                         QStringLiteral("The window shows your own values for them, marked as unsaved (**)."));
                const QMap<int, int> controllerNow = controllerValues();
                QStringList expected;
                for (int address : watchedRegisters()) {
                    if (controllerNow.value(address) == controllerBefore.value(address))
                        continue;
                    const Parameter* parameter = device->getParameter(address);
                    expected << QStringLiteral("*") + parameter->getName() + QStringLiteral(": ")
                                    + QString::number(parameter->asValueWithoutLimits(controllerNow.value(address)),
                                                      'g', 6);
                }
                QCOMPARE(lines.size(), expected.size());
                for (int i = 0; i < lines.size(); ++i)
                    QVERIFY2(lines.at(i) == expected.at(i) || lines.at(i).startsWith(expected.at(i) + QLatin1Char(' ')),
                             qPrintable(lines.at(i)));
            }

            QCOMPARE(writesWhileMotorMayTurn(device), QStringList());
            QCOMPARE(flashValues(), flashBefore);
            QCOMPARE(modelValues(device), modelBefore);
            const QStringList writes = wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR);
            if (setBack) {
                QCOMPARE(controllerValues(), controllerBefore);
                QCOMPARE(device->getUnsavedValues().keys(), unsavedBefore);
                QVERIFY(writes.size() > writes.lastIndexOf(QStringLiteral("481 1")) + 1);
            } else {
                // Nothing after the discovery command; the controller still
                // runs it with what the test wrote for it.
                QCOMPARE(writes.mid(writes.indexOf(QStringLiteral("481 1"))), QStringList{QStringLiteral("481 1")});
                QVERIFY(fx->sim.reg(481) != 0);
                QVERIFY(controllerValues() != controllerBefore);
                if (spinning) {
                    QCOMPARE(int(fx->sim.reg(77)), 2);
                    QVERIFY(device->getUnsavedValues().contains(77));
                }
            }
            checkTestLog(device, spinning);
        });
    }

    void launchWithoutPort_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::newRow("static test") << false;
        QTest::newRow("spinning test") << true;
    }

    // The port box loses its port while the wizard is open; Launch says that
    // no port is chosen, not what the system made of an empty name.
    void launchWithoutPort()
    {
        QFETCH(bool, spinning);
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;

        inWizard(window, [&](AutotuneWizard* wizard) {
            if (spinning) {
                QVERIFY(press(wizard, QStringLiteral("Next >")));
                QVERIFY(press(wizard, QStringLiteral("Next >")));
            }
            window.portSelector()->setCurrentIndex(-1);
            QCOMPARE(window.linkEngine()->getPortName(), QString());
            fx->sim.clearLog();
            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(boxes.texts.first(),
                     QStringLiteral("Communication fail. Could not read parameter(s) requested.\n"
                                    "No serial port is chosen.\n\n"
                                    "Choose the controller's port in the Serial Port box, then try again."));
            QVERIFY(fx->sim.log().empty());
        });
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstAutotuneFailures)
#include "tst_autotunefailures.moc"
