// What the device model knows of the controller connected now ends with the
// connection, and the records of the controllers met tell which one a
// controller read is.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "constants.h"
#include "controllerconnection.h"
#include "controllerrecords.h"
#include "kestrovaine.h"
#include "motorstate.h"
#include "parameter.h"

namespace {

// A register kept in flash of the standard dictionary (maximum speed).
constexpr int FLASH_ADDR = 229;

// One read reply of one word, as the link stores it.
void readReply(Kestrovaine& model, int address, int word)
{
    model.beginReplyStore();
    model.storeReadWord(address, word);
    model.endReplyStore();
}

// A read-all of a controller: its identity and one register kept in flash,
// then the end of the read that tells which controller it is.
void readAll(Kestrovaine& model, int serial, int flashWord)
{
    model.readAllStarting();
    readReply(model, SOFTWARE_REVISION_LEVEL_ADDR, 5921);
    readReply(model, SERIAL_NUM_ADDR, serial);
    readReply(model, FLASH_ADDR, flashWord);
    model.setValid(true);
    model.identifyController();
}

ControllerIdentity identity(int revision, int serial)
{
    ControllerIdentity id;
    id.model = QStringLiteral("Mirovander V4 Z9");
    id.modelId = 1;
    id.revision = revision;
    id.hardwareIdAddress = HARDWARE_VERS_ADDR;
    id.hardwareId = 256;
    id.serialNumberAddress = SERIAL_NUM_ADDR;
    id.serialNumber = serial;
    return id;
}

} // namespace

class TestControllerConnection : public QObject
{
    Q_OBJECT

private slots:
    void lossEndsTheConnection_data();
    void lossEndsTheConnection();
    void anotherControllerIdentifiedEndsTheConnection_data();
    void anotherControllerIdentifiedEndsTheConnection();
    void failedReadsReplaceNoEdit_data();
    void failedReadsReplaceNoEdit();
    void recordMatching_data();
    void recordMatching();
    void discoveryResultsOutliveTheConnection_data();
    void discoveryResultsOutliveTheConnection();
    void restoreOffersTheFirstValuesOfTheControllerIdentified_data();
    void restoreOffersTheFirstValuesOfTheControllerIdentified();
};

// Whatever was known of the controller connected, it is lost: the
// connection that follows is not connected, not identified, has reported
// nothing, owes the user no read and was rejected by no check. What the lost
// controller last exchanged stays, to judge what answers next.
void TestControllerConnection::lossEndsTheConnection_data()
{
    // Before the loss: "connect", "identify" (a read-all names it), "reject"
    // (the firmware or model check fails after a read), "ask" (the user asks
    // to read FLASH_ADDR), "askAll" (the user asks to read everything),
    // "lose".
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("awaits");
    QTest::newRow("connected, never identified") << QStringList{ "connect", "ask" } << false;
    QTest::newRow("identified") << QStringList{ "connect", "identify", "ask" } << true;
    QTest::newRow("identified, every register asked") << QStringList{ "connect", "identify", "askAll" } << true;
    QTest::newRow("rejected by the check") << QStringList{ "connect", "reject", "ask" } << false;
    QTest::newRow("lost, found again, lost again")
        << QStringList{ "connect", "identify", "lose", "connect", "ask" } << true;
}

