// Whole update runs against the simulated controller, with the generated test
// images embedded as ":/FW_6023.ehx" and ":/FW_6025.ehx".

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTest>

#include "firmwaretestsupport.h"
#include "fwgen.h"

using fwtest::Rig;
using fwtest::CHOOSE;
using fwtest::FORCE;
using fwtest::WARNING;

namespace {


// Counts the data records of the generated image: each hex line whose characters at positions 7
// and 8 read 00, the record-type field in Intel HEX line layout, is one record the bootloader
// should receive as a program frame.
int dataRecords(int version)
{
    int n = 0;
    for (const QString& line : fwgen::hexLines(fwgen::syntheticImage(version)))
        n += line.mid(7, 2) == QLatin1String("00") ? 1 : 0;
    return n;
}

} // namespace

// Each test drives a whole update synchronously: updateFirmware returns only after its last box,
// which the rig's box driver answers from the answers queued beforehand.
class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private:
    // A new rig per test function and per data row, so simulator state, queued answers, box lists
    // and logs never carry over from one row to the next.
    std::unique_ptr<Rig> rig;

private slots:
    void init()
    {
        rig = std::make_unique<Rig>();
        // A rig that could not start its simulator fails init, and Qt Test then skips the test
        // function, so no test runs against a missing controller.
        QVERIFY2(rig->ready(), qPrintable(rig->startError));
    }

    // Destroying the rig closes the simulated controller before the next init builds a new one.
    void cleanup() { rig.reset(); }

    void success_data()
    {
        // Simulator commands sent before the run; each must be accepted, which rig->command
        // reports as an empty string.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("version");
        // Rows that put the simulator in its bootloader leave the revision read unanswered, so the
        // run first asks whether to force the update.
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("bootEntryWrites");
        // From normal operation the updater writes the boot-entry register once before talking to
        // the bootloader.
        QTest::newRow("6.025 from normal operation") << QStringList() << "6.025" << false << 1;
        // With register 256 set to 6000 the 6.023 image is still offered and written.
        QTest::newRow("6.023 on revision 6000") << QStringList{"set 256 6000"} << "6.023" << false << 1;
        // The revision read and the boot-entry write answered in three pieces.
        QTest::newRow("Modbus replies in pieces") << QStringList{"fragments 3 10"} << "6.025" << false << 1;
        // Already in the bootloader, no boot entry is written: the count is 0 and the force
        // question comes first.
        QTest::newRow("already in the bootloader: no boot entry") << QStringList{"boot enter"} << "6.025" << true
                                                                  << 0;
        // The reply to this seed has FF in its CRC, sent doubled.
        QTest::newRow("seed reply with FF in its CRC")
            << QStringList{"boot enter", "boot seed 0x736A947A843FDDA7"} << "6.025" << true << 0;
        // The seed reply is delivered in pieces that break right after a data FE byte, so the
        // receiver has to join the halves before decoding.
        QTest::newRow("seed with FF FE, reply cut after the data FE")
            << QStringList{"boot enter", "boot seed 0x112233FFFE667788", "boot split 20 6"} << "6.025" << true << 0;
        // Four error answers are still tolerated; the five-error row in aborts_data ends with the
        // boot-mode message instead.
        QTest::newRow("four error answers") << QStringList{"boot enter", "boot errors 4"} << "6.025" << true << 0;
        QTest::newRow("replies in two pieces, a bad CRC repeated")
            << QStringList{"boot enter", "boot split 5 4", "boot badcrc 1"} << "6.025" << true << 0;
    }

    // Checks a successful run end to end: the box sequence, the flash contents, the erased
    // sectors, the finish, the port and the progress window.
    void success()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, version);
        QFETCH(bool, forced);
        QFETCH(int, bootEntryWrites);
        QCOMPARE(rig->command(commands), QString());
        // Answers are matched to boxes by text, so the FORCE answer simply goes unused when no
        // force question is shown.
        rig->answer({FORCE + "|OK", CHOOSE + "|" + version, WARNING + "|OK"});

        rig->updater->updateFirmware();

        QStringList expected;
        if (forced)
            expected << fwtest::forceText();
        expected << fwtest::chooseText() << fwtest::warningText(version) << fwtest::successText(version);
        QCOMPARE(rig->texts(), expected);

        // The image is in the controller's flash byte for byte, the rest of
        // the erased sectors is blank, and the bootloader got its finish.
        const fwgen::Image image = fwgen::syntheticImage(version == QLatin1String("6.023") ? 6023 : 6025);
        QVERIFY(rig->flash(image.base, int(image.bytes.size())) == image.bytes);
        // Both the image and blank padding must lie in this range: with base and size from the
        // image, the bytes from 0x0800C000 up to base and from the image end up to 0x08014000
        // (0x8000 bytes in all) must read 0xFF.
        const quint32 sectorStart = 0x0800C000, sectorEnd = 0x08014000;
        QCOMPARE(rig->flash(sectorStart, int(image.base - sectorStart)),
                 QByteArray(int(image.base - sectorStart), char(0xFF)));
        const quint32 imageEnd = image.base + quint32(image.bytes.size());
        QCOMPARE(rig->flash(imageEnd, int(sectorEnd - imageEnd)), QByteArray(int(sectorEnd - imageEnd), char(0xFF)));
        QVERIFY(rig->sim.bootloader().finished());
        // The sectors erased are exactly those the image names in its mask, no more.
        QCOMPARE(int(rig->sim.bootloader().erasedMask()), int(image.sectorMask));

        QCOMPARE(rig->bootEntryWrites(), bootEntryWrites);
        // The updater closes its port on every path; the aborts and other tests assert the same.
        QVERIFY(!rig->updater->serialPort()->isOpen());
        QVERIFY(rig->updater->progressWindow());
        // The progress window outlives the run, and its maximum is the number of records, one step
        // per record sent.
        QCOMPARE(rig->updater->progressWindow()->maximum(), int(rig->updater->records().size()));
        QCOMPARE(rig->updater->progressWindow()->labelText(), QStringLiteral("Writing firmware to controller..."));
    }

    // Title, icons and buttons of the boxes of a whole run.
    void boxes()
    {
        // No force answer is queued: the revision read is answered, so only the choice, warning
        // and success boxes appear.
        rig->answer({CHOOSE + "|6.025", WARNING + "|OK"});
        rig->updater->updateFirmware();
        const QList<fwtest::Box>& b = rig->driver.boxes;
        QCOMPARE(b.size(), 3);
        for (const fwtest::Box& box : b)
            QCOMPARE(box.title, QStringLiteral("Update Controller Firmware"));
        QCOMPARE(b[0].icon, QMessageBox::Information);
        QStringList choice = b[0].buttons;
        choice.sort();
        // Sorted first, so the test does not depend on the order in which the buttons were added.
        QCOMPARE(choice, (QStringList{"6.023", "6.025", "Cancel"}));
        QCOMPARE(b[0].defaultButton, QStringLiteral("Cancel"));
        QCOMPARE(b[1].icon, QMessageBox::Warning);
        QStringList warning = b[1].buttons;
        warning.sort();
        QCOMPARE(warning, (QStringList{"Cancel", "OK"}));
        QCOMPARE(b[2].icon, QMessageBox::Information);
        QCOMPARE(b[2].buttons, QStringList{"OK"});
    }

    void aborts_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("bootEntryWrites");

        // Every question answered so as to go on; rows whose run fails later reuse it.
        const QStringList go = {FORCE + "|OK", CHOOSE + "|6.025", WARNING + "|OK"};
        // The boxes of a forced run up to the failing step; each such row appends that step's
        // message.
        const QStringList forcedRun = {fwtest::forceText(), fwtest::chooseText(), fwtest::warningText("6.025")};

        // Revision 5999 is rejected before the version choice: the too-old box is the only one
        // shown.
        QTest::newRow("too old") << QStringList{"set 256 5999"} << go << QStringList{fwtest::tooOldText()} << 0;
        // Without a reply to the revision read the force question appears; declining it ends the
        // run with nothing written.
        QTest::newRow("no reply, not forced") << QStringList{"noreply on"} << QStringList{FORCE + "|Cancel"}
                                              << QStringList{fwtest::forceText()} << 0;
        QTest::newRow("bad reply to the revision read, not forced")
            << QStringList{"badcrc on"} << QStringList{FORCE + "|Cancel"} << QStringList{fwtest::forceText()} << 0;
        QTest::newRow("no version chosen") << QStringList() << QStringList{CHOOSE + "|Cancel"}
                                           << QStringList{fwtest::chooseText()} << 0;
        QTest::newRow("warning declined") << QStringList() << QStringList{CHOOSE + "|6.025", WARNING + "|Cancel"}
                                          << QStringList{fwtest::chooseText(), fwtest::warningText("6.025")} << 0;
        QTest::newRow("five error answers") << QStringList{"boot enter", "boot errors 5"} << go
                                            << (forcedRun + QStringList{fwtest::bootModeText()}) << 0;
        // The simulator, given another key, refuses the unlock.
        QTest::newRow("unlock refused") << QStringList{"boot enter", "boot key 00000000000000000000000000000000"}
                                        << go << (forcedRun + QStringList{fwtest::unlockText()}) << 0;
        // When the bootloader's valid-sector mask excludes the image's sectors, the message names
        // the requested mask in four hex digits.
        QTest::newRow("erase refused: the mask is named")
            << QStringList{"boot enter", "boot validmask 0x0006"} << go
            << (forcedRun + QStringList{fwtest::eraseSectorText("0018")}) << 0;
        QTest::newRow("erase answered with an error")
            << QStringList{"boot enter", "boot fail 0xD1"} << go
            << (forcedRun
                + QStringList{QStringLiteral("An unknown error occured while attempting to erase flash memory\n\n"
                                             "Please turn the controller off, wait a few seconds, then turn it on "
                                             "and click OK to abort the firmware update.")})
            << 0;
        // A refused record yields the write-error box at the end, after the remaining records are
        // still sent.
        QTest::newRow("a record refused") << QStringList{"boot enter", "boot refuse 5"} << go
                                          << (forcedRun + QStringList{fwtest::writeErrorText()}) << 0;
    }

    void aborts()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, texts);
        QFETCH(int, bootEntryWrites);
        QCOMPARE(rig->command(commands), QString());
        rig->answer(answers);

        rig->updater->updateFirmware();

        QCOMPARE(rig->texts(), texts);
        QCOMPARE(rig->bootEntryWrites(), bootEntryWrites);
        QVERIFY(!rig->updater->serialPort()->isOpen());
        // No failing row may leave the bootloader finished.
        QVERIFY(!rig->sim.bootloader().finished());
        // The last box has only OK, or was a question the user declined.
        const fwtest::Box& last = rig->driver.boxes.last();
        QVERIFY(last.buttons == QStringList{"OK"} || last.answer == QLatin1String("Cancel"));
    }

    // Once the bootloader has answered, a reply that begins only after its
    // time-out or never ends puts requests and replies out of step: the run
    // gives up with the step's message before its next request, in bounded
    // time, and leaves the bootloader unfinished.
    void lateOrIncompleteReplyEndsRun_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("bootloaderFrames");
        QTest::addColumn<int>("programFrames");
        // Probe answered late (still taken: it is the probe frame), then
        // the first unlock step late: nothing after it.
        QTest::newRow("every reply 4 s late") << QStringList{"boot enter", "boot delay 4000"} << fwtest::unlockText()
                                              << 2 << 0;
        // Record 5 answered 4 s late: five program frames reach the bootloader (6 other frames
        // plus 5, 11 in all) and nothing follows the late one.
        QTest::newRow("a record answered late") << QStringList{"boot enter", "boot laterecord 4000 5"}
                                                << fwtest::writeErrorText() << 6 + 5 << 5;
        // A record never answered ends the run at the same point and with the same counts as a
        // late one.
        QTest::newRow("a record never answered") << QStringList{"boot enter", "boot laterecord 60000 5"}
                                                 << fwtest::writeErrorText() << 6 + 5 << 5;
        // Endless bytes from the bootloader stop the run after its first frame with the boot-mode
        // message.
        QTest::newRow("bytes without end") << QStringList{"boot enter", "boot babble 4000 2"}
                                           << fwtest::bootModeText() << 1 << 0;
    }

    void lateOrIncompleteReplyEndsRun()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, message);
        QFETCH(int, bootloaderFrames);
        QFETCH(int, programFrames);
        QCOMPARE(rig->command(commands), QString());
        rig->answer({FORCE + "|OK", CHOOSE + "|6.025", WARNING + "|OK"});
        QElapsedTimer clock;
        clock.start();
        rig->updater->updateFirmware();
        // The 60 s bound holds even for the row whose reply is delayed 60000 ms: the run gives up
        // on its own time-outs and never waits for that reply.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rig->texts(),
                 (QStringList{fwtest::forceText(), fwtest::chooseText(), fwtest::warningText("6.025"), message}));
        QCOMPARE(rig->bootloaderFrames(), bootloaderFrames);
        QCOMPARE(rig->sim.bootloader().programFrames(), programFrames);
        QVERIFY(!rig->sim.bootloader().finished());
        QVERIFY(!rig->updater->serialPort()->isOpen());
    }

    // The finish decides what the last box says: only an acknowledged finish
    // reports success; a refused, failed or unanswered one says that the
    // update could not be confirmed, and the controller, still in its
    // bootloader after a power cycle, is recovered by a forced update.
    void finishOutcome_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("finish acknowledged") << QStringList{"boot enter"} << true;
        QTest::newRow("finish refused") << QStringList{"boot enter", "boot finish refuse"} << false;
        // The error code is sent in answer to the finish, the last bootloader step.
        QTest::newRow("finish answered with an error") << QStringList{"boot enter", "boot fail 0xD8"} << false;
        QTest::newRow("finish unanswered") << QStringList{"boot enter", "boot finish silent"} << false;
    }

    void finishOutcome()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, acknowledged);
        QCOMPARE(rig->command(commands), QString());
        rig->answer({FORCE + "|OK", CHOOSE + "|6.025", WARNING + "|OK"});

        rig->updater->updateFirmware();

        const QString last = acknowledged ? fwtest::successText("6.025") : fwtest::unconfirmedText();
        QCOMPARE(rig->texts(), (QStringList{fwtest::forceText(), fwtest::chooseText(), fwtest::warningText("6.025"),
                                            last}));
        const fwtest::Box& box = rig->driver.boxes.last();
        QCOMPARE(box.icon, acknowledged ? QMessageBox::Information : QMessageBox::Warning);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QVERIFY(!rig->updater->serialPort()->isOpen());
        // The whole image went in either way.
        const fwgen::Image image = fwgen::syntheticImage(6025);
        QVERIFY(rig->flash(image.base, int(image.bytes.size())) == image.bytes);
        QCOMPARE(rig->sim.bootloader().finished(), acknowledged);

        // After a power cycle only an acknowledged finish lets the controller leave its
        // bootloader.
        rig->sim.powerCycle();
        QCOMPARE(rig->sim.bootloader().active(), !acknowledged);
        if (acknowledged)
            return;

        // The way out: a new update, forced since the revision read gets no
        // answer from the bootloader.
        QCOMPARE(rig->command({"boot clear"}), QString());
        // Cleared so that texts() lists only the boxes of the second run.
        rig->driver.boxes.clear();
        // The bootloader does not answer the revision read, so this run starts with the force
        // question.
        rig->updater->updateFirmware();
        QCOMPARE(rig->texts(), (QStringList{fwtest::forceText(), fwtest::chooseText(), fwtest::warningText("6.025"),
                                            fwtest::successText("6.025")}));
        QVERIFY(rig->sim.bootloader().finished());
        rig->sim.powerCycle();
        QVERIFY(!rig->sim.bootloader().active());
    }

    // A refused record does not stop the run: every data record is sent once.
    void refusedRecordDoesNotStopProgramming()
    {
        // Records 5 and 6 are refused.
        QCOMPARE(rig->command({"boot enter", "boot refuse 5 6"}), QString());
        rig->answer({FORCE + "|OK", CHOOSE + "|6.025", WARNING + "|OK"});
        rig->updater->updateFirmware();
        QCOMPARE(rig->texts().last(), fwtest::writeErrorText());
        // Every data record is sent exactly once: refused ones are not retried and the run goes on
        // past them.
        QCOMPARE(rig->sim.bootloader().programFrames(), dataRecords(6025));
        // Only the two refused records are missing from the flash.
        const fwgen::Image image = fwgen::syntheticImage(6025);
        const QByteArray flash = rig->flash(image.base, int(image.bytes.size()));
        int differing = 0;
        for (int i = 0; i < flash.size(); ++i)
            differing += flash.at(i) != image.bytes.at(i) ? 1 : 0;
        // Some bytes differ, and no more than 64, so the two refused records are all that is
        // missing.
        QVERIFY(differing > 0 && differing <= 64);
    }

    void portCannotBeOpened()
    {
        // A path in the temporary directory where no port exists, so the open fails.
        rig->link->setCurrentPortName(rig->dir.filePath(QStringLiteral("no-such-port")));
        rig->updater->updateFirmware();
        QCOMPARE(rig->texts(), QStringList{fwtest::noPortText()});
        // The log is empty, so no request was made before the port failed to open.
        QVERIFY(rig->sim.log().empty());
    }

    // Boot entry carries the value handed over by the owner.
    void bootEntryValueHandedOver()
    {
        // The simulator accepts boot entry only with 0x1234 and the updater is handed the same
        // value, so one accepted boot-entry write shows the value reached the frame.
        QCOMPARE(rig->command({"boot entryvalue 0x1234"}), QString());
        rig->updater->setBootEntryValue(0x1234);
        rig->answer({CHOOSE + "|6.025", WARNING + "|OK"});
        rig->updater->updateFirmware();
        QCOMPARE(rig->texts().last(), fwtest::successText("6.025"));
        QCOMPARE(rig->bootEntryWrites(), 1);
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
