// The spinning-motor autotune test against the simulated controller, through
// the real link, with a clock the test sets where a time limit is under test.

#include <QSignalSpy>
#include <QTest>

#include "autotunetestsupport.h"
#include "dynamicautotune.h"
#include "hallchecker.h"

using namespace autotunetest;

using Registers = QList<QPair<int, int> >;
Q_DECLARE_METATYPE(Registers)

namespace {

const QString POLL = QStringLiteral("poll");
const QString STANDSTILL = QStringLiteral("standstill");
const QString OKAY = QStringLiteral("Hall Sensors Okay.\n");
const QString USING_HALL = QStringLiteral("Using Motor Position Sensor Type: Hall sensor.");
const QString USING_HALL_START =
    QStringLiteral("Using Motor Position Sensor Type: Hall sensor start and sensorless run.");
const QString NO_SIGNALS = QStringLiteral("No valid hall signals. Maybe the hall cable is disconnected.\n");
const QString USING_SENSORLESS = QStringLiteral("\nUsing Motor Position Sensor Type: Sensorless.");

} // namespace

class TestDynamicAutotune : public QObject, private AutotuneFixture<DynamicAutotune>
{
    Q_OBJECT

private:
    QStringList requests() const
    {
        // The discovery's polls, and the looks for a standing motor after it.
        return foldPolls(foldPolls(ctl->requests(), QStringLiteral("R 263 22"), QStringLiteral("R 481 1"), POLL),
                         QStringLiteral("R 263 1"), QStringLiteral("R 477 1"), STANDSTILL);
    }

    // Sets controller registers, reads everything into the model and starts
    // the simulator's log afresh.
    void prepare(const Registers& registers)
    {
        for (const auto& r : registers)
            ctl->sim->setReg(r.first, uint16_t(r.second));
        QVERIFY(ctl->readAll());
        ctl->clearLog();
    }

    bool run(bool reverse = false)
    {
        success->clear();
        errors->clear();
        test->startTest(reverse);
        return waitForEnd();
    }

    int modelRaw(int address) const { return ctl->device->getParameter(address)->getRegisterValue(); }

    // Registers 78 to 87 as the model holds them, for the write of the block
    // from 77.
    QString restOfSensorBlock() const
    {
        QStringList words;
        for (int address = 78; address <= 87; ++address)
            words << QString::number(modelRaw(address));
        return words.join(QLatin1Char(','));
    }

private slots:
    void init()
    {
        QVERIFY(startController());
        makeTest(&DynamicAutotune::dynamicSuccess);
    }

    void cleanup() { tearDown(); }

    void hallOffsetShown_data()
    {
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("shown");
        QTest::newRow("350.5") << 350.5 << -9.5;
        QTest::newRow("10") << 10.0 << 10.0;
        QTest::newRow("180") << 180.0 << -180.0;
        QTest::newRow("179.75") << 179.75 << 179.75;
        QTest::newRow("0") << 0.0 << 0.0;
        QTest::newRow("540.25") << 540.25 << -179.75;
    }

    void hallOffsetShown()
    {
        QFETCH(double, measured);
        QFETCH(double, shown);
        QCOMPARE(DynamicAutotune::displayedHallOffset(measured), shown);
    }

    // Older firmware: pole pairs, sensorless for the spin, the fault check,
    // command 2 polled to its end, results and faults read, the motor read
    // until it stands, Kv and offset written, then the sensor type with the
    // eight sectors, and the commit.
    void mainPath()
    {
        prepare({{77, 0}, {78, 23}});
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        const QStringList expected = {
            QStringLiteral("W 78 1 =23"),
            QStringLiteral("W 77 1 =2"),
            QStringLiteral("R 256 44"),
            QStringLiteral("W 481 1 =2"),
            POLL,
            QStringLiteral("R 440 25"),
            QStringLiteral("R 258 42"),
            STANDSTILL,
            QStringLiteral("W 72 1 =528"),
            QStringLiteral("W 79 1 =2731"),
            QStringLiteral("W 77 11 =0,23,2731,15,2,4,3,0,1,5,15"),
            QStringLiteral("W 511 1 =32767"),
            QStringLiteral("R 511 1"),
        };
        QCOMPARE(requests(), ctl->comparable(expected));
        // Every write of the test, the spin's command and the commit among
        // them, reads the identity registers first.
        QCOMPARE(ctl->identityReadsLeadWrites(), QString());
        QCOMPARE(int(ctl->sim->flashReg(77)), 0);
        QCOMPARE(int(ctl->sim->flashReg(72)), 528);
        QCOMPARE(int(ctl->sim->flashReg(79)), 2731);
        QCOMPARE(int(ctl->sim->flashReg(82)), 4);
        QCOMPARE(test->getStep(), 0);
        QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
        HallChecker* checker = test->getHallChecker();
        QVERIFY(!checker->isHallFailure());
        QCOMPARE(checker->getStatusText(), OKAY + USING_HALL);
        QCOMPARE(checker->getHallOffSet(), 30.004);
        QVERIFY(ctl->device->getUnsavedValues().isEmpty());
    }