void TestControllerConnection::lossEndsTheConnection()
{
    QFETCH(QStringList, before);
    QFETCH(bool, awaits);
    Kestrovaine model;
    for (const QString& step : before) {
        if (step == QLatin1String("connect")) {
            model.controllerConnected();
        } else if (step == QLatin1String("identify")) {
            readAll(model, 1111, 100);
        } else if (step == QLatin1String("reject")) {
            model.readAllStarting();
            readReply(model, SERIAL_NUM_ADDR, 1111);
            model.setValid(false);
        } else if (step == QLatin1String("ask")) {
            model.controllerValuesAsked(FLASH_ADDR);
        } else if (step == QLatin1String("askAll")) {
            model.controllerValuesAsked();
        } else if (step == QLatin1String("lose")) {
            model.controllerLost();
        }
    }
    const QMap<int, int> wordsBefore = model.connection().words.working;
    QSignalSpy dropped(&model, &Kestrovaine::usersReadsDropped);
    QSignalSpy usersRead(&model, &Kestrovaine::usersReadStored);

    model.controllerLost();

    QCOMPARE(dropped.count(), 1);
    const ControllerConnection& now = model.connection();
    QVERIFY(!now.connected);
    QVERIFY(!model.isIdentified());
    QVERIFY(!now.rejected);
    QVERIFY(now.reportedSinceLoss.isEmpty());
    QVERIFY(now.usersReads.isEmpty());
    QVERIFY(!now.usersReadAll);
    QVERIFY(now.readReplacesEdit.isEmpty());
    QCOMPARE(model.awaitsIdentification(), awaits);
    QCOMPARE(now.words.working, wordsBefore);
    // The read the user asked of the controller lost brings nothing of the
    // one that answers next.
    readReply(model, FLASH_ADDR, 120);
    QCOMPARE(usersRead.count(), 0);
    QCOMPARE(model.connection().reportedSinceLoss, QSet<int>{ FLASH_ADDR });
}

// A read-all that identifies another controller than the one identified
// before (another serial number, or the same one with other firmware) ends
// the connection: the read the user asked of a register of the controller
// shown before brings nothing of the new one (its reply neither counts as
// the user's read nor replaces an edit of the new controller), and its motor
// counts as just connected, judged by this read-all's words alone. What the
// read-all exchanged stays. The same controller read again keeps its
// connection: the user's read still shows its word.
void TestControllerConnection::anotherControllerIdentifiedEndsTheConnection_data()
{
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("ends");
    QTest::newRow("another serial number") << 2222 << 5921 << true;
    QTest::newRow("same controller, other firmware") << 1111 << 5931 << true;
    QTest::newRow("same controller read again") << 1111 << 5921 << false;
}

void TestControllerConnection::anotherControllerIdentifiedEndsTheConnection()
{
    QFETCH(int, serial);
    QFETCH(int, revision);
    QFETCH(bool, ends);
    Kestrovaine model;
    // A read-all of a controller: its identity, FLASH_ADDR when flashWord
    // is not negative, and its motor (263, then 481) as the link follows it.
    const auto readAllOf = [&model](int serialRead, int revisionRead, int flashWord, int speed) {
        model.readAllStarting();
        readReply(model, SOFTWARE_REVISION_LEVEL_ADDR, revisionRead);
        // The serial number where either generation keeps it.
        readReply(model, SERIAL_NUM_ADDR, serialRead);
        readReply(model, SERIAL_NUM_V6_ADDR, serialRead);
        if (flashWord >= 0)
            readReply(model, FLASH_ADDR, flashWord);
        for (const auto& [address, word] : { std::pair{ MOTOR_RPM_ADDR, speed }, std::pair{ MOTOR_DISCOVER_ADDR, 0 } }) {
            readReply(model, address, word);
            model.motorState().followRead(address, word);
        }
        model.setValid(true);
        model.identifyController();
        // What follows is the user's once the corrections queued by the
        // replies have run.
        QCoreApplication::sendPostedEvents();
    };
    model.controllerConnected();
    readAllOf(1111, 5921, 100, 0);
    QVERIFY(!model.motorState().mayRun());
    // The user edits FLASH_ADDR and asks to read it; the reply has not come
    // when a read-all (which does not read it) identifies a controller with
    // its motor turning.
    Parameter* edited = model.getParameter(FLASH_ADDR);
    edited->setRegisterValue(160);
    model.controllerValuesAsked(FLASH_ADDR);
    QVERIFY(model.connection().readReplacesEdit.contains(FLASH_ADDR));
    readAllOf(serial, revision, -1, 50);

    const ControllerConnection& now = model.connection();
    QVERIFY(model.isIdentified());
    QVERIFY(now.connected);
    QCOMPARE(now.words.working.value(SOFTWARE_REVISION_LEVEL_ADDR), revision);
    QCOMPARE(now.words.working.value(MOTOR_RPM_ADDR), 50);
    QCOMPARE(now.usersReads.isEmpty(), ends);
    QCOMPARE(now.readReplacesEdit.isEmpty(), ends);
    // A motor seen standing stays so when a rider turns it; another
    // controller's was never seen standing.
    QCOMPARE(model.motorState().mayRun(), ends);

    // The user edits FLASH_ADDR of the controller identified now; the reply
    // of the read asked before arrives.
    edited->setRegisterValue(180);
    QSignalSpy usersRead(&model, &Kestrovaine::usersReadStored);
    readReply(model, FLASH_ADDR, 120);
    QCOMPARE(usersRead.count(), ends ? 0 : 1);
    QCOMPARE(edited->getRegisterValue(), ends ? 180 : 120);
}

