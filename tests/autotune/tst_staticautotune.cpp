// The static autotune test against the simulated controller, through the
// real link, with a clock the test sets where a time limit is under test.

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "autotunetestsupport.h"
#include "staticautotune.h"

using namespace autotunetest;

using Samples = QList<QPair<double, double> >;
Q_DECLARE_METATYPE(Samples)

namespace {

const QString POLL = QStringLiteral("poll");
// What a run that failed reads before it sets anything back: the motor's
// RPM, the torque command and the test's registers (481 first while a
// discovery may still run).
const QStringList LOOK = {QStringLiteral("R 263 1"), QStringLiteral("R 477 1"), QStringLiteral("R 72 7")};

} // namespace

class TestStaticAutotune : public QObject, private AutotuneFixture<StaticAutotune>
{
    Q_OBJECT

private:
    // The requests of the test, with each poll of the discovery (phase
    // currents, then 481) folded into "poll".
    QStringList requests() const
    {
        return foldPolls(ctl->requests(), QStringLiteral("R 282 3"), QStringLiteral("R 481 1"), POLL);
    }

    // Runs the test to its end; false when it does not end in time.
    bool run()
    {
        test->startTest();
        return waitForEnd();
    }

    void setSamples(const QString& samples) { ctl->command(QStringLiteral("autotune samples ") + samples); }

    QString writeOf7From72() const
    {
        QStringList values;
        for (int a = 72; a <= 78; ++a)
            values << QString::number(ctl->device->getParameter(a)->getRegisterValue() & 0xFFFF);
        return QStringLiteral("W 72 7 =") + values.join(QLatin1Char(','));
    }

private slots:
    void init()
    {
        QVERIFY(startController());
        QVERIFY(ctl->readAll());
        ctl->clearLog();
        makeTest(&StaticAutotune::staticSuccess);
    }

    void cleanup() { tearDown(); }