    void reverseToggle_data()
    {
        QTest::addColumn<int>("features");
        QTest::addColumn<QString>("first");
        QTest::newRow("bit 0 clear") << 0x0004 << "W 127 1 =5";
        QTest::newRow("bit 0 set") << 0x0005 << "W 127 1 =4";
    }

    // A requested swap of the spin direction is the first write, and is made
    // once per request.
    void reverseToggle()
    {
        QFETCH(int, features);
        QFETCH(QString, first);
        prepare({{127, features}});
        QVERIFY(run(true));
        QCOMPARE(success->count(), 1);
        const QStringList sent = ctl->requests();
        QCOMPARE(sent.value(0), first);
        QCOMPARE(sent.value(1), QStringLiteral("W 78 1 =%1").arg(modelRaw(78)));
        QCOMPARE(int(ctl->sim->flashReg(127)), features ^ 1);

        ctl->clearLog();
        QVERIFY(run(false));
        QVERIFY(ctl->requests().value(0).startsWith(QStringLiteral("W 78 1")));
        QCOMPARE(int(ctl->sim->flashReg(127)), features ^ 1);
    }

    void discoveryCommand_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<int>("param4");
        QTest::addColumn<int>("command");
        QTest::newRow("6001 and 2019 at 1") << 6001 << 1 << 9;
        QTest::newRow("6000 and 2019 at 1") << 6000 << 1 << 2;
        QTest::newRow("6001 and 2019 at 0") << 6001 << 0 << 2;
    }

    // Newer firmware with register 2019 set takes command 9, which also
    // measures Ls and Rs anew: they are read back between the Kv and the
    // hall offset writes. The command goes out as written even though the
    // dictionary has no text for 9.
    void discoveryCommand()
    {
        QFETCH(int, revision);
        QFETCH(int, param4);
        QFETCH(int, command);
        ctl->command(QStringLiteral("autotune lsrs 433 97"));
        prepare({{256, revision}, {2019, param4}, {74, 400}, {75, 100}});
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        const QStringList sent = requests();
        QVERIFY(sent.contains(QStringLiteral("W 481 1 =%1").arg(command)));
        const int kvWrite = sent.indexOf(QStringLiteral("W 72 1 =528"));
        QVERIFY(kvWrite > 0);
        if (command == 9) {
            QCOMPARE(sent.value(kvWrite + 1), QStringLiteral("R 74 2"));
            QCOMPARE(sent.value(kvWrite + 2), QStringLiteral("W 79 1 =2731"));
            QCOMPARE(modelRaw(74), 433);
            QCOMPARE(modelRaw(75), 97);
        } else {
            QCOMPARE(sent.value(kvWrite + 1), QStringLiteral("W 79 1 =2731"));
            QCOMPARE(modelRaw(74), 400);
        }
    }

    void stallWindow_data()
    {
        QTest::addColumn<int>("spinupMs");
        QTest::addColumn<int>("rpm");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("stalled");
        QTest::newRow("standing, 5000 ms") << 200 << 0 << qint64(5000) << false;
        QTest::newRow("standing, 5001 ms") << 200 << 0 << qint64(5001) << true;
        QTest::newRow("standing, 13999 ms") << 200 << 0 << qint64(13999) << true;
        QTest::newRow("standing, 14000 ms") << 200 << 0 << qint64(14000) << false;
        QTest::newRow("turning, 6000 ms") << 200 << 240 << qint64(6000) << false;
        QTest::newRow("backwards, 6000 ms") << 200 << -1 << qint64(6000) << true;
        QTest::newRow("spin-up 8000, 8000 ms") << 8000 << 0 << qint64(8000) << false;
        QTest::newRow("spin-up 8000, 8001 ms") << 8000 << 0 << qint64(8001) << true;
        QTest::newRow("spin-up 8000, 6000 ms") << 8000 << 0 << qint64(6000) << false;
    }

    // A motor that stands still while it should turn is judged only in the
    // window after the larger of 5000 ms and the spin-up time, up to 13999 ms.
    void stallWindow()
    {
        QFETCH(int, spinupMs);
        QFETCH(int, rpm);
        QFETCH(qint64, elapsed);
        QFETCH(bool, stalled);
        ctl->command(QStringLiteral("autotune spin 150 %1").arg(rpm & 0xFFFF));
        prepare({{109, spinupMs}, {77, 1}});
        ScriptedClock clock({1000000, 1000000 + elapsed});
        test->setClock(clock.function());
        QVERIFY(run());
        if (stalled) {
            QCOMPARE(errorType(), int(DynamicAutotune::SpinFailure));
            QVERIFY(!ctl->requests().join(QLatin1Char(' ')).contains(QStringLiteral("W 72")));
        } else {
            QCOMPARE(success->count(), 1);
        }
    }

    // A discovery still running is polled while at most 20000 ms have passed
    // since the command was sent. The controller still runs it: the wait for
    // its end runs out, and nothing is written while it may turn the motor.
    void discoveryTimeout()
    {
        ctl->command(QStringLiteral("autotune hang on"));
        prepare({{77, 1}});
        // The command, two polls, the end of the test, then the wait for the
        // discovery's end: started, and run out at the first look.
        ScriptedClock clock({0, 20000, 20000, 20001, 20001, 30002});
        test->setClock(clock.function());
        QVERIFY(run());
        QCOMPARE(errorType(), int(DynamicAutotune::CommFailure));
        QVERIFY(test->discoveryOverran());
        QCOMPARE(int(test->restoreOutcome()), int(TestSettingsRestorer::Outcome::MotorMayRun));
        QCOMPARE(ctl->count(QStringLiteral("R 263 22")), 1);
        const QStringList sent = ctl->requests();
        const int end = sent.indexOf(QStringLiteral("R 481 1"));
        QVERIFY(end > 0);
        // The last poll's read of 481, then the set-back's first look. The
        // look's 481 follows the poll's: where the link had to ask again,
        // both sides fold them alike.
        QCOMPARE(sent.mid(end),
                 ctl->comparable({QStringLiteral("R 481 1"), QStringLiteral("R 481 1"), QStringLiteral("R 263 1"),
                                  QStringLiteral("R 477 1"), QStringLiteral("R 72 1"), QStringLiteral("R 74 2"),
                                  QStringLiteral("R 77 11"), QStringLiteral("R 127 1")}));
        QCOMPARE(test->getStep(), 17);
        // The controller runs sensorless still; the window shows the user's
        // sensor type as an edit that Save would send.
        QCOMPARE(int(ctl->sim->reg(77)), 2);
        QCOMPARE(modelRaw(77), 1);
        QVERIFY(ctl->device->getUnsavedValues().contains(77));
    }

    void putBackSensorTypeIsUsersEdit_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("editBefore");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("usersEdit");
        const int setBack = int(TestSettingsRestorer::Outcome::SetBack);
        const int motorMayRun = int(TestSettingsRestorer::Outcome::MotorMayRun);
        QTest::newRow("set back, no edit before") << false << false << setBack << false;
        QTest::newRow("set back, the user's edit before") << false << true << setBack << true;
        QTest::newRow("left running, no edit before") << true << false << motorMayRun << true;
        QTest::newRow("left running, the user's edit before") << true << true << motorMayRun << true;
    }

    // After a failed run the window shows the user's sensor type again. Where
    // the controller runs something else (the test's sensorless start it
    // could not put back, or the user's edit it never had), that value is the
    // user's unsaved edit, owned by this controller like one typed, so that
    // it is set aside and brought back with the controller, and counted when
    // the window closes.
    void putBackSensorTypeIsUsersEdit()
    {
        QFETCH(bool, hang);
        QFETCH(bool, editBefore);
        QFETCH(int, outcome);
        QFETCH(bool, usersEdit);
        ScriptedClock clock({0, 20000, 20000, 20001, 20001, 30002});
        if (hang) {
            ctl->command(QStringLiteral("autotune hang on"));
            test->setClock(clock.function());
        } else {
            ctl->command(QStringLiteral("autotune spinfaults 0x0200 0"));
        }
        ctl->sim->setRegAndFlash(77, 1);
        prepare({});
        // As the window does after its first read of everything.
        ctl->device->setValid(true);
        if (editBefore) {
            // The model's own settling after the read runs first.
            QCoreApplication::sendPostedEvents(ctl->device, QEvent::MetaCall);
            ctl->device->getParameter(77)->setValue(0);
            QCOMPARE(ctl->device->usersEdits(), QList<int>{77});
        }
        QVERIFY(run());
        QCOMPARE(int(test->restoreOutcome()), outcome);
        QCOMPARE(int(ctl->sim->reg(77)), hang ? 2 : 1);
        QCOMPARE(int(ctl->sim->flashReg(77)), 1);
        QCOMPARE(modelRaw(77), editBefore ? 0 : 1);
        QCOMPARE(ctl->device->usersEdits().contains(77), usersEdit);
        QCOMPARE(ctl->device->getUnsavedValues().contains(77), usersEdit);
    }

    void sensorType_data()
    {
        QTest::addColumn<int>("starting");
        QTest::addColumn<QString>("halls");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("failure");
        QTest::newRow("hall, good table") << 0 << "bafang" << 0 << OKAY + USING_HALL << false;
        QTest::newRow("hall start, good table") << 1 << "bafang" << 1 << OKAY + USING_HALL_START << false;
        QTest::newRow("sensorless, good table") << 2 << "ezee" << 0 << OKAY + USING_HALL << false;
        QTest::newRow("sensorless, no halls") << 2 << "unseen" << 2 << NO_SIGNALS << true;
        QTest::newRow("hall start, no halls") << 1 << "unseen" << 2 << NO_SIGNALS + USING_SENSORLESS << true;
        QTest::newRow("hall, no halls") << 0 << "unseen" << 2 << NO_SIGNALS + USING_SENSORLESS << true;
    }

    // The sensor type follows the hall judgement, and what the status says
    // is what the controller keeps after a power cycle.
    void sensorType()
    {
        QFETCH(int, starting);
        QFETCH(QString, halls);
        QFETCH(int, chosen);
        QFETCH(QString, status);
        QFETCH(bool, failure);
        ctl->command(QStringLiteral("autotune halls ") + halls);
        prepare({{77, starting}});
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        HallChecker* checker = test->getHallChecker();
        QCOMPARE(checker->isHallFailure(), failure);
        QCOMPARE(checker->getStatusText(), status);
        QCOMPARE(checker->getWarningText(), failure ? QStringLiteral("Warning: Hall sensor error") : QString());
        QCOMPARE(modelRaw(77), chosen);
        QCOMPARE(ctl->count(QStringLiteral("W 511 1 =32767")), 1);
        ctl->sim->powerCycle();
        QCOMPARE(int(ctl->sim->reg(77)), chosen);
        QCOMPARE(int(ctl->sim->reg(72)), 528);
        QCOMPARE(int(ctl->sim->reg(79)), 2731);
        if (failure) {
            // The measured table is not taken over.
            QVERIFY(!ctl->requests().join(QLatin1Char(' ')).contains(QStringLiteral("W 77 11")));
            QVERIFY(ctl->device->getUnsavedValues().isEmpty());
        }
    }

    // Sensors 60 degrees apart: the table passes and is written as measured,
    // without a repair that would give two states one sector.
    void sixtyDegreeHalls()
    {
        ctl->command(QStringLiteral("autotune halls 60deg"));
        prepare({{77, 0}});
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        QVERIFY(!test->getHallChecker()->isHallFailure());
        QVERIFY(ctl->requests().contains(QStringLiteral("W 77 11 =0,%1,2731,0,1,15,2,5,15,4,3").arg(modelRaw(78))));
    }

    void spinFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("error");
        QTest::newRow("faults after the spin") << "autotune spinfaults 0x0200 0" << int(DynamicAutotune::SpinFailure);
        QTest::newRow("faults 2 after the spin") << "autotune spinfaults 0 0x4000" << int(DynamicAutotune::SpinFailure);
        QTest::newRow("faults before the spin") << "set 258 4" << int(DynamicAutotune::FaultsPresent);
    }

    // Faults end the run; the results are not written, and the controller
    // and the model have the user's sensor type again (nothing committed),
    // so a retry starts from it.
    void spinFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(int, error);
        prepare({{77, 1}});
        ctl->command(scenario);
        QVERIFY(run());
        QCOMPARE(errorType(), error);
        const QString sent = ctl->requests().join(QLatin1Char(' '));
        QVERIFY(!sent.contains(QStringLiteral("W 72")));
        QVERIFY(!sent.contains(QStringLiteral("W 511")));
        QCOMPARE(sent.contains(QStringLiteral("W 481")), error == int(DynamicAutotune::SpinFailure));
        QCOMPARE(modelRaw(77), 1);
        QCOMPARE(int(ctl->sim->reg(77)), 1);
        QVERIFY(!ctl->device->getUnsavedValues().contains(77));
        QCOMPARE(test->getStep(), 17);
        QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
    }

    void retryKeepsSensorType()
    {
        prepare({{77, 1}});
        ctl->command(QStringLiteral("autotune spinfaults 0x0002 0"));
        QVERIFY(run());
        QCOMPARE(errorType(), int(DynamicAutotune::SpinFailure));

        ctl->command(QStringLiteral("autotune spinfaults 0 0"));
        ctl->command(QStringLiteral("set 258 0"));
        ctl->clearLog();
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        QCOMPARE(test->getHallChecker()->getStatusText(), OKAY + USING_HALL_START);
        QCOMPARE(int(ctl->sim->flashReg(77)), 1);
    }

    void refusedCommit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("error");
        QTest::newRow("motor running") << int(ksim::CommitMode::MotorRunning) << int(DynamicAutotune::FlashInterrupted);
        QTest::newRow("flash failure") << int(ksim::CommitMode::FlashFail) << int(DynamicAutotune::CommFailure);
    }

    void refusedCommit()
    {
        QFETCH(int, mode);
        QFETCH(int, error);
        prepare({{77, 1}});
        ctl->sim->setCommitMode(ksim::CommitMode(mode));
        QVERIFY(run());
        QCOMPARE(errorType(), error);
        QVERIFY(ctl->sim->flashReg(72) != 528);
        QCOMPARE(modelRaw(77), 1);
        // Refused because the motor turns, the measured Kv stays in the
        // controller and shows as an unsaved edit; otherwise it is set back.
        const bool kept = error == int(DynamicAutotune::FlashInterrupted);
        QCOMPARE(int(ctl->sim->reg(72)) == 528, kept);
        QCOMPARE(modelRaw(72) == 528, kept);
        QCOMPARE(ctl->device->getUnsavedValues().contains(72), kept);
    }

    void silentController()
    {
        prepare({{77, 0}});
        ctl->com->setDefaultTimeout(20);
        QObject context;
        connect(ctl->device->getParameter(263), &Parameter::valueSet, &context,
                [&] { ctl->sim->command("noreply on"); });
        QVERIFY(run());
        QCOMPARE(errorType(), int(DynamicAutotune::CommFailure));
        QCOMPARE(modelRaw(77), 0);
    }

    void simulatorCommands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer");
        QTest::newRow("named table") << "autotune halls 60deg" << "ok";
        QTest::newRow("sectors") << "autotune sectors 15 3 1 2 5 4 0 15" << "ok";
        QTest::newRow("sector out of range") << "autotune sectors 15 3 1 2 5 4 0 16" << "error: usage:";
        QTest::newRow("too few sectors") << "autotune sectors 1 2 3" << "error: usage:";
        QTest::newRow("samples") << "autotune samples 100:400 0x6E:420" << "ok";
        QTest::newRow("sample without colon") << "autotune samples 100" << "error: usage:";
        QTest::newRow("decay under 500") << "autotune decay 499" << "error: usage:";
        QTest::newRow("unknown table") << "autotune halls round" << "error: usage:";
        QTest::newRow("unknown setting") << "autotune colour red" << "error: unknown autotune setting";
        QTest::newRow("help") << "autotune help" << "autotune                     show";
    }

    // The simulator's control-channel commands for the motor discovery.
    void simulatorCommands()
    {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        const QString got = QString::fromStdString(ctl->sim->command(line.toStdString()));
        QVERIFY2(got.startsWith(answer), qPrintable(got));
        const ksim::AutotuneConfig config = ctl->sim->autotune();
        if (line.endsWith(QLatin1String("60deg")))
            QCOMPARE(config.sectors, (std::array<uint16_t, 8>{{0, 1, 15, 2, 5, 15, 4, 3}}));
        if (line.startsWith(QLatin1String("autotune samples")) && answer == QLatin1String("ok"))
            QCOMPARE(config.samples, (std::vector<std::pair<uint16_t, uint16_t>>{{100, 400}, {110, 420}}));
        if (answer != QLatin1String("ok"))
            QCOMPARE(config.sectors, ksim::AutotuneConfig().sectors);
    }

    // A hall offset at the top of the register's range is shown wrapped.
    void offsetWrapInRun()
    {
        ctl->command(QStringLiteral("autotune offset 16384"));
        prepare({{77, 0}});
        QVERIFY(run());
        QCOMPARE(test->getHallChecker()->getHallOffSet(), -180.0);
        QCOMPARE(int(ctl->sim->flashReg(79)), 16384);
    }
};

QTEST_GUILESS_MAIN(TestDynamicAutotune)
#include "tst_dynamicautotune.moc"