void TestControllerConnection::failedReadsReplaceNoEdit_data()
{
    QTest::addColumn<bool>("everyRegister");   // the user asked for every register, else for FLASH_ADDR
    QTest::addColumn<bool>("died");      // a failure ended the reads before their reply
    QTest::newRow("one register, answered") << false << false;
    QTest::newRow("one register, died") << false << true;
    QTest::newRow("every register, died") << true << true;
}

void TestControllerConnection::failedReadsReplaceNoEdit()
{
    QFETCH(bool, everyRegister);
    QFETCH(bool, died);
    Kestrovaine model;
    model.controllerConnected();
    readAll(model, 1111, 100);
    QCoreApplication::sendPostedEvents();
    Parameter* edited = model.getParameter(FLASH_ADDR);
    edited->setRegisterValue(160);
    QVERIFY(model.getUnsavedValues().contains(FLASH_ADDR));
    if (everyRegister)
        model.controllerValuesAsked();
    else
        model.controllerValuesAsked(FLASH_ADDR);
    QSignalSpy dropped(&model, &Kestrovaine::usersReadsDropped);
    if (died) {
        model.queuedReadsDied();
        if (everyRegister)
            model.readAllFailed();
    }
    QCOMPARE(dropped.count(), died ? 1 : 0);
    // A read of the register comes later (the program's, when the user's
    // died): only the user's own read replaces the edit.
    QSignalSpy usersRead(&model, &Kestrovaine::usersReadStored);
    readReply(model, FLASH_ADDR, 100);
    QCOMPARE(usersRead.count(), died ? 0 : 1);
    QCOMPARE(edited->getRegisterValue(), died ? 160 : 100);
    QCOMPARE(model.getUnsavedValues().contains(FLASH_ADDR), died);
}

