// Update runs that spend their time in boot entry: the bootloader is looked
// for with the full waits (a probe without answer costs two waits of 3 s).

#include <QSignalSpy>
#include <QTest>

#include "firmwaretestsupport.h"
#include "fwgen.h"

using fwtest::Rig;
using fwtest::CHOOSE;
using fwtest::FORCE;
using fwtest::WARNING;

class TestFirmwareBootEntry : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Rig> rig;

private slots:
    void init()
    {
        rig = std::make_unique<Rig>();
        QVERIFY2(rig->ready(), qPrintable(rig->startError));
        rig->answer({FORCE + "|OK", CHOOSE + "|6.025", WARNING + "|OK"});
    }

    void cleanup() { rig.reset(); }

    // The controller takes the write to 510 but does not start its
    // bootloader (another boot-entry value): five writes, then the run ends.
    void entryAcknowledgedButIgnored()
    {
        QCOMPARE(rig->command({"boot entryvalue 1"}), QString());
        rig->updater->updateFirmware();
        QCOMPARE(rig->texts(), (QStringList{fwtest::chooseText(), fwtest::warningText("6.025"),
                                            fwtest::bootModeText()}));
        QCOMPARE(rig->bootEntryWrites(), 5);
        QVERIFY(!rig->updater->serialPort()->isOpen());
        QVERIFY(!rig->sim.bootloader().active());
    }

    void bootEntryJudgedByTheControllersWords_data()
    {
        // Simulator commands, run before the update.
        QTest::addColumn<QStringList>("commands");
        // A newest-generation profile, loaded over the default image.
        QTest::addColumn<QString>("profile");
        // Whether the motor was seen standing before the run.
        QTest::addColumn<bool>("seenStanding");
        // Whether the run takes the forced path (the revision read goes
        // unanswered and the user clicks OK).
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("refused");
        const QString v6 = QStringLiteral("model_kestrovaine_v6_l10_6023.txt");
        // Nothing answers at all: forced, the boot-entry write goes
        // unanswered five times, whether or not the motor was seen standing
        // (a controller that answers no read is none the program can see
        // turning).
        QTest::newRow("no answer, motor seen standing")
            << QStringList{"noreply on"} << QString() << true << true << 5 << false;
        QTest::newRow("no answer, motor never seen standing")
            << QStringList{"noreply on"} << QString() << false << true << 5 << false;
        // The controller answers the boot entry's reads of 481 and 263 with
        // a turning motor: no boot entry, forced or not.
        QTest::newRow("forced, the controller reports its motor turning")
            << QStringList{"set 263 1500", "silent 1"} << v6 << false << true << 0 << true;
        // The controller refuses every read (an exception reply): it
        // answers, so it is no silent controller.
        QTest::newRow("forced, the controller refuses every read")
            << QStringList{"exception 2"} << v6 << false << true << 0 << true;
        // It refuses the read of 481 only: its word of 263 counts only after
        // one of 481.
        QTest::newRow("forced, the controller refuses the read of 481")
            << QStringList{"set 263 1500", "exception 2 481", "silent 1"} << v6 << false << true << 0 << true;
        QTest::newRow("the controller reports its motor turning")
            << QStringList{"set 263 1500"} << v6 << false << false << 0 << true;
    }

    // Before the boot entry, a controller whose motor was not seen standing
    // is asked for 481 and 263, and judged by its answers.
    void bootEntryJudgedByTheControllersWords()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, profile);
        QFETCH(bool, seenStanding);
        QFETCH(bool, forced);
        QFETCH(int, entries);
        QFETCH(bool, refused);
        if (!profile.isEmpty()) {
            std::string error;
            const QString path = qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/ksim/profiles/") + profile;
            QVERIFY2(rig->sim.loadProfile(path.toStdString(), &error), error.c_str());
        }
        if (seenStanding) {
            rig->device->motorState().followRead(263, 0);
            rig->device->motorState().followRead(481, 0);
        }
        QSignalSpy refusals(rig->updater, &FirmwareUpdater::bootEntryRefused);
        QCOMPARE(rig->command(commands), QString());
        rig->updater->updateFirmware();
        QStringList texts;
        if (forced)
            texts << fwtest::forceText();
        texts << fwtest::chooseText() << fwtest::warningText("6.025");
        if (!refused)
            texts << fwtest::bootModeText();
        QCOMPARE(rig->texts(), texts);
        QCOMPARE(rig->bootEntryWrites(), entries);
        QCOMPARE(refusals.size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(refusals.first().first().value<KestrovaineCom::Status>(), KestrovaineCom::StatusMotorMayRun);
        QVERIFY(!rig->updater->serialPort()->isOpen());
    }

    // The bootloader takes longer to start than the short probe after the
    // acknowledgement waits; the regular probe finds it.
    void slowBootloaderStart()
    {
        QCOMPARE(rig->command({"boot startup 2500"}), QString());
        rig->updater->updateFirmware();
        QCOMPARE(rig->texts().last(), fwtest::successText("6.025"));
        QCOMPARE(rig->bootEntryWrites(), 1);
        const fwgen::Image image = fwgen::syntheticImage(6025);
        QVERIFY(rig->flash(image.base, int(image.bytes.size())) == image.bytes);
        bool ignored = false;
        for (const ksim::LogEntry& e : rig->sim.log())
            ignored = ignored || e.note == "boot: starting up: ignored";
        QVERIFY(ignored);
    }
};

QTEST_MAIN(TestFirmwareBootEntry)
#include "tst_firmwarebootentry.moc"