    void tenPercentRule_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<bool>("agree");
        QTest::newRow("largest difference 0.8 of 9.6")
            << Samples{{10.0, 100}, {10.4, 104}, {9.6, 99}} << true;
        QTest::newRow("1.05 of 10.0 is more than 10 %")
            << Samples{{10.0, 100}, {10.0, 100}, {11.05, 100}} << false;
        QTest::newRow("exactly 10 % of the smaller") << Samples{{100, 400}, {110, 400}} << true;
        QTest::newRow("inductance 10 % apart") << Samples{{100, 400}, {100, 440}} << true;
        QTest::newRow("inductance over 10 %") << Samples{{100, 400}, {100, 441}} << false;
        QTest::newRow("a resistance of 0") << Samples{{0, 400}, {0, 400}} << false;
        QTest::newRow("an inductance of 0") << Samples{{100, 400}, {100, 0}} << false;
        QTest::newRow("one sample") << Samples{{0, 0}} << true;
        QTest::newRow("none") << Samples{} << true;
    }

    void tenPercentRule()
    {
        QFETCH(Samples, samples);
        QFETCH(bool, agree);
        QCOMPARE(StaticAutotune::areWithinTenPercent(&samples), agree);
    }

    // No faults: the user's values, then three discovery runs with the fault
    // block re-read before the second and third, the means written (once
    // 481 and 263 have read 0) and committed; the test log holds the run.
    void requestOrder()
    {
        setSamples(QStringLiteral("100:400 110:420 105:410"));
        // Only this run's test log: earlier runs and other tests leave theirs.
        QVERIFY(QDir(QStringLiteral("logs")).removeRecursively());
        const QString userValues = writeOf7From72();
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        QVERIFY(errors->isEmpty());

        const QString discovery = QStringLiteral("W 481 1 =1");
        const QStringList expected = {
            userValues,
            discovery, POLL, QStringLiteral("R 425 2"), QStringLiteral("R 425 2"), QStringLiteral("R 256 44"),
            discovery, POLL, QStringLiteral("R 425 2"), QStringLiteral("R 425 2"), QStringLiteral("R 256 44"),
            discovery, POLL, QStringLiteral("R 425 2"),
            // The discovery command set the motor's state: the link reads
            // 481 and then 263 before the means go out.
            QStringLiteral("R 481 1"), QStringLiteral("R 263 1"),
            QStringLiteral("W 74 2 =410,105"),
            QStringLiteral("W 511 1 =32767"), QStringLiteral("R 511 1"),
        };
        QCOMPARE(requests(), ctl->comparable(expected));
        // Every write of the test (the user's values, each discovery command,
        // the means, the commit) reads the identity registers first.
        QCOMPARE(ctl->identityReadsLeadWrites(), QString());
        QCOMPARE(ctl->allRequests().size() - ctl->requests().size() >= 6, true);
        QCOMPARE(ctl->device->getParameter(75)->getValue(), 105.0);
        QCOMPARE(ctl->device->getParameter(74)->getValue(), 410.0);
        QCOMPARE(int(ctl->sim->flashReg(75)), 105);
        QCOMPARE(int(ctl->sim->flashReg(74)), 410);
        QCOMPARE(test->getStep(), 0);

        // The link's test log was opened for the test and closed at its end.
        QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
        const QStringList logs = QDir(QStringLiteral("logs")).entryList({QStringLiteral("* Static.txt")}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(QStringLiteral("logs/") + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("Motor Discovery Mode")));
        QVERIFY(text.trimmed().endsWith(QStringLiteral("End of Test")));
        log.remove();
    }

    void kvLimit_data()
    {
        QTest::addColumn<double>("kv");
        QTest::addColumn<int>("polePairs");
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("sentKv");
        // 100 x 24 x 52 = 124800: Kv becomes 61400 / (24 x 52) = 49.198...,
        // stored as the register's nearest raw word.
        QTest::newRow("over the limit") << 100.0 << 24 << 52.0 << 61400.0 / (24 * 52);
        QTest::newRow("under the limit") << 40.0 << 24 << 52.0 << 40.0;
    }

    void kvLimit()
    {
        QFETCH(double, kv);
        QFETCH(int, polePairs);
        QFETCH(double, volts);
        QFETCH(double, sentKv);
        ctl->device->getParameter(70)->setValue(volts);
        ctl->device->getParameter(78)->setValue(polePairs);
        ctl->device->getParameter(72)->setValue(kv);
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        const int raw = rawFor(ctl->device, 72, sentKv);
        QCOMPARE(ctl->device->getParameter(72)->getRegisterValue(), raw);
        const QStringList sent = ctl->requests();
        QVERIFY(!sent.isEmpty());
        QVERIFY2(sent.first().startsWith(QStringLiteral("W 72 7 =%1,").arg(raw)),
                 qPrintable(sent.first()));
        QCOMPARE(int(ctl->sim->flashReg(72)), raw);
    }

    void samplesJudged_data()
    {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<bool>("agree");
        QTest::newRow("resistances 10 % apart") << "100:400 110:400 100:400" << true;
        QTest::newRow("resistances 11 % apart") << "100:400 111:400 100:400" << false;
        QTest::newRow("inductances 10 % apart") << "100:400 100:440 100:400" << true;
        QTest::newRow("inductances over 10 % apart") << "100:400 100:441 100:400" << false;
        QTest::newRow("a sample of 0") << "100:400 0:400 100:400" << false;
    }

    void samplesJudged()
    {
        QFETCH(QString, samples);
        QFETCH(bool, agree);
        setSamples(samples);
        const int rsBefore = ctl->device->getParameter(75)->getRegisterValue();
        const int lsBefore = ctl->device->getParameter(74)->getRegisterValue();
        QVERIFY(run());
        if (agree) {
            QCOMPARE(success->count(), 1);
            QCOMPARE(ctl->count(QStringLiteral("W 511 1 =32767")), 1);
        } else {
            QCOMPARE(errorType(), int(StaticAutotune::MotorNotDetected));
            QCOMPARE(ctl->device->getParameter(75)->getRegisterValue(), rsBefore);
            QCOMPARE(ctl->device->getParameter(74)->getRegisterValue(), lsBefore);
            QVERIFY(!ctl->requests().join(QLatin1Char(' ')).contains(QStringLiteral("W 74")));
            QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
        }
    }

    // Faults that the clear removes: the first check after the clear still
    // sees the faults read before it, so the fault block is read once more.
    void faultsCleared()
    {
        ctl->sim->setReg(258, 0x0004);
        QVERIFY(ctl->readAll());
        ctl->clearLog();
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        const QStringList sent = ctl->requests();
        QCOMPARE(sent.mid(0, 2), (QStringList{QStringLiteral("W 508 1 =1"), QStringLiteral("R 258 42")}));
        QVERIFY(sent.at(2).startsWith(QStringLiteral("W 72 7 =")));
    }

    // Faults that stay: read again while at most 999 ms have passed since the
    // clear was sent, then the test gives up.
    void stickyFaults_data()
    {
        QTest::addColumn<QList<qint64> >("clock");
        QTest::addColumn<int>("reads");
        QTest::newRow("999 ms still reads") << QList<qint64>{0, 999, 1000} << 1;
        QTest::newRow("1000 ms at once") << QList<qint64>{0, 1000} << 0;
        QTest::newRow("three reads") << QList<qint64>{0, 300, 600, 900, 1200} << 3;
    }

    void stickyFaults()
    {
        QFETCH(QList<qint64>, clock);
        QFETCH(int, reads);
        ctl->command(QStringLiteral("autotune sticky 0x0002 0"));
        QVERIFY(ctl->readAll());
        ctl->clearLog();
        ScriptedClock scripted(clock);
        test->setClock(scripted.function());
        QVERIFY(run());
        QCOMPARE(errorType(), int(StaticAutotune::FaultsPresent));
        QStringList expected{QStringLiteral("W 508 1 =1")};
        for (int i = 0; i < reads; ++i)
            expected << QStringLiteral("R 258 42");
        // Nothing of the user's was written: nothing is set back.
        expected << LOOK;
        QCOMPARE(ctl->requests(), ctl->comparable(expected));
        QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
    }

    // Faults that appear after the first run end the test before the second,
    // without a further clear.
    void faultsBetweenRuns()
    {
        QObject context;
        bool raised = false;
        connect(ctl->device->getParameter(425), &Parameter::valueSet, &context, [&] {
            if (!raised) {
                ctl->sim->setReg(299, 0x0040);
                raised = true;
            }
        });
        QVERIFY(run());
        QCOMPARE(errorType(), int(StaticAutotune::FaultsPresent));
        const QStringList sent = requests();
        QCOMPARE(sent.mid(sent.size() - LOOK.size()), LOOK);
        QCOMPARE(sent.at(sent.size() - LOOK.size() - 1), QStringLiteral("R 256 44"));
        QCOMPARE(sent.count(QStringLiteral("W 481 1 =1")), 1);
        QCOMPARE(sent.count(QStringLiteral("W 508 1 =1")), 0);
    }

    // A discovery that does not finish: polled while at most 5000 ms have
    // passed since the command was sent, then a communication failure. The
    // user's new Kv went out before the discovery; the controller, still
    // running it, gets nothing written: the wait for its end runs out.
    void discoveryTimeout_data()
    {
        QTest::addColumn<QList<qint64> >("clock");
        QTest::addColumn<int>("polls");
        QTest::newRow("5000 ms polls on, 5001 ends") << QList<qint64>{0, 5000, 5001, 5001, 15002} << 2;
        QTest::newRow("5001 ms ends at once") << QList<qint64>{0, 5001, 5001, 15002} << 1;
    }

    void discoveryTimeout()
    {
        QFETCH(QList<qint64>, clock);
        QFETCH(int, polls);
        ctl->command(QStringLiteral("autotune hang on"));
        const int kvBefore = ctl->sim->reg(72);
        ctl->device->getParameter(72)->setRegisterValue(kvBefore + 100);
        ScriptedClock scripted(clock);
        test->setClock(scripted.function());
        QVERIFY(run());
        QCOMPARE(errorType(), int(StaticAutotune::CommFailure));
        QVERIFY(test->discoveryOverran());
        QCOMPARE(int(test->restoreOutcome()), int(TestSettingsRestorer::Outcome::MotorMayRun));
        QCOMPARE(ctl->count(QStringLiteral("R 282 3")), polls);
        const QStringList sent = ctl->requests();
        const QStringList look = QStringList{QStringLiteral("R 481 1")} + LOOK;
        QCOMPARE(sent.mid(sent.size() - look.size()), look);
        // Each poll's 481 and the look's; the look's follows the last poll's,
        // and where the link had to ask again the two fold into one.
        QCOMPARE(sent.count(QStringLiteral("R 481 1")), polls + (ctl->resends > 0 ? 0 : 1));
        QCOMPARE(sent.filter(QStringLiteral("W ")).size(), 2);
        QCOMPARE(int(ctl->sim->reg(72)), kvBefore + 100);
        QCOMPARE(int(ctl->sim->reg(481)), 1);
        // The window shows the user's Kv, which the controller holds but not
        // in flash.
        QCOMPARE(ctl->device->getParameter(72)->getRegisterValue(), kvBefore + 100);
        QCOMPARE(test->getStep(), 0);
    }

    // A controller that stops answering ends the test through the link's
    // bounded resends, as a communication failure.
    void silentController()
    {
        ctl->com->setDefaultTimeout(20);
        ctl->command(QStringLiteral("noreply on"));
        QVERIFY(run());
        QCOMPARE(errorType(), int(StaticAutotune::CommFailure));
        QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
    }

    void silentDuringDiscovery()
    {
        ctl->com->setDefaultTimeout(20);
        QObject context;
        connect(ctl->device->getParameter(282), &Parameter::valueSet, &context,
                [&] { ctl->sim->command("noreply on"); });
        QVERIFY(run());
        QCOMPARE(errorType(), int(StaticAutotune::CommFailure));
    }

    void refusedCommit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("kept");
        QTest::newRow("motor running") << int(ksim::CommitMode::MotorRunning) << int(StaticAutotune::FlashInterrupted)
                                       << true;
        QTest::newRow("flash failure") << int(ksim::CommitMode::FlashFail) << int(StaticAutotune::CommFailure)
                                       << false;
    }

    // The measured Rs went out, the commit failed. Refused because the motor
    // turns, the measurement stays in the controller and shows as an unsaved
    // edit; failed otherwise, the controller, which answered throughout, has
    // its former Rs back.
    void refusedCommit()
    {
        QFETCH(int, mode);
        QFETCH(int, error);
        QFETCH(bool, kept);
        ctl->sim->setCommitMode(ksim::CommitMode(mode));
        setSamples(QStringLiteral("200:800"));
        const int rsBefore = ctl->sim->reg(75);
        QVERIFY(run());
        QCOMPARE(errorType(), error);
        QVERIFY(success->isEmpty());
        QVERIFY(ctl->sim->flashReg(75) != 200);
        QVERIFY(ctl->requests().contains(QStringLiteral("W 74 2 =800,200")));
        const int rs = kept ? 200 : rsBefore;
        QCOMPARE(int(ctl->sim->reg(75)), rs);
        QCOMPARE(ctl->device->getParameter(75)->getRegisterValue(), rs);
        QCOMPARE(ctl->device->getUnsavedValues().contains(75), kept);
        QCOMPARE(ctl->device->getUnsavedValues().contains(74), kept);
        QCOMPARE(ctl->com->getAutotuneTestState(), KestrovaineCom::NoTest);
    }

    // A run after an error starts afresh: its own three samples only.
    void retryAfterError()
    {
        setSamples(QStringLiteral("100:400 0:400 100:400"));
        QVERIFY(run());
        QCOMPARE(errorType(), int(StaticAutotune::MotorNotDetected));
        errors->clear();
        setSamples(QStringLiteral("120:500 120:500 123:503"));
        ctl->clearLog();
        QVERIFY(run());
        QCOMPARE(success->count(), 1);
        QVERIFY(errors->isEmpty());
        QCOMPARE(ctl->device->getParameter(75)->getValue(), 121.0);
        QCOMPARE(ctl->device->getParameter(74)->getValue(), 501.0);
        QCOMPARE(ctl->count(QStringLiteral("W 481 1 =1")), 3);
    }

    void commitAfterMotorCheck_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("missedReply");
        // At 9600 bit/s the reply timeout is 500 ms or more, and each request
        // lasts it: the motor check's two reads take a second.
        QTest::newRow("motor may coast, 9600 bit/s") << 500 << false;
        // The controller leaves the motor check's read of 481 unanswered
        // once; asked again, it answers.
        QTest::newRow("motor may coast, one reply missed") << SimulatedController::LINK_TIMEOUT_MS << true;
    }

    // The test's save to flash after a discovery the controller reported
    // ended (481 read 1, then 0) while its motor was not yet seen standing:
    // the commit reads the identity registers, then 481 and 263. The
    // confirmation those reads outlast (a second gone by, or a reply that
    // did not come) is renewed by reading the identity registers again, and
    // the unchanged controller saves.
    void commitAfterMotorCheck()
    {
        QFETCH(int, timeoutMs);
        QFETCH(bool, missedReply);
        for (int word : {1, 0}) {
            ctl->sim->setReg(481, uint16_t(word));
            QSignalSpy read(ctl->com, &KestrovaineCom::comSuccess);
            ctl->com->oneRead(481);
            QVERIFY(read.wait(10000));
        }
        QCOMPARE(ctl->device->motorState().state(), MotorState::State::MayCoast);
        if (timeoutMs >= 500)
            ctl->com->setBaud(QSerialPort::Baud9600);
        ctl->com->setDefaultTimeout(timeoutMs);
        ctl->clearLog();

        QObject context;
        int replies = 0;
        connect(ctl->com, &KestrovaineCom::replyProcessed, &context, [&] {
            // The commit's identity read has been answered: its next request
            // (481) goes unanswered.
            if (missedReply && ++replies == 1)
                ctl->command(QStringLiteral("silent 1"));
        });
        QSignalSpy saved(ctl->com, &KestrovaineCom::flashSaveComplete);
        QSignalSpy refused(ctl->com, &KestrovaineCom::writeRefused);
        QSignalSpy failed(ctl->com, &KestrovaineCom::comError);
        ctl->com->flashSaveAutotune();
        QTRY_VERIFY_WITH_TIMEOUT(saved.size() + refused.size() + failed.size() > 0, 30000);
        QCOMPARE(refused.size(), 0);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(ctl->resends > 0, missedReply);
        const QStringList identity = ctl->identityReads();
        QCOMPARE(ctl->comparable(ctl->allRequests()),
                 ctl->comparable(identity + QStringList{QStringLiteral("R 481 1"), QStringLiteral("R 263 1")} + identity
                                 + QStringList{QStringLiteral("W 511 1 =32767"), QStringLiteral("R 511 1")}));
        QCOMPARE(ctl->device->motorState().state(), MotorState::State::Stands);
    }
};

QTEST_GUILESS_MAIN(TestStaticAutotune)
#include "tst_staticautotune.moc"