// The record a controller read fits: one of the same hardware and firmware
// whose words kept in flash agree with what it reported, with or without a
// loss between (a twin of the one identified last, read again with no loss,
// is not it). A register a discovery may have changed is not compared, nor,
// for the one identified last read again with no loss, the results its own
// discovery may have measured again unseen. Else the same hardware with
// other firmware; else none.
void TestControllerConnection::recordMatching_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("serial");
    // The register kept in flash the words are compared in, and the word.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("flashWord");
    QTest::addColumn<bool>("discoveryChanged");
    QTest::addColumn<bool>("stillIdentified");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("fit");
    const int found = int(ControllerRecords::Fit::Found);
    const int differ = int(ControllerRecords::Fit::SettingsDiffer);
    const int firmware = int(ControllerRecords::Fit::FirmwareChanged);
    // Record 0: serial 1111, revision 5921, flash 100; record 1 (current):
    // serial 2222, revision 5921, flash 200.
    const int speed = FLASH_ADDR;
    const int ls = LS_ADDRESS;
    QTest::newRow("another serial number") << 5921 << 3333 << speed << 100 << false << false << -1 << found;
    QTest::newRow("first one, flash agrees") << 5921 << 1111 << speed << 100 << false << false << 0 << found;
    QTest::newRow("current one, flash agrees") << 5921 << 2222 << speed << 200 << false << false << 1 << found;
    QTest::newRow("current one, flash differs") << 5921 << 2222 << speed << 300 << false << false << -1 << differ;
    QTest::newRow("current one, flash differs, read again without a loss (a twin)")
        << 5921 << 2222 << speed << 300 << false << true << -1 << differ;
    QTest::newRow("current one, a discovery result differs, read again without a loss")
        << 5921 << 2222 << ls << 300 << false << true << 1 << found;
    QTest::newRow("current one, a discovery result differs after a loss")
        << 5921 << 2222 << ls << 300 << false << false << -1 << differ;
    QTest::newRow("first one, flash differs where a discovery may have changed it")
        << 5921 << 1111 << speed << 300 << true << false << 0 << found;
    QTest::newRow("first one, other firmware") << 6023 << 1111 << speed << 100 << false << false << 0 << firmware;
}

void TestControllerConnection::recordMatching()
{
    QFETCH(int, revision);
    QFETCH(int, serial);
    QFETCH(int, address);
    QFETCH(int, flashWord);
    QFETCH(bool, discoveryChanged);
    QFETCH(bool, stillIdentified);
    QFETCH(int, index);
    QFETCH(int, fit);
    ControllerRecords records;
    const QList<std::pair<int, int> > met{ { 1111, 100 }, { 2222, 200 } };
    for (const auto& [metSerial, metFlash] : met) {
        ControllerRecord& record = records.at(records.add());
        record.identity = identity(5921, metSerial);
        record.agreeingWords.insert(address, { metFlash });
        if (discoveryChanged)
            record.discoveryChanged.insert(address);
    }
    records.setCurrent(1);
    ControllerConnection connection;
    connection.wordExchanged(SERIAL_NUM_ADDR, serial, true);
    connection.wordExchanged(address, flashWord, true);

    const ControllerRecords::Match match = records.matching(identity(revision, serial), connection, stillIdentified);
    QCOMPARE(match.index, index);
    QCOMPARE(int(match.fit), fit);
}

// The registers a discovery may have changed stay set aside through a loss
// and a change of port (what answers next is compared with the record of
// the controller lost), until the controller reports them after the
// discovery ended.
void TestControllerConnection::discoveryResultsOutliveTheConnection_data()
{
    // Steps: "cmd N" (481 exchanged N), "read A" (A reported), "lose",
    // "port".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("lsMayChange");
    QTest::newRow("commanded, lost") << QStringList{ "cmd 9", "lose" } << true;
    QTest::newRow("commanded, another port") << QStringList{ "cmd 9", "port" } << true;
    QTest::newRow("ended, lost, Ls read") << QStringList{ "cmd 9", "cmd 0", "lose", "read 74" } << false;
    QTest::newRow("running, lost, Ls read") << QStringList{ "cmd 9", "lose", "read 74" } << true;
    QTest::newRow("never commanded") << QStringList{ "lose", "port" } << false;
}

void TestControllerConnection::discoveryResultsOutliveTheConnection()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, lsMayChange);
    MotorState motor;
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("cmd"))
            motor.followDiscoveryResults(MOTOR_DISCOVER_ADDR, words.at(1).toInt());
        else if (words.first() == QLatin1String("read"))
            motor.followDiscoveryResults(words.at(1).toInt(), 100);
        else if (words.first() == QLatin1String("lose"))
            motor.controllerLost();
        else
            motor.controllerChanged();
    }
    QCOMPARE(motor.discoveryMayHaveChanged().contains(LS_ADDRESS), lsMayChange);
    QCOMPARE(motor.discoveryMayHaveChanged().contains(RS_ADDRESS), steps.contains(QLatin1String("cmd 9")));
}

