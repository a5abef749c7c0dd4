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

    void noReplyForced_data()
    {
        // Whether the motor was seen standing before the controller went
        // silent.
        QTest::addColumn<bool>("seenStanding");
        QTest::newRow("motor seen standing") << true;
        QTest::newRow("motor never seen standing") << false;
    }

    // Nothing answers at all: forced, the boot-entry write goes unanswered
    // five times. A controller whose motor was never seen standing gets no
    // boot entry: the run ends, refused, before the first.
    void noReplyForced()
    {
        QFETCH(bool, seenStanding);
        if (seenStanding) {
            rig->device->motorState().followRead(263, 0);
            rig->device->motorState().followRead(481, 0);
        }
        QSignalSpy refused(rig->updater, &FirmwareUpdater::bootEntryRefused);
        QCOMPARE(rig->command({"noreply on"}), QString());
        rig->updater->updateFirmware();
        QStringList texts = {fwtest::forceText(), fwtest::chooseText(), fwtest::warningText("6.025")};
        if (seenStanding)
            texts << fwtest::bootModeText();
        QCOMPARE(rig->texts(), texts);
        QCOMPARE(rig->bootEntryWrites(), seenStanding ? 5 : 0);
        QCOMPARE(refused.size(), seenStanding ? 0 : 1);
        if (!seenStanding)
            QCOMPARE(refused.first().first().value<KestrovaineCom::Status>(), KestrovaineCom::StatusMotorMayRun);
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