// Restore offers the values first read of the controller identified: a
// controller identified again, with no loss between, after a loss or after
// another one, keeps its first values whatever it runs now; another
// controller, or the same one with other firmware, has its own. A failed
// check right after an identification takes back what it did to the
// records. The window's part is played as it plays it: it offers Restore at
// a read-all's end (before the identification) and withdraws the offer when
// its connection ends.
void TestControllerConnection::restoreOffersTheFirstValuesOfTheControllerIdentified_data()
{
    // Steps: "read S R W" (a read-all of the controller with serial number
    // S and firmware revision R reporting W for FLASH_ADDR), "send W" (a
    // write of W to FLASH_ADDR, answered, not committed), "reject" (the
    // check fails right after the read-all), "lose" (the window's
    // connection ends).
    QTest::addColumn<QStringList>("steps");
    // FLASH_ADDR's value Restore offers, -1 for none.
    QTest::addColumn<int>("offered");
    QTest::newRow("first controller") << QStringList{ "read 1111 5921 100" } << 100;
    QTest::newRow("read again, running another word")
        << QStringList{ "read 1111 5921 100", "send 150", "read 1111 5921 150" } << 100;
    QTest::newRow("lost, found again running another word")
        << QStringList{ "read 1111 5921 100", "send 150", "lose", "read 1111 5921 150" } << 100;
    QTest::newRow("another controller, then back")
        << QStringList{ "read 1111 5921 100", "send 150", "lose", "read 2222 5921 200", "lose",
                        "read 1111 5921 150" }
        << 100;
    QTest::newRow("another controller") << QStringList{ "read 1111 5921 100", "lose", "read 2222 5921 200" } << 200;
    QTest::newRow("another controller's identification taken back")
        << QStringList{ "read 1111 5921 100", "lose", "read 2222 5921 200", "reject" } << 100;
    QTest::newRow("same controller, other firmware")
        << QStringList{ "read 1111 5921 100", "send 150", "lose", "read 1111 5931 150" } << 150;
    QTest::newRow("same controller, other firmware, taken back")
        << QStringList{ "read 1111 5921 100", "send 150", "lose", "read 1111 5931 150", "reject" } << 100;
    QTest::newRow("connection ended") << QStringList{ "read 1111 5921 100", "lose" } << -1;
}

void TestControllerConnection::restoreOffersTheFirstValuesOfTheControllerIdentified()
{
    QFETCH(QStringList, steps);
    QFETCH(int, offered);
    Kestrovaine model;
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("read")) {
            model.controllerConnected();
            model.readAllStarting();
            readReply(model, SOFTWARE_REVISION_LEVEL_ADDR, words.at(2).toInt());
            readReply(model, SERIAL_NUM_ADDR, words.at(1).toInt());
            readReply(model, FLASH_ADDR, words.at(3).toInt());
            model.setValid(true);
            if (!model.areFirstReadValuesSaved())
                model.saveFirstReadValues();
            model.identifyController();
        } else if (words.first() == QLatin1String("send")) {
            model.storeWrittenWord(FLASH_ADDR, words.at(1).toInt());
        } else if (words.first() == QLatin1String("reject")) {
            model.setValid(false);
        } else if (words.first() == QLatin1String("lose")) {
            model.clearFirstReadValues();
            model.controllerLost();
        }
    }
    int value = -1;
    QCOMPARE(model.getFirstReadValue(FLASH_ADDR, value), offered >= 0);
    QCOMPARE(value, offered);
    QCOMPARE(model.areFirstReadValuesSaved(), offered >= 0);
}

QTEST_GUILESS_MAIN(TestControllerConnection)
#include "tst_controllerconnection.moc"
