// The link engine against the simulated controller, through the real pty
// path and QSerialPort, with a short reply timeout.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "commtimer.h"
#include "dependentrows.h"
#include "formulaparser.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "parameter.h"
#include "modbusframe.h"
#include "parameterfile.h"

namespace {

// Reply timeout of every test, in ms: short so that silent replies cost
// little, long enough for the simulator to answer a 125-register read.
int testTimeout()
{
    const int fromEnv = qEnvironmentVariableIntValue("KV_LINK_TEST_TIMEOUT_MS");
    return fromEnv > 0 ? fromEnv : 20;
}

QString hexOf(const std::vector<uint8_t>& bytes)
{
    return QString::fromStdString(ksim::toHex(bytes));
}

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

// Expected write frame, built here byte by byte (the CRC routine is checked
// separately against known frames).
QString writeFrame(int address, const QList<int>& values)
{
    QByteArray f;
    f.append(char(0x01));
    f.append(char(0x10));
    f.append(char((address >> 8) & 0xFF));
    f.append(char(address & 0xFF));
    f.append(char((values.size() >> 8) & 0xFF));
    f.append(char(values.size() & 0xFF));
    f.append(char((2 * values.size()) & 0xFF));
    for (int v : values) {
        f.append(char((v >> 8) & 0xFF));
        f.append(char(v & 0xFF));
    }
    return hexOf(KestrovaineCom::fillInCRC(f));
}

QString readFrame(int address, int count)
{
    QByteArray f;
    f.append(char(0x01));
    f.append(char(0x03));
    f.append(char((address >> 8) & 0xFF));
    f.append(char(address & 0xFF));
    f.append(char((count >> 8) & 0xFF));
    f.append(char(count & 0xFF));
    return hexOf(KestrovaineCom::fillInCRC(f));
}

// The whole text of the error box, written out here piece by piece so that a
// changed word or blank anywhere in it shows.
QString errorBoxText(int code, const QString& portText)
{
    QString text = QStringLiteral("Communication fail. Could not write parameter(s) requested.\nError code: ")
                   + QString::number(code) + QStringLiteral(" ") + portText
                   + QStringLiteral("\n\nThis is likely a disconnection between the controller and your computer.\n"
                                    "Ensure your controller is: \n"
                                    "  - Not running while you're trying to save parameters or autotune\n"
                                    "  - Connected correctly to the power source\n"
                                    "  - Connected correctly to the serial cord\n"
                                    "  - Connected correctly to the computer\n"
                                    "\nand please try again.");
    if (code == 0) {
        text += QStringLiteral(
            "\n\nIf this error continues to reappear and the connection has been checked, please go to "
            "File->Preferences->Communication Speed, double the 'Communication Timeout' time, and try again."
            "\n\nIf that does not resolve the issue, it is likely that the CRC check is failing (data coming "
            "from the controller is corrupted), likely due to using a noisy power supply or electromagnetic "
            "interference.Try using a battery instead of a power supply, reducing cable length, checking "
            "connections, and straightening any loops of cable");
    }
    return text;
}

// The text of the error box for a port that went away while in use.
QString lostPortBoxText(const QString& what, const QString& port, int code, const QString& portText)
{
    return QStringLiteral("Communication fail. Could not ") + what
           + QStringLiteral(" parameter(s) requested.\nThe serial port ") + port
           + QStringLiteral(" was lost: the USB serial cable may have been unplugged, or the system closed the "
                            "port.\n(System error ")
           + QString::number(code) + QStringLiteral(": ") + portText
           + QStringLiteral(")\n\nReconnect the cable and check the Serial Port selection, then try again.");
}

const QString COMMIT_WRITE = QStringLiteral("01 10 01 FF 00 01 02 7F FF C2 EF");
const QString COMMIT_READ = QStringLiteral("01 03 01 FF 00 01 B5 C6");
// The read of the identity registers (revision 256, hardware id 237, serial
// number 238) of the simulator's default controller: a connection check ends
// with it, and a chain of the user's writes begins with it.
const QString IDENTITY_READ = QStringLiteral("01 03 00 ED 00 14 D5 F0");
const QString TORQUE_READ = QStringLiteral("01 03 01 DD 00 01 15 CC");

// Records the link's signals in the order they come.
class Recorder : public QObject
{
public:
    explicit Recorder(KestrovaineCom* com)
    {
        connect(com, &KestrovaineCom::comSuccess, this, [this] { events << "comSuccess"; });
        connect(com, &KestrovaineCom::comError, this, [this] { events << "comError"; });
        connect(com, &KestrovaineCom::flashSaveComplete, this, [this] { events << "flashSaveComplete"; });
        connect(com, &KestrovaineCom::motorRunning, this, [this] { events << "motorRunning"; });
        connect(com, &KestrovaineCom::readAllComplete, this, [this] { events << "readAllComplete"; });
        connect(com, &KestrovaineCom::controllerConnected, this, [this] { events << "controllerConnected"; });
        connect(com, &KestrovaineCom::controllerDisconnected, this,
                [this] { events << "controllerDisconnected"; });
        connect(com, &KestrovaineCom::timeoutOccured, this, [this] { events << "timeoutOccured"; });
        connect(com, &KestrovaineCom::enableSaveButtons, this,
                [this](bool on) { events << (on ? "enableSaveButtons(true)" : "enableSaveButtons(false)"); });
        connect(com, &KestrovaineCom::errorMessage, this, [this](const QString& title, const QString& text) {
            events << QStringLiteral("errorMessage(%1)").arg(title);
            lastErrorText = text;
        });
        connect(com, &KestrovaineCom::comConnectError, this, [this](int code, const QString& text) {
            events << QStringLiteral("comConnectError(%1)").arg(code);
            lastConnectErrorText = text;
        });
        connect(com, &KestrovaineCom::writeRefused, this, [this](KestrovaineCom::Status why, bool usersRequest) {
            events << QStringLiteral("writeRefused(%1)")
                          .arg(QString::fromLatin1(QMetaEnum::fromType<KestrovaineCom::Status>().valueToKey(why)));
            lastRefusalByUser = usersRequest;
        });
    }

    // The recorded events without the resend notices.
    QStringList outcome() const
    {
        QStringList out = events;
        out.removeAll(QStringLiteral("timeoutOccured"));
        return out;
    }

    bool waitFor(const QString& event, int timeoutMs = 3000, int times = 1)
    {
        QElapsedTimer t;
        t.start();
        while (events.count(event) < times) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    QStringList events;
    QString lastErrorText;
    QString lastConnectErrorText;
    bool lastRefusalByUser = false;
};

// When the user's edit of a register is made: not at all, after the reply
// of the read before it was handled, or as the link ends that reply.
enum class Edit { None, AfterTheReply, AsTheReplyEnds };

} // namespace

Q_DECLARE_METATYPE(Edit)

// The frames the simulator saw, with the resends (a frame sent again right
// after itself) folded, and every resend accounted for by timeoutOccured().
// A loaded machine may make the link ask again now and then; the frames must
// stay the same.
#define QCOMPARE_FRAMES(expected)                                                              \
    do {                                                                                       \
        QCOMPARE(sentFrames(), expected);                                                      \
        QCOMPARE(int(requests().size() - sentFrames().size()), rec->events.count("timeoutOccured")); \
    } while (0)

class TestKestrovaineCom : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<ksim::Simulator> sim;
    QString port;
    Kestrovaine* device = nullptr;
    KestrovaineCom* com = nullptr;
    Recorder* rec = nullptr;

    QStringList requests() const
    {
        QStringList out;
        for (const ksim::LogEntry& e : sim->log())
            out << hexOf(e.request);
        return out;
    }

    // The frames another simulator saw, resends folded.
    static QStringList sentFramesOf(const ksim::Simulator& other)
    {
        QStringList out;
        for (const ksim::LogEntry& e : other.log()) {
            const QString frame = hexOf(e.request);
            if (out.isEmpty() || out.last() != frame)
                out << frame;
        }
        return out;
    }

    QStringList sentFrames() const
    {
        QStringList out;
        for (const QString& r : requests()) {
            if (out.isEmpty() || out.last() != r)
                out << r;
        }
        return out;
    }

    // Waits until the link is idle and no reply timer runs any more, then a
    // little longer so that nothing else goes out.
    bool settle(int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (com->getMode() != KestrovaineCom::ModeIdle) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(2);
        }
        QTest::qWait(qMax(3 * testTimeout(), 2 * com->getTimeoutTime()));
        return com->getMode() == KestrovaineCom::ModeIdle;
    }

    // Gives the register a value that the change tracking records as unsaved.
    bool makeUnsaved(int address)
    {
        Parameter* p = device->getParameter(address);
        const int candidates[] = {4096, 20000, 1, 100, 1000, 30000};
        for (int raw : candidates) {
            p->setRegisterValue(p->getRegisterValue() + raw);
            if (device->getUnsavedValues().contains(address))
                return true;
        }
        return false;
    }

    // Values of the registers that other registers' scales and limits refer
    // to, so that every register of the range 68 to 197 has a usable scale
    // and limits that leave it room to change.
    void setFormulaInputs()
    {
        for (const auto& in : FORMULA_INPUTS)
            device->getParameter(in.first)->setRegisterValue(in.second);
    }

    // The registers' present words, stored in this order as the link stores
    // a read reply: the controller's working memory holds what they show.
    void readAsShown(const QList<int>& addresses)
    {
        device->beginReplyStore();
        for (int address : addresses)
            device->storeReadWord(address, device->getParameter(address)->getRegisterValue());
        device->endReplyStore();
    }

    void loadProfile(const QString& name)
    {
        sim->setRegs(0, std::vector<uint16_t>(2048, 0));
        const QString path = QStringLiteral(KV_LINK_SOURCE_DIR "/tools/ksim/profiles/") + name;
        std::string error;
        QVERIFY2(sim->loadProfile(path.toStdString(), &error), error.c_str());
    }

    // The link writes only to a controller a read-all has identified, as
    // the window reads it before anything is written: the simulator's
    // default set-up (with the registers given set over it), its motor at
    // rest (481 and 263 at 0), is read once, and one reply more settles the
    // identification (a later setValid(false) no longer takes it back). What
    // that sent and signalled is forgotten.
    bool identify(const QMap<int, int>& over = {})
    {
        loadProfile(QStringLiteral("default.txt"));
        sim->setReg(481, 0);
        sim->setReg(263, 0);
        for (auto it = over.cbegin(); it != over.cend(); ++it)
            sim->setReg(it.key(), uint16_t(it.value()));
        com->readAll();
        if (!rec->waitFor("readAllComplete", 10000) || !device->isIdentified())
            return false;
        com->oneRead(258, 1);
        if (!rec->waitFor("comSuccess", 3000, 2) || !settle())
            return false;
        sim->clearLog();
        rec->events.clear();
        return !device->motorState().mayRun();
    }

    // The port's device goes away, as when the cable is pulled: the next
    // open finds nothing under the port's name.
    void loseThePort()
    {
        ksim::Faults f;
        f.gone = true;
        sim->setFaults(f);
    }

    // Opens access level 3 as the window's box does: the code in 509,
    // written and answered. Save sends level-3 registers only then.
    bool openLevel3()
    {
        device->getParameter(509)->setRegisterValue(19286);
        com->oneWrite(509);
        const bool answered = rec->waitFor("comSuccess") && settle();
        sim->clearLog();
        rec->events.clear();
        return answered;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        sim = std::make_unique<ksim::Simulator>();
        std::string error;
        QVERIFY2(sim->start((dir.path() + "/ttyKV0").toStdString(), &error), error.c_str());
        port = QString::fromStdString(sim->portPath());
        QVERIFY(port.startsWith('/'));
    }

    void init()
    {
        sim->clearFaults();
        sim->setCommitMode(ksim::CommitMode::Normal);
        sim->clearLog();
        device = new Kestrovaine();
        QVERIFY(device->getParameter(0) != nullptr);
        com = new KestrovaineCom(device);
        com->setCurrentPortName(port);
        com->setDefaultTimeout(testTimeout());
        rec = new Recorder(com);
    }

    void cleanup()
    {
        delete rec;
        delete com;
        delete device;
        rec = nullptr;
        com = nullptr;
        device = nullptr;
        sim->clearFaults();
        sim->setAccessCode(-1);
        // Let a reply still on its way die with the closed port.
        QTest::qWait(10);
    }

    void cleanupTestCase()
    {
        sim->stop();
    }

    // --- Without the port ----------------------------------------------

    void crc_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("crc");
        QTest::newRow("read 2 from 258") << QByteArray::fromHex("010301020002") << QByteArray::fromHex("6437");
        QTest::newRow("read 125 from 0") << QByteArray::fromHex("01030000007d") << QByteArray::fromHex("85eb");
        QTest::newRow("write 32767 to 511") << QByteArray::fromHex("011001ff0001027fff")
                                            << QByteArray::fromHex("c2ef");
        QTest::newRow("check value 123456789") << QByteArray("123456789") << QByteArray::fromHex("374b");
        QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("ffff");
    }

    void crc()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, crc);
        QCOMPARE(KestrovaineCom::calculateCRC(bytes), crc);
        QVERIFY(KestrovaineCom::hasValidCRC(bytes + crc));
        QByteArray corrupted = bytes + crc;
        corrupted[corrupted.size() - 1] = char(corrupted.at(corrupted.size() - 1) ^ 0x01);
        QVERIFY(!KestrovaineCom::hasValidCRC(corrupted));
    }

    void niceHex()
    {
        QCOMPARE(KestrovaineCom::niceHex(QStringLiteral("0103020aff")), QStringLiteral("01 03 02 0a ff"));
        QCOMPARE(KestrovaineCom::niceHex(QString()), QString());
    }

    void commTimer_data()
    {
        // Steps: "cN" sets the current timeout to N, "bN" sets the base (and
        // current) to N, "r" returns the current timeout to the base.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("maximum");
        QTest::newRow("defaults") << "" << 100 << 100 << 800;
        QTest::newRow("current only") << "c300" << 300 << 100 << 800;
        QTest::newRow("current only, then reset") << "c300 r" << 100 << 100 << 800;
        QTest::newRow("new base") << "b300" << 300 << 300 << 2400;
        QTest::newRow("new base, current, reset") << "b300 c50 r" << 300 << 300 << 2400;
        QTest::newRow("zero ignored") << "c0" << 100 << 100 << 800;
        QTest::newRow("negative base ignored") << "b-5" << 100 << 100 << 800;
        QTest::newRow("above maximum") << "c900" << 900 << 100 << 800;
    }

    void commTimer()
    {
        QFETCH(QString, steps);
        QFETCH(int, current);
        QFETCH(int, base);
        QFETCH(int, maximum);
        CommTimer timer;
        for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
            if (step == "r")
                timer.resetTime();
            else
                timer.setTimeoutTime(step.mid(1).toInt(), step.at(0) == 'b');
        }
        QCOMPARE(timer.getTimeoutTime(), current);
        QCOMPARE(timer.getBaseTime(), base);
        QCOMPARE(timer.getMaxTime(), maximum);
        QCOMPARE(timer.exceedsMaxTime(), current > maximum);
    }

    void commTimerFires()
    {
        CommTimer timer;
        timer.setTimeoutTime(5, true);
        QSignalSpy spy(&timer, &CommTimer::notifyTimeout);
        timer.setLastMsg(QByteArray::fromHex("0103"));
        timer.startTimer();
        QVERIFY(spy.wait(1000));
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);   // single shot
        QCOMPARE(timer.getLastMsg(), QByteArray::fromHex("0103"));
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Success";
        QTest::newRow("1") << 1 << "Invalid serial port";
        QTest::newRow("2") << 2 << "Communication timeout";
        QTest::newRow("3") << 3 << "Failed sending read message";
        QTest::newRow("4") << 4 << "Controller connected";
        QTest::newRow("5") << 5 << "Controller disconnected";
        QTest::newRow("8") << 8 << "Not written: the controller could not be read yet";
        QTest::newRow("9") << 9 << "Not written: the motor may still be running";
        QTest::newRow("10") << 10 << "Not written: another controller answers than the one read";
        QTest::newRow("11") << 11 << "Not written: which controller answers could not be confirmed";
        QTest::newRow("other") << 12 << "Unknown status";
    }

    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(KestrovaineCom::getStatusString(static_cast<KestrovaineCom::Status>(status)), text);
    }

    void initialState()
    {
        QCOMPARE(com->getMode(), 3);   // idle, as callers read it
        QCOMPARE(int(KestrovaineCom::ModeRead), 0);
        QCOMPARE(int(KestrovaineCom::ModeWrite), 1);
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusSendFailed);
        QCOMPARE(com->getTimeoutTime(), testTimeout());
        QCOMPARE(com->getBaud(), 115200);
        QCOMPARE(com->getPortName(), port);
        KestrovaineCom fresh(device);
        QCOMPARE(fresh.getTimeoutTime(), 100);
        QCOMPARE(fresh.getReplyText(), QString());
        QVERIFY(!fresh.isReadAllQueued());
    }

    // --- Frames on the wire -----------------------------------------------------

    void frames_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("read 2 from 258") << "read 258 2" << QStringList{"01 03 01 02 00 02 64 37"};
        QTest::newRow("read 3 from 300") << "read 300 3" << QStringList{"01 03 01 2C 00 03 C5 FE"};
        QTest::newRow("read 125 from 0") << "read 0 125" << QStringList{"01 03 00 00 00 7D 85 EB"};
        QTest::newRow("write 3 from 238, commit")
            << "write238"
            << QStringList{IDENTITY_READ, "01 10 00 EE 00 03 06 12 34 AB CD 00 07 C1 8C", IDENTITY_READ, COMMIT_WRITE,
                           COMMIT_READ};
        QTest::newRow("signed write -200 to 80, commit")
            << "write80"
            << QStringList{IDENTITY_READ, "01 10 00 50 00 01 02 FF 38 EA 22", IDENTITY_READ, COMMIT_WRITE, COMMIT_READ};
        QTest::newRow("fault clear")
            << "clearFaults"
            << QStringList{IDENTITY_READ, "01 10 01 FC 00 01 02 00 01 63 6C", "01 03 01 02 00 2A 64 29"};
        // The commit reads the identity registers again: the values must be
        // saved by the controller they were written to.
        QTest::newRow("commit") << "commit" << QStringList{IDENTITY_READ, COMMIT_WRITE, COMMIT_READ};
        // The check of an identified controller reads its identity registers
        // (revision 256, hardware id 237, serial number 238) after the live block.
        QTest::newRow("connection check") << "check"
                                          << QStringList{"01 03 01 02 00 2A 64 29", IDENTITY_READ};
    }

    void frames()
    {
        QVERIFY(identify());
        QFETCH(QString, operation);
        QFETCH(QStringList, expected);
        const QStringList words = operation.split(' ');
        if (words.at(0) == "read") {
            com->oneRead(words.at(1).toInt(), words.at(2).toInt());
        } else if (operation == "write238") {
            device->getParameter(238)->setRegisterValue(0x1234);
            device->getParameter(239)->setRegisterValue(0xABCD);
            device->getParameter(240)->setRegisterValue(7);
            com->oneWrite(238, 3);
        } else if (operation == "write80") {
            device->getParameter(80)->setRegisterValue(-200);
            com->oneWrite(80);
        } else if (operation == "clearFaults") {
            com->clearFaults();
        } else if (operation == "commit") {
            com->flashSaveAutotune();
        } else if (operation == "check") {
            com->checkConnection();
        }
        QVERIFY(settle());
        QCOMPARE_FRAMES(expected);
        QVERIFY(!rec->events.contains("comError"));
        if (operation == "write238") {
            QCOMPARE(int(sim->reg(239)), 0xABCD);
            QCOMPARE(int(sim->flashReg(240)), 7);
        }
        if (operation == "write80")
            QCOMPARE(int(sim->reg(80)), 0xFF38);
    }

    // --- Decoding -------------------------------------------------------------

    void decoding_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("stored");
        QTest::newRow("signed FF38") << 263 << 0xFF38 << -200;
        QTest::newRow("unsigned FF38") << 238 << 0xFF38 << 65336;
        QTest::newRow("signed 7FFF") << 263 << 0x7FFF << 32767;
        QTest::newRow("signed 8000") << 263 << 0x8000 << -32768;
        QTest::newRow("signed 0001") << 263 << 0x0001 << 1;
        QTest::newRow("unsigned FFFF") << 238 << 0xFFFF << 65535;
        QTest::newRow("unsigned low byte 80") << 238 << 0x0080 << 128;
        QTest::newRow("outside dictionary") << 600 << 0xFF38 << 65336;
    }

    void decoding()
    {
        QFETCH(int, address);
        QFETCH(int, word);
        QFETCH(int, stored);
        sim->setReg(address, uint16_t(word));
        com->oneRead(address, 1);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(device->getParameter(address)->getRegisterValue(), stored);
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusSuccess);
        QVERIFY(com->getReplyText().startsWith("SUCCESS - Reply: 01 03 02 "));
    }

    void readMarksSaved()
    {
        device->setValid(true);
        QVERIFY(makeUnsaved(238));
        // The program's value, no edit of the user's (the read of one keeps
        // it in view).
        device->takeAsProgramsValues({238});
        sim->setReg(238, 4242);
        com->oneRead(238, 1);
        QVERIFY(rec->waitFor("comSuccess"));
        QVERIFY(!device->getUnsavedValues().contains(238));
        QCOMPARE(device->getWorkingMemoryWords().value(238), 4242);
    }

    // A word outside the register's limits is shown held to the limits as an
    // unsaved edit; working memory stays what the controller holds, so Save
    // writes the valid value.
    void outOfLimitRead_data()
    {
        QTest::addColumn<bool>("trackedDuringRead");
        QTest::newRow("changes tracked") << true;
        QTest::newRow("first read-all, tracked afterwards") << false;
    }

    void outOfLimitRead()
    {
        QVERIFY(identify());
        QFETCH(bool, trackedDuringRead);
        device->setValid(trackedDuringRead);
        Parameter* stallTimeout = device->getParameter(63);   // limits 100 to 5000 ms
        QList<bool> markers;
        connect(device, &Kestrovaine::parameterIsOriginal, rec, [&](int address, int bit, bool original) {
            if (address == 63 && bit == -1)
                markers << original;
        });
        sim->setReg(63, 0);
        com->oneRead(63, 1);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(stallTimeout->getValue(), 100.0);
        if (!trackedDuringRead) {
            QVERIFY(!device->getUnsavedValues().contains(63));
            device->setValid(true);
        }
        QVERIFY(device->getUnsavedValues().contains(63));
        QCOMPARE(device->getWorkingMemoryWords().value(63), 0);
        QVERIFY(!markers.isEmpty());
        QCOMPARE(markers.last(), false);
        // Showing the register again changes nothing.
        emit stallTimeout->valueChanged();
        QVERIFY(device->getUnsavedValues().contains(63));

        com->writeAll();
        QVERIFY(rec->waitFor("flashSaveComplete", 5000));
        QCOMPARE(int(sim->reg(63)), 100);
        QVERIFY(!device->getUnsavedValues().contains(63));
        QCOMPARE(device->getWorkingMemoryWords().value(63), 100);
        QCOMPARE(markers.last(), true);
    }

    // A limit that follows another register: a word held back by the limits
    // of the moment is shown as read once that register arrives, in the same
    // reply or a later one.
    void outOfLimitReadFitsOnceItsLimitArrives_data()
    {
        QTest::addColumn<bool>("oneReply");
        QTest::newRow("same reply") << true;
        QTest::newRow("later reply") << false;
    }

    void outOfLimitReadFitsOnceItsLimitArrives()
    {
        QFETCH(bool, oneReply);
        device->setValid(true);
        // Register 173 (freewheeling current, scale 4096 / p[71]) may be up to
        // 5 A only while bit 6 of register 212 is set; the model has it clear.
        device->getParameter(0)->setRegisterValue(96);   // lets 71 reach 64 A
        device->getParameter(71)->setRegisterValue(64);
        device->getParameter(212)->setRegisterValue(0);
        readAsShown({0, 71, 212});
        sim->setReg(173, 192);   // 3 A
        sim->setReg(212, 64);
        if (oneReply) {
            sim->setRegs(174, std::vector<uint16_t>(212 - 174, 0));
            com->oneRead(173, 40);
            QVERIFY(rec->waitFor("comSuccess"));
        } else {
            com->oneRead(173, 1);
            QVERIFY(rec->waitFor("comSuccess"));
            QCOMPARE(device->getParameter(173)->getRegisterValue(), 0);
            QVERIFY(device->getUnsavedValues().contains(173));
            com->oneRead(212, 1);
            QVERIFY(rec->waitFor("comSuccess", 3000, 2));
        }
        QCOMPARE(device->getParameter(212)->getRegisterValue(), 64);
        QCOMPARE(device->getParameter(173)->getRegisterValue(), 192);
        QCOMPARE(device->getParameter(173)->getValue(), 3.0);
        QVERIFY(!device->getUnsavedValues().contains(173));
        QCOMPARE(device->getWorkingMemoryWords().value(173), 192);
    }

    // A word held back by its limits stays the nearest value to the
    // controller's word as a register its scale refers to changes (by the
    // user or by a read), and is that word once it fits; a value the user
    // gave it since stays.
    void outOfLimitReadFollowsItsLimits_data()
    {
        QTest::addColumn<bool>("byRead");
        QTest::addColumn<int>("powerLimit");
        QTest::addColumn<Edit>("editedSince");
        QTest::addColumn<int>("expectedWord");
        // Register 155 (battery current, scale 4096 * p[70] / p[73], at most
        // 0.75 * p[0] - 1 = 96.5 A); the controller holds 3932, beyond it.
        // With 73 at 35979 it is held at 527; at 22413, at 846; at 4000 it
        // fits (80 A).
        QTest::newRow("power limit edited, still beyond") << false << 22413 << Edit::None << 846;
        QTest::newRow("power limit read, still beyond") << true << 22413 << Edit::None << 846;
        QTest::newRow("power limit edited, fits") << false << 4000 << Edit::None << 3932;
        QTest::newRow("power limit read, fits") << true << 4000 << Edit::None << 3932;
        QTest::newRow("the user's value since") << false << 22413 << Edit::AfterTheReply << 273;
        QTest::newRow("the user's value since, made as the reply ends")
            << false << 22413 << Edit::AsTheReplyEnds << 273;
    }

    void outOfLimitReadFollowsItsLimits()
    {
        QFETCH(bool, byRead);
        QFETCH(int, powerLimit);
        QFETCH(Edit, editedSince);
        QFETCH(int, expectedWord);
        QVERIFY(identify());
        device->setValid(true);
        Parameter* current = device->getParameter(155);
        device->getParameter(0)->setRegisterValue(130);
        device->getParameter(70)->setRegisterValue(48);
        device->getParameter(73)->setRegisterValue(35979);
        // The controller's values, none an edit of the user's.
        device->takeAsProgramsValues({0, 70, 73});
        readAsShown({0, 70, 73});
        sim->setReg(155, 3932);
        // The edit made as the link ends the reply (in the same call, as a
        // key handled in the same pass of the event loop): what the reply
        // stored is seen first.
        int storedWord = -1;
        QObject context;
        if (editedSince == Edit::AsTheReplyEnds) {
            connect(com, &KestrovaineCom::comSuccess, &context, [&]() {
                if (std::exchange(storedWord, current->getRegisterValue()) < 0)
                    current->setValue(50.0);
            });
        }
        com->oneRead(155, 1);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(editedSince == Edit::AsTheReplyEnds ? storedWord : current->getRegisterValue(), 527);
        if (editedSince == Edit::AfterTheReply)
            current->setValue(50.0);   // word 273 at 5.4646 words per ampere
        if (byRead) {
            sim->setReg(73, powerLimit);
            com->oneRead(73, 1);
            QVERIFY(rec->waitFor("comSuccess", 3000, 2));
        } else {
            device->getParameter(73)->setRegisterValue(powerLimit);
        }
        QCOMPARE(current->getRegisterValue(), expectedWord);
        QCOMPARE(device->getUnsavedValues().contains(155), expectedWord != 3932);
        QCOMPARE(device->getWorkingMemoryWords().value(155), 3932);
    }

    // --- Registers that another register's value moves -------------------
    //
    // A register whose scale or limits refer to another register moves to its
    // new limit when that register changes. The controller still holds the old
    // value, so the moved register is an unsaved edit that Save writes, even
    // though the display value of the controller's word, held to the new
    // limits, equals the new one.

    // Every writeable register with limits whose scale, limits or offset refer
    // to another register, with each register they refer to: from the
    // dictionary itself, so that a new dependent register needs a row below.
    void dependentRegistersOfTheDictionary()
    {
        QSet<QPair<int, int> > fromDictionary;
        const QMap<int, Parameter*> all = device->getAllParameters();
        for (Parameter* p : all) {
            if (!p->isWriteable() || (p->getMinString().isEmpty() && p->getMaxString().isEmpty()))
                continue;
            for (const QString& text :
                 {p->getScaleFormulaString(), p->getMinString(), p->getMaxString(), p->getOffsetString()}) {
                for (int referred : FormulaParser::referencedAddresses(text)) {
                    if (referred != p->getAddress())
                        fromDictionary.insert(qMakePair(p->getAddress(), referred));
                }
            }
        }
        QSet<QPair<int, int> > inTable;
        for (const DependentRow& row : DEPENDENT_ROWS)
            inTable.insert(qMakePair(row.dependent, row.referred));
        QCOMPARE(inTable, fromDictionary);
    }

    void dependentMovedByAnEdit_data()
    {
        QTest::addColumn<int>("dependent");
        QTest::addColumn<bool>("atMaximum");
        QTest::addColumn<int>("referred");
        QTest::addColumn<double>("newValue");
        for (const DependentRow& row : DEPENDENT_ROWS) {
            QTest::addRow("%d by %d", row.dependent, row.referred)
                << row.dependent << row.atMaximum << row.referred << row.newValue;
        }
    }

    void dependentMovedByAnEdit()
    {
        QVERIFY(identify());
        QFETCH(int, dependent);
        QFETCH(bool, atMaximum);
        QFETCH(int, referred);
        QFETCH(double, newValue);

        // As a read leaves them: the inputs of every formula, and the
        // dependent register at the limit that the edit below tightens.
        setFormulaInputs();
        Parameter* p = device->getParameter(dependent);
        p->setValue(atMaximum ? 1.0e6 : -1.0e6);
        // The controller keeps them in flash: read, and as a confirmed commit
        // tells it.
        const QList<int> asRead{0, 15, 19, 70, 71, 72, 73, 78, 124, 212, dependent};
        for (int address : asRead)
            sim->setRegAndFlash(address, uint16_t(device->getParameter(address)->getRegisterValue()));
        readAsShown(asRead);
        device->commitConfirmed();
        device->setValid(true);
        QVERIFY(!device->getUnsavedValues().contains(dependent));
        const int word = p->getRegisterValue();

        QList<bool> markers;
        connect(device, &Kestrovaine::parameterIsOriginal, rec, [&](int address, int bit, bool original) {
            if (address == dependent && bit == -1)
                markers << original;
        });
        device->getParameter(referred)->setValue(newValue);
        QVERIFY2(p->getRegisterValue() != word, "the new limits must move the register");
        QVERIFY(device->getUnsavedValues().contains(dependent));
        QVERIFY(!markers.isEmpty());
        QCOMPARE(markers.last(), false);

        // Save writes it (the registers referred to are of level 3).
        const int moved = p->getRegisterValue();
        QVERIFY(openLevel3());
        com->writeAll();
        QVERIFY(rec->waitFor("flashSaveComplete", 5000));
        QCOMPARE(int(sim->reg(dependent)), moved);
        QCOMPARE(int(sim->reg(referred)), device->getParameter(referred)->getRegisterValue());
        QVERIFY(!device->getUnsavedValues().contains(dependent));
        QCOMPARE(device->getWorkingMemoryWords().value(dependent), moved);
        QCOMPARE(markers.last(), true);
    }

    // A read never rewrites what it read: a word that a later word of the
    // read pushes outside its limits (173 is stored before 212, whose bit 6
    // allows it a current) shows the limit as an unsaved correction, whether
    // changes were tracked during the read or only from the end of the first
    // read-all; a later read that allows the word again shows it as read.
    void readMovingADependent_data()
    {
        QTest::addColumn<bool>("tracked");
        QTest::addColumn<bool>("oneReply");
        QTest::addColumn<bool>("allowedAgain");
        QTest::newRow("tracked, one reply, saved") << true << true << false;
        QTest::newRow("tracked, later reply, saved") << true << false << false;
        QTest::newRow("first read-all, one reply, saved") << false << true << false;
        QTest::newRow("first read-all, later reply, saved") << false << false << false;
        QTest::newRow("tracked, allowed again") << true << true << true;
        QTest::newRow("first read-all, allowed again") << false << false << true;
    }

    void readMovingADependent()
    {
        // The controller's flash holds the 3 A of 173 and the clear bit.
        QVERIFY(identify({{173, 192}, {212, 0}}));
        QFETCH(bool, tracked);
        QFETCH(bool, oneReply);
        QFETCH(bool, allowedAgain);
        device->setValid(tracked);
        // Register 173 (scale 4096 / p[71]) may be up to 5 A while bit 6 of
        // register 212 is set, as the model has it; the controller has it
        // clear and 3 A in 173.
        device->getParameter(0)->setRegisterValue(96);
        device->getParameter(71)->setRegisterValue(64);
        device->getParameter(212)->setRegisterValue(64);
        // The controller's values, none an edit of the user's.
        device->takeAsProgramsValues({0, 71, 212});
        readAsShown({0, 71, 212});
        Parameter* freewheeling = device->getParameter(173);
        sim->setReg(173, 192);
        sim->setReg(212, 0);
        if (oneReply) {
            sim->setRegs(174, std::vector<uint16_t>(212 - 174, 0));
            com->oneRead(173, 40);
            QVERIFY(rec->waitFor("comSuccess"));
        } else {
            com->oneRead(173, 1);
            QVERIFY(rec->waitFor("comSuccess"));
            QCOMPARE(freewheeling->getRegisterValue(), 192);
            QVERIFY(!device->getUnsavedValues().contains(173));
            com->oneRead(212, 1);
            QVERIFY(rec->waitFor("comSuccess", 3000, 2));
        }
        QCOMPARE(device->getParameter(212)->getRegisterValue(), 0);
        QCOMPARE(freewheeling->getRegisterValue(), 0);
        QCOMPARE(device->getWorkingMemoryWords().value(173), 192);
        if (!tracked) {
            QVERIFY(!device->getUnsavedValues().contains(173));
            device->setValid(true);
        }
        QVERIFY(device->getUnsavedValues().contains(173));

        if (allowedAgain) {
            sim->setReg(212, 64);
            com->oneRead(212, 1);
            QVERIFY(rec->waitFor("comSuccess", 3000, oneReply ? 2 : 3));
            QCOMPARE(freewheeling->getRegisterValue(), 192);
            QVERIFY(!device->getUnsavedValues().contains(173));
            return;
        }
        com->writeAll();
        QVERIFY(rec->waitFor("flashSaveComplete", 5000));
        QCOMPARE(int(sim->reg(173)), 0);
        QVERIFY(!device->getUnsavedValues().contains(173));
    }

    // Register 33's scale refers to 70, stored later in the same reply. A word
    // of 33 that lies between two display steps stays what the controller
    // holds: storing 70 re-announces 33 without requantising it, so the read
    // leaves nothing unsaved.
    void readKeepsWordsBetweenDisplaySteps()
    {
        device->setValid(true);
        setFormulaInputs();
        // At 28 V a step of 0.01 V is more than one raw step of 33.
        device->getParameter(70)->setRegisterValue(28);
        Parameter* p = device->getParameter(33);
        int between = -1;
        for (int raw = 1; raw < 400 && between < 0; ++raw) {
            p->setRegisterValue(raw);
            p->setValue(p->getValue());
            if (p->getRegisterValue() != raw)
                between = raw;
        }
        QVERIFY2(between > 0, "some word of register 33 lies between two display steps");
        p->setRegisterValue(0);
        readAsShown({33});

        sim->setReg(33, between);
        sim->setRegs(34, std::vector<uint16_t>(70 - 34, 0));
        sim->setReg(70, 28);
        com->oneRead(33, 38);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(device->getParameter(70)->getRegisterValue(), 28);
        QCOMPARE(p->getRegisterValue(), between);
        QVERIFY(!device->getUnsavedValues().contains(33));
        QCOMPARE(device->getWorkingMemoryWords().value(33), between);
    }

    // Views that follow registers learn that a read reply is being stored
    // (and must not write back) and when it has been stored.
    void replyStoreBracketsEveryWord()
    {
        QList<bool> duringStore;
        for (int address = 40; address < 43; ++address) {
            connect(device->getParameter(address), &Parameter::valueSet, rec,
                    [&] { duringStore << device->isStoringReply(); });
        }
        int storedSignals = 0;
        connect(device, &Kestrovaine::replyStored, rec, [&] {
            ++storedSignals;
            QVERIFY(!device->isStoringReply());
            QCOMPARE(duringStore.size(), 3);
        });
        QVERIFY(!device->isStoringReply());
        com->oneRead(40, 3);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(duringStore, QList<bool>({true, true, true}));
        QCOMPARE(storedSignals, 1);
        QVERIFY(!device->isStoringReply());
        // An unbalanced end is harmless.
        device->endReplyStore();
        QVERIFY(!device->isStoringReply());
        QCOMPARE(storedSignals, 1);
    }

    void devScreenTexts_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("texts");
        QTest::newRow("lines") << false << 3;
        QTest::newRow("hex") << true << 1;
    }

    void devScreenTexts()
    {
        QFETCH(bool, hex);
        QFETCH(int, texts);
        sim->setRegs(300, {1, 2, 3});
        com->showHexMessage(hex);
        QSignalSpy spy(com, &KestrovaineCom::replyMessageCreated);
        com->oneRead(300, 3);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(spy.count(), texts);
        const QString first = spy.at(0).at(0).toString();
        if (hex) {
            QCOMPARE(first, QStringLiteral("01 03 06 00 01 00 02 00 03 ") + KestrovaineCom::niceHex(
                         QString::fromLatin1(KestrovaineCom::calculateCRC(
                             QByteArray::fromHex("010306000100020003")).toHex())) + "\n");
        } else {
            QVERIFY(first.startsWith("\nRead Res:\n"));
            QVERIFY(first.contains(" - Addr: 300 - "));
            QVERIFY(!spy.at(1).at(0).toString().contains("Read Res:"));
        }
    }

    void accessCodeNeverShown_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::newRow("lines") << false;
        QTest::newRow("hex") << true;
    }

    void accessCodeNeverShown()
    {
        QFETCH(bool, hex);
        sim->setRegs(508, {0x0102, 0xBEEF, 0x0304});
        com->showHexMessage(hex);
        QSignalSpy spy(com, &KestrovaineCom::replyMessageCreated);
        com->oneRead(508, 3);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(device->getParameter(509)->getRegisterValue(), 0xBEEF);   // stored as read
        QString shown;
        for (const QList<QVariant>& args : spy)
            shown += args.at(0).toString();
        shown += com->getReplyText();
        QVERIFY(!shown.contains("be ef", Qt::CaseInsensitive));
        QVERIFY(!shown.contains(QString::number(0xBEEF)));
        if (hex)
            QVERIFY(shown.startsWith("01 03 06 01 02 ** ** 03 04 "));
        QVERIFY(com->getReplyText().startsWith("SUCCESS - Reply: 01 03 06 01 02 ** ** 03 04 "));
    }

    // --- Bad replies ----------------------------------------------------------

    void badReplies_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("sent");   // frames the simulator sees (at least, when it answers)
        QTest::newRow("bad crc") << "badcrc" << false << 4;
        QTest::newRow("short reply") << "truncate" << false << 4;
        QTest::newRow("silent") << "noreply" << false << 4;
        QTest::newRow("long reply") << "extra" << true << 1;
        QTest::newRow("split reply") << "fragments" << true << 1;
        QTest::newRow("one silent request") << "silent1" << true << 2;
        QTest::newRow("three silent requests") << "silent3" << true << 4;
        QTest::newRow("reply too late once") << "delay" << true << 2;
        // Replies with a good CRC that do not answer the request are asked
        // again like garbled ones.
        QTest::newRow("reply from another slave") << "slave" << false << 4;
        QTest::newRow("exception code followed by data") << "exception" << false << 4;
        QTest::newRow("byte count off") << "bytecount" << false << 4;
        QTest::newRow("reply from another slave once") << "slave1" << true << 2;
    }

    void badReplies()
    {
        QFETCH(QString, fault);
        QFETCH(bool, succeeds);
        QFETCH(int, sent);
        ksim::Faults f;
        if (fault == "badcrc")
            f.badCrc = true;
        else if (fault == "truncate")
            f.truncate = true;
        else if (fault == "noreply")
            f.noReply = true;
        else if (fault == "extra")
            f.extraBytes = 7;
        else if (fault == "fragments") {
            f.fragments = 3;
            f.fragmentGapMs = testTimeout() / 5;
        } else if (fault == "silent1")
            f.silentRequests = 1;
        else if (fault == "silent3")
            f.silentRequests = 3;
        else if (fault == "delay")
            f.delayMs = testTimeout() * 3 / 2;   // misses the first window, fits the doubled one
        else if (fault == "slave")
            f.replyFault = ksim::ReplyFault::WrongSlave;
        else if (fault == "exception")
            f.replyFault = ksim::ReplyFault::Exception;
        else if (fault == "bytecount")
            f.replyFault = ksim::ReplyFault::WrongByteCount;
        else if (fault == "slave1") {
            f.replyFault = ksim::ReplyFault::WrongSlave;
            f.replyFaultsLeft = 1;
        }
        sim->setFaults(f);
        sim->setRegs(300, {11, 22, 33});

        com->oneRead(300, 3);
        QVERIFY(settle());
        const QStringList frames = requests();
        // Every frame is the same request; each one after the first is a
        // resend announced by timeoutOccured().
        QCOMPARE(frames, QStringList(frames.size(), readFrame(300, 3)));
        QCOMPARE(rec->events.count("timeoutOccured"), frames.size() - 1);
        if (succeeds) {
            // A loaded machine may need one more try; never more than the bound.
            QVERIFY2(frames.size() >= sent && frames.size() <= 4, qPrintable(QString::number(frames.size())));
            QCOMPARE(rec->outcome(), QStringList{"comSuccess"});
            QCOMPARE(device->getParameter(301)->getRegisterValue(), 22);
        } else {
            QCOMPARE(frames.size(), sent);   // the bound: base, 2x, 4x, 8x
            QCOMPARE(rec->outcome(),
                     (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Read Fail)"}));
            QVERIFY(device->getParameter(301)->getRegisterValue() != 22);
        }
        // However it ended, the next request waits the base timeout again.
        QCOMPARE(com->getTimeoutTime(), testTimeout());
    }

    // A write reply must echo the request's address and count and come from
    // slave 1 with function 0x10; otherwise the write is sent again and, when
    // no right reply comes, ends as a failed write without a commit.
    void misjudgedWriteReplies_data()
    {
        QTest::addColumn<int>("fault");   // ksim::ReplyFault
        QTest::addColumn<int>("spoiled"); // replies spoiled, -1 for every one
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("wrong echo") << int(ksim::ReplyFault::WrongEcho) << -1 << false;
        QTest::newRow("another slave") << int(ksim::ReplyFault::WrongSlave) << -1 << false;
        QTest::newRow("exception code followed by data") << int(ksim::ReplyFault::Exception) << -1 << false;
        QTest::newRow("wrong echo once") << int(ksim::ReplyFault::WrongEcho) << 1 << true;
    }

    void misjudgedWriteReplies()
    {
        QVERIFY(identify());
        QFETCH(int, fault);
        QFETCH(int, spoiled);
        QFETCH(bool, succeeds);
        device->setValid(true);
        sim->setReg(240, 5);
        const int flashBefore = sim->flashReg(240);
        ksim::Faults f;
        f.replyFault = ksim::ReplyFault(fault);
        f.replyFaultsLeft = spoiled;
        // The identity reads before the write (and before each resend) are
        // answered: the write's replies are judged here.
        f.replyFaultWritesOnly = true;
        sim->setFaults(f);
        device->getParameter(240)->setRegisterValue(9);
        QVERIFY(device->getUnsavedValues().contains(240));

        com->oneWrite(240, 1, KestrovaineCom::WriteOrigin::Program);
        QVERIFY(settle());
        QCOMPARE(int(sim->reg(240)), 9);   // the controller took it either way
        const QString write = writeFrame(240, {9});
        if (succeeds) {
            // The resend follows a new identity read: the reply that did
            // not count may hide another controller.
            QCOMPARE(sentFrames(), (QStringList{IDENTITY_READ, write, IDENTITY_READ, write, IDENTITY_READ,
                                                COMMIT_WRITE, COMMIT_READ}));
            QVERIFY(rec->events.contains("comSuccess"));
            QVERIFY(!device->getUnsavedValues().contains(240));
        } else {
            // The bound, each resend after an identity read; no commit.
            QCOMPARE(requests(), (QStringList{IDENTITY_READ, write, IDENTITY_READ, write, IDENTITY_READ, write,
                                              IDENTITY_READ, write}));
            QCOMPARE(rec->outcome(),
                     (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Write Fail)"}));
            // Nothing confirmed the write: the register still counts as unsaved.
            QVERIFY(device->getUnsavedValues().contains(240));
            QCOMPARE(int(sim->flashReg(240)), flashBefore);
        }
    }

    void boundedResendReport()
    {
        // A silent controller: the frame is sent at the base timeout and again
        // with 2x, 4x and 8x the base, then the request ends as a timeout.
        ksim::Faults f;
        f.noReply = true;
        sim->setFaults(f);
        QStringList resendTexts;
        bool idleWhileAskingAgain = false;
        connect(com, &KestrovaineCom::timeoutOccured, rec, [&] {
            resendTexts << com->getReplyText();
            idleWhileAskingAgain = idleWhileAskingAgain || com->getMode() == KestrovaineCom::ModeIdle;
        });
        com->oneRead(258, 2);
        QVERIFY(rec->waitFor("comError"));
        const int base = testTimeout();
        QCOMPARE(resendTexts,
                 (QStringList{QStringLiteral("TIMEOUT   - Timeout may be too short: %1\n").arg(2 * base),
                              QStringLiteral("TIMEOUT   - Timeout may be too short: %1\n").arg(4 * base),
                              QStringLiteral("TIMEOUT   - Timeout may be too short: %1\n").arg(8 * base)}));
        QVERIFY(!idleWhileAskingAgain);
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusTimeout);
        QCOMPARE(com->getMode(), int(KestrovaineCom::ModeIdle));
        QCOMPARE(com->getReplyText(), QStringLiteral("Communication Error: - Timeout Error - Error code: 0"));
        QCOMPARE(rec->lastErrorText, errorBoxText(0, QStringLiteral("- Timeout Error")));
    }

    // A write covering the discovery's command register 481, left
    // unanswered (its reply comes after the reply time, or never), is not
    // sent again: its frame may have started a discovery, and while the
    // motor may run nothing is written. It ends as an unanswered write, the
    // motor state saying the motor may run. Any other write is sent again.
    void unansweredDiscoveryWriteNotResent_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("silence");   // the simulator's command for the write
        QTest::addColumn<bool>("resent");
        const QString late = QStringLiteral("delay %1").arg(10 * testTimeout());
        QTest::newRow("discovery command, reply late") << 481 << 1 << late << false;
        QTest::newRow("discovery command, no reply") << 481 << 2 << QStringLiteral("silent 1") << false;
        QTest::newRow("discovery stop, reply late") << 481 << 0 << late << false;
        QTest::newRow("ordinary register, reply late") << 240 << 9 << late << true;
        QTest::newRow("ordinary register, no reply") << 240 << 9 << QStringLiteral("silent 1") << true;
    }

    void unansweredDiscoveryWriteNotResent()
    {
        QFETCH(int, address);
        QFETCH(int, word);
        QFETCH(QString, silence);
        QFETCH(bool, resent);
        QVERIFY(identify());
        sim->clearInvariantBreaches();
        // The write's identity read is answered; the write itself is not
        // answered in time. (Linked before the chain starts, this runs
        // before the chain sends the write.) Once the simulator has taken
        // the write, it answers at once again: a resend, and the identity
        // read before it, are answered.
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            disconnect(com, &KestrovaineCom::replyProcessed, rec, nullptr);
            QCOMPARE(sim->command(silence.toStdString()), std::string("ok"));
            QTimer::singleShot(0, rec, [&] {
                QVERIFY(sim->waitForLog(2, 5000));
                QCOMPARE(sim->command("delay 0"), std::string("ok"));
            });
        });
        com->oneWriteWordsUncommitted(address, {word}, KestrovaineCom::WriteOrigin::Program);
        // The request ends either way; how it ends is checked below.
        QTRY_VERIFY_WITH_TIMEOUT(rec->events.contains("comSuccess") || rec->events.contains("comError"), 5000);
        QVERIFY(settle());
        const QString write = writeFrame(address, {word});
        const int writes = int(requests().count(write));
        if (resent) {
            // Sent again after the identity registers agreed once more (a
            // loaded machine may need one more try).
            QVERIFY2(writes >= 2, qPrintable(requests().join(QLatin1String(" | "))));
            QCOMPARE(sentFrames().mid(0, 4), (QStringList{IDENTITY_READ, write, IDENTITY_READ, write}));
            QCOMPARE(rec->events.count("timeoutOccured"), writes - 1);
            QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comSuccess"}));
            QVERIFY(!device->motorState().mayRun());
            QCOMPARE(int(sim->reg(address)), word);
        } else {
            // One frame, and the request ends as a write the controller
            // did not answer (no refusal: nothing held it back).
            QCOMPARE(requests(), (QStringList{IDENTITY_READ, write}));
            QCOMPARE(rec->events.count("timeoutOccured"), 0);
            QCOMPARE(rec->outcome(),
                     (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Write Fail)"}));
            QCOMPARE(com->getStatus(), KestrovaineCom::StatusTimeout);
            QCOMPARE(com->getReplyText(), QStringLiteral("Communication Error: - Timeout Error - Error code: 0"));
            QCOMPARE(rec->lastErrorText, errorBoxText(0, QStringLiteral("- Timeout Error")));
            QCOMPARE(device->motorState().state(), MotorState::State::DiscoveryMayRun);
            QVERIFY(!device->motorState().report().discovery.has_value());
            // The words it carried were followed as sent unanswered: a
            // discovery command that may have arrived may change the
            // discovery's results.
            QCOMPARE(!device->motorState().discoveryMayHaveChanged().isEmpty(), word != 0);
        }
        QCOMPARE(com->getTimeoutTime(), testTimeout());
        QCOMPARE(sim->invariantReport(), std::string("none"));
        // A discovery the write started ends here.
        sim->setReg(481, 0);
    }

    void timeoutAboveMaximumFailsAtOnce()
    {
        ksim::Faults f;
        f.noReply = true;
        sim->setFaults(f);
        com->setTimeoutTime(9 * testTimeout());   // above 8 x base
        com->oneRead(258, 2);
        QVERIFY(rec->waitFor("comError", 5000));
        QCOMPARE(int(sim->log().size()), 1);
        QCOMPARE(rec->events.count("timeoutOccured"), 0);
        QCOMPARE(com->getTimeoutTime(), testTimeout());
    }

    void exceptionReplyToEmptyRead()
    {
        // A read of zero registers expects five bytes: the controller's
        // exception reply fits and passes the CRC test.
        QStringList judged;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] { judged << com->getReplyText(); });
        com->oneRead(0, 0);
        QVERIFY(rec->waitFor("errorMessage(Read Fail)"));
        QCOMPARE_FRAMES(QStringList{"01 03 00 00 00 00 45 CA"});
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusInvalidSerialPort);
        const std::vector<uint8_t> reply = sim->log().at(0).reply;
        QCOMPARE(int(reply.size()), 5);
        QCOMPARE(judged, QStringList{QStringLiteral("ERROR: Invalid address or number parameters. Reply: ")
                                     + hexOf(reply).toLower() + "\n"});
    }

    // An exception reply with a good CRC is the controller's answer: the
    // request is not sent again, and the report names the exception without
    // claiming a timeout or a disconnection.
    void refusedRequests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("named");
        const QList<std::pair<int, QString> > codes = {
            {1, "Illegal function (exception 1)"},
            {2, "Illegal data address (exception 2)"},
            {3, "Illegal data value (exception 3)"},
            {4, "Slave device failure (exception 4)"},
            {9, "exception 9"},   // no standard name
        };
        for (const QString operation : {"read", "write"}) {
            for (const auto& code : codes) {
                QTest::newRow(qPrintable(QStringLiteral("%1, code %2").arg(operation).arg(code.first)))
                    << operation << code.first << code.second;
            }
        }
    }

    void refusedRequests()
    {
        QVERIFY(identify());
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(QString, named);
        const bool write = operation == "write";
        ksim::Faults f;
        f.exceptionCode = code;
        // The write's identity read is answered; the write is refused.
        f.exceptionWritesOnly = write;
        sim->setFaults(f);
        const QString title = write ? QStringLiteral("Write Fail") : QStringLiteral("Read Fail");
        if (write) {
            device->setValid(true);
            sim->setReg(240, 5);
            device->getParameter(240)->setRegisterValue(9);
            com->oneWrite(240);
        } else {
            com->oneRead(300, 3);
        }
        QVERIFY(rec->waitFor("errorMessage(" + title + ")"));
        QVERIFY(settle());
        // Sent once, never again (sent twice only where its answer came too
        // late), and no commit behind a refused write.
        QCOMPARE_FRAMES(write ? (QStringList{IDENTITY_READ, writeFrame(240, {9})}) : QStringList{readFrame(300, 3)});
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(" + title + ")"}));
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusRefused);
        QCOMPARE(com->getExceptionCode(), code);
        QCOMPARE(com->getMode(), int(KestrovaineCom::ModeIdle));
        QCOMPARE(com->getTimeoutTime(), testTimeout());
        const QString text = rec->lastErrorText;
        QVERIFY2(text.startsWith(QStringLiteral("The controller refused the request. Could not ")
                                 + (write ? "write" : "read") + " parameter(s) requested.\n"),
                 qPrintable(text));
        QVERIFY2(text.contains("\nController's answer: " + named + "\n"), qPrintable(text));
        for (const char* claim : {"disconnect", "timeout", "time-out"})
            QVERIFY2(!text.contains(QLatin1String(claim), Qt::CaseInsensitive), qPrintable(text));
        // The refused request's reply (a write's comes after its identity
        // read's).
        const QString reply = hexOf(sim->log().back().reply).toLower();
        QCOMPARE(com->getReplyText(), "REFUSED - " + named + " - Reply: " + reply);
        if (write) {
            QCOMPARE(int(sim->reg(240)), 5);
            QVERIFY(device->getUnsavedValues().contains(240));
        }
    }

    // The one gate every frame that writes passes as it is sent: the frame
    // and the controller's state decide, whoever sends it.
    void gateRules_data()
    {
        QTest::addColumn<bool>("identified");
        QTest::addColumn<bool>("motorMayRun");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("identityWaived");
        QTest::addColumn<int>("verdict");

        const int ok = KestrovaineCom::StatusSuccess;
        const int notIdentified = KestrovaineCom::StatusNotIdentified;
        const int mayRun = KestrovaineCom::StatusMotorMayRun;
        const QByteArray close = ModbusFrame::writeRequest(1, 509, {0});
        const QByteArray setting = ModbusFrame::writeRequest(1, 240, {9});
        const QByteArray bootEntry = ModbusFrame::writeRequest(1, 510, {0x5A5A});
        QTest::newRow("a read, nothing known") << false << true << ModbusFrame::readRequest(1, 240, 1) << false << ok;
        QTest::newRow("access level closed, nothing known") << false << true << close << false << ok;
        QTest::newRow("access code written") << true << false << ModbusFrame::writeRequest(1, 509, {19286}) << false
                                             << ok;
        QTest::newRow("access code written, motor may run")
            << true << true << ModbusFrame::writeRequest(1, 509, {19286}) << false << mayRun;
        QTest::newRow("0 to 509 with another register") << true << true << ModbusFrame::writeRequest(1, 509, {0, 0})
                                                        << false << mayRun;
        QTest::newRow("setting, not identified") << false << false << setting << false << notIdentified;
        QTest::newRow("setting, not identified, motor may run") << false << true << setting << false << notIdentified;
        QTest::newRow("setting, identified") << true << false << setting << false << ok;
        QTest::newRow("setting, identified, motor may run") << true << true << setting << false << mayRun;
        QTest::newRow("command, not identified") << false << false << ModbusFrame::writeRequest(1, 508, {1}) << false
                                                 << notIdentified;
        // Every function that writes is judged alike; what only reads goes.
        const auto framed = [](const QByteArray& body) { return ModbusFrame::withCrc(body); };
        const QList<std::pair<const char*, QByteArray> > writers{
            { "0x05 coil", framed(QByteArray::fromHex("010500F0FF00")) },
            { "0x06 register", framed(QByteArray::fromHex("010600F00009")) },
            { "0x0F coils", framed(QByteArray::fromHex("010F00F0000801FF")) },
            { "0x16 masked", framed(QByteArray::fromHex("011600F0FFFF0009")) },
            { "0x17 read and write", framed(QByteArray::fromHex("011700F0000100F00001020009")) },
            { "0x06 zero to 509", framed(QByteArray::fromHex("010601FD0000")) },
        };
        for (const auto& writer : writers) {
            const QByteArray name(writer.first);
            QTest::newRow(name + ", not identified") << false << false << writer.second << false << notIdentified;
            QTest::newRow(name + ", motor may run") << true << true << writer.second << false << mayRun;
            QTest::newRow(name + ", identified") << true << false << writer.second << false << ok;
        }
        QTest::newRow("0x04 input registers, nothing known")
            << false << true << framed(QByteArray::fromHex("010400F00001")) << false << ok;
        QTest::newRow("boot entry, not identified") << false << false << bootEntry << true << ok;
        QTest::newRow("boot entry, not identified, motor may run") << false << true << bootEntry << true << mayRun;
    }

    void gateRules()
    {
        QFETCH(bool, identified);
        QFETCH(bool, motorMayRun);
        QFETCH(QByteArray, frame);
        QFETCH(bool, identityWaived);
        QFETCH(int, verdict);
        if (identified) {
            QVERIFY(identify());
        } else if (!motorMayRun) {
            // Seen standing: 263 and 481 read 0 since it was connected.
            device->motorState().followRead(263, 0);
            device->motorState().followRead(481, 0);
        }
        if (motorMayRun)
            device->motorState().discoveryMayRun();
        QCOMPARE(device->isIdentified(), identified);
        const KestrovaineCom::IdentityRule rule =
            identityWaived ? KestrovaineCom::IdentityRule::Waived : KestrovaineCom::IdentityRule::Applies;
        QCOMPARE(int(com->judgeWrite(frame, rule)), verdict);
        if (identityWaived || verdict == KestrovaineCom::StatusSuccess)
            return;
        // The same verdict holds where the frame is sent: a frame held back
        // never reaches the controller.
        sim->clearLog();
        QVERIFY(!com->sendMessage(frame));
        QCOMPARE(sim->log().size(), size_t(0));
    }

    // While the controller's last report says that its motor may run, a
    // write first reads 481 and then 263; it goes out when they end the
    // state (481 read 0, then 263 read 0), otherwise the gate refuses it:
    // nothing is written, no comError (nothing else is disturbed), one
    // refusal that names why.
    void motorCheckBeforeWrites_data()
    {
        QTest::addColumn<bool>("noted");
        // Another port was chosen and then this one again: a controller
        // just connected, whose motor was never seen standing.
        QTest::addColumn<bool>("connectedAnew");
        // Reads made before the write, in this order (the registers as the
        // controller shows them).
        QTest::addColumn<QList<int> >("readFirst");
        QTest::addColumn<int>("discovery");
        QTest::addColumn<int>("rpm");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("refused");

        const QString guard1 = readFrame(481, 1);
        const QString guard2 = readFrame(263, 1);
        // The controller runs a discovery the link never read: nothing it
        // reported says so.
        QTest::newRow("nothing reported") << false << false << QList<int>{} << 1 << 120 << QStringList{} << false;
        QTest::newRow("481 read non-zero") << false << false << QList<int>{481} << 1 << 0 << QStringList{guard1, guard2}
                                           << true;
        QTest::newRow("test ended, discovery still runs")
            << true << false << QList<int>{} << 1 << 0 << QStringList{guard1, guard2} << true;
        QTest::newRow("test ended, discovery ended, motor turns")
            << true << false << QList<int>{} << 0 << 142 << QStringList{guard1, guard2} << true;
        QTest::newRow("test ended, discovery ended, motor stands")
            << true << false << QList<int>{} << 0 << 0 << QStringList{guard1, guard2} << false;
        // The end of the discovery and then a standing motor, read by any
        // request, end the state: the write goes out at once.
        QTest::newRow("read before: 481, then 263") << true << false << QList<int>{481, 263} << 0 << 0 << QStringList{}
                                                   << false;
        // A standing motor read before the end of the discovery proves
        // nothing: the write reads both again.
        QTest::newRow("read before: 263, then 481")
            << true << false << QList<int>{263, 481} << 0 << 0 << QStringList{guard1, guard2} << false;
        QTest::newRow("read before: 481, then 263 turning")
            << true << false << QList<int>{481, 263} << 0 << 142 << QStringList{guard1, guard2} << true;
        // Just connected, the motor may coast from a discovery never seen:
        // only 481 and 263 both read 0 show it standing, in either order
        // (a read-all reads 263 first).
        QTest::newRow("connected anew, motor coasts")
            << false << true << QList<int>{} << 0 << 142 << QStringList{guard1, guard2} << true;
        QTest::newRow("connected anew, motor stands")
            << false << true << QList<int>{} << 0 << 0 << QStringList{guard1, guard2} << false;
        QTest::newRow("connected anew, read before: 263, then 481")
            << false << true << QList<int>{263, 481} << 0 << 0 << QStringList{} << false;
        QTest::newRow("connected anew, read before: 481, then 263 turning")
            << false << true << QList<int>{481, 263} << 0 << 142 << QStringList{guard1, guard2} << true;
        QTest::newRow("connected anew, discovery runs")
            << false << true << QList<int>{} << 1 << 0 << QStringList{guard1, guard2} << true;
    }

    void motorCheckBeforeWrites()
    {
        QVERIFY(identify());
        QFETCH(bool, noted);
        QFETCH(bool, connectedAnew);
        QFETCH(QList<int>, readFirst);
        QFETCH(int, discovery);
        QFETCH(int, rpm);
        QFETCH(QStringList, before);
        QFETCH(bool, refused);
        sim->setReg(481, uint16_t(discovery));
        sim->setReg(263, uint16_t(rpm));
        sim->setReg(240, 5);
        if (noted)
            device->motorState().discoveryMayRun();
        if (connectedAnew) {
            const QString port = com->getPortName();
            com->setCurrentPortName(port + QStringLiteral("-elsewhere"));
            com->setCurrentPortName(port);
        }
        for (int address : readFirst)
            com->oneRead(address, 1);
        if (!readFirst.isEmpty()) {
            QVERIFY(rec->waitFor("comSuccess"));
            QVERIFY(settle());
        }
        sim->clearLog();
        rec->events.clear();
        device->getParameter(240)->setRegisterValue(9);
        com->oneWrite(240);
        QVERIFY(rec->waitFor(refused ? QStringLiteral("writeRefused(StatusMotorMayRun)") : QStringLiteral("comSuccess"),
                             5000));
        QVERIFY(settle());
        // The user's write reads the identity registers first.
        const QStringList sent = sentFrames();
        QCOMPARE(sent.value(0), IDENTITY_READ);
        const QStringList frames = sent.mid(1);
        QCOMPARE(frames.mid(0, before.size()), before);
        QCOMPARE(frames.value(before.size()) == writeFrame(240, {9}), !refused);
        QCOMPARE(int(sim->reg(240)), refused ? 5 : 9);
        QCOMPARE(device->motorState().mayRun(), refused);
        if (!refused)
            return;
        QCOMPARE(frames.size(), before.size());
        QCOMPARE(rec->outcome(), (QStringList{"writeRefused(StatusMotorMayRun)", "enableSaveButtons(true)"}));
        QVERIFY(rec->lastRefusalByUser);
        QCOMPARE(com->refusedRequests(), (QList<std::pair<int, int> >{{1, 240}}));
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusMotorMayRun);
        QCOMPARE(com->statusText(), QStringLiteral("Not written: the motor may still be running"));
        QCOMPARE(com->getReplyText(), QStringLiteral("NOT WRITTEN - The motor may still run: 481 reads %1, 263 reads %2")
                                          .arg(discovery)
                                          .arg(rpm));
        QCOMPARE(device->motorState().report().discovery.value_or(-1), discovery);
        QCOMPARE(device->motorState().report().speed.value_or(-1), rpm);
        QVERIFY(device->getUnsavedValues().contains(240));
    }

    // Every way a write leaves the link meets the gate as it is sent: a
    // write, a write of given words, Save, the fault clear, the autotune's
    // commit, and a resend once the controller has gone. The refused request
    // dies with whatever the gate refuses of what was queued behind it, and
    // leaves nothing behind: a command register shows the controller's word
    // again, and the program's own writes are not announced.
    void gateRefusesEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("motorMayRun");
        QTest::addColumn<bool>("usersRequest");
        for (const bool motor : {false, true}) {
            const char* state = motor ? "motor may run" : "not identified";
            QTest::addRow("write, %s", state) << "write" << motor << true;
            QTest::addRow("given words, program's own, %s", state) << "words" << motor << false;
            QTest::addRow("Save, %s", state) << "save" << motor << true;
            QTest::addRow("fault clear, %s", state) << "clearFaults" << motor << true;
            QTest::addRow("autotune commit, %s", state) << "commit" << motor << false;
        }
        QTest::newRow("resend, controller lost meanwhile") << "resend" << false << true;
    }

    void gateRefusesEveryPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, motorMayRun);
        QFETCH(bool, usersRequest);
        QVERIFY(identify());
        device->getParameter(240)->setRegisterValue(9);
        const int faultClearWord = device->getParameter(508)->getRegisterValue();
        const int commitWord = device->getParameter(511)->getRegisterValue();
        if (motorMayRun) {
            // The controller reports a discovery that runs: a read sets the state.
            sim->setReg(481, 1);
            com->oneRead(481, 1);
            QVERIFY(rec->waitFor("comSuccess"));
            QVERIFY(settle());
            QVERIFY(device->motorState().mayRun());
        } else if (path != "resend") {
            device->controllerLost();
        }
        sim->clearLog();
        rec->events.clear();
        const QString why = motorMayRun ? QStringLiteral("StatusMotorMayRun") : QStringLiteral("StatusNotIdentified");
        if (path == "write") {
            com->oneWrite(240);
        } else if (path == "words") {
            com->oneWriteWordsUncommitted(240, {7}, KestrovaineCom::WriteOrigin::Program);
        } else if (path == "save") {
            QVERIFY(device->getUnsavedValues().contains(240));
            com->writeAll();
        } else if (path == "clearFaults") {
            com->clearFaults();
        } else if (path == "commit") {
            com->flashSaveAutotune();
        } else if (path == "resend") {
            // The write's first frame goes out once its identity read is
            // answered, and goes unanswered; the controller is lost before
            // its resend is due. (Linked before the chain starts, this
            // runs before the chain sends the write.)
            connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
                disconnect(com, &KestrovaineCom::replyProcessed, rec, nullptr);
                QCOMPARE(sim->command("silent 1"), std::string("ok"));
                QTimer::singleShot(0, rec, [&] { device->controllerLost(); });
            });
            com->oneWrite(240);
        }
        QVERIFY(rec->waitFor("writeRefused(" + why + ")", 5000));
        QVERIFY(settle());
        QVERIFY(!rec->events.contains("comError"));
        QVERIFY(rec->events.filter("errorMessage").isEmpty());
        QCOMPARE(rec->lastRefusalByUser, usersRequest);
        QCOMPARE(com->getStatus(), motorMayRun ? KestrovaineCom::StatusMotorMayRun
                                               : KestrovaineCom::StatusNotIdentified);
        QCOMPARE(com->getMode(), int(KestrovaineCom::ModeIdle));
        // Nothing went out but the motor check's reads (and the resend's
        // first frame, which left before the controller was lost).
        // A write to the controller identified reads its identity registers
        // first, whoever asked for it.
        const QStringList identityRead = motorMayRun || path == "resend" ? QStringList{IDENTITY_READ} : QStringList{};
        const QStringList expected =
            identityRead
            + (motorMayRun ? QStringList{readFrame(481, 1), readFrame(263, 1)}
               : path == "resend" ? QStringList{writeFrame(240, {9})}
                                  : QStringList{});
        QCOMPARE(requests(), expected);
        // Nothing stays behind: the commands show the controller's word, the
        // edit is still unsaved.
        QCOMPARE(device->getParameter(508)->getRegisterValue(), faultClearWord);
        QCOMPARE(device->getParameter(511)->getRegisterValue(), commitWord);
        QVERIFY(!device->getUnsavedValues().contains(508));
        QVERIFY(!device->getUnsavedValues().contains(511));
        QCOMPARE(device->getParameter(240)->getRegisterValue(), 9);
        QVERIFY(device->getUnsavedValues().contains(240));
        QVERIFY(com->getWriteQueue().isEmpty());
        if (path == "resend") {
            // The frame that went out unanswered: the controller may hold it.
            int word = 0;
            QVERIFY(!device->getWorkingWord(240, word));
        }
    }

    // Every chain of writes, the user's or the program's, first reads the
    // identity registers of the controller identified. Another controller
    // answering there (its serial number differs) gets nothing of it: the
    // chain is refused for another controller, and the link reports the
    // controller it knew gone. An identity read that goes unanswered ends the
    // chain as a failed write; one the controller refuses ends it as refused
    // for an identity not confirmed.
    void identityReadBeforeUsersWrites_data()
    {
        QTest::addColumn<QString>("controller");  // "other", "silent", "refusing", "same"
        QTest::addColumn<bool>("usersRequest");
        QTest::addColumn<QStringList>("outcome");
        QTest::addColumn<QStringList>("frames");
        const QString write = writeFrame(240, {9});
        // Whoever asked for the write: the user's Save, or the program's own
        // write (a repair, an autotune test): every chain reads the identity
        // registers first, and so does the commit that follows it.
        QTest::newRow("another controller, Save")
            << "other" << true
            << QStringList{"enableSaveButtons(false)", "controllerDisconnected",
                           "writeRefused(StatusAnotherController)", "enableSaveButtons(true)"}
            << QStringList{IDENTITY_READ};
        QTest::newRow("another controller, the program's own write")
            << "other" << false
            << QStringList{"controllerDisconnected", "writeRefused(StatusAnotherController)",
                           "enableSaveButtons(true)"}
            << QStringList{IDENTITY_READ};
        QTest::newRow("the same controller, Save")
            << "same" << true
            << QStringList{"enableSaveButtons(false)", "enableSaveButtons(true)", "comSuccess", "flashSaveComplete"}
            << QStringList{IDENTITY_READ, write, IDENTITY_READ, COMMIT_WRITE, COMMIT_READ};
        QTest::newRow("the same controller, the program's own write")
            << "same" << false << QStringList{"enableSaveButtons(true)", "comSuccess", "flashSaveComplete"}
            << QStringList{IDENTITY_READ, write, IDENTITY_READ, COMMIT_WRITE, COMMIT_READ};
        // A controller that stops answering: the chain fails as any of its
        // requests would.
        QTest::newRow("no answer, Save")
            << "silent" << true
            << QStringList{"enableSaveButtons(false)", "enableSaveButtons(true)", "comError",
                           "errorMessage(Write Fail)"}
            << QStringList{IDENTITY_READ};
        // One that answers and refuses to tell which one it is: no write was
        // tried, and the refusal says why (no write failure is reported).
        QTest::newRow("identity read refused, Save")
            << "refusing" << true
            << QStringList{"enableSaveButtons(false)", "writeRefused(StatusIdentityUnconfirmed)",
                           "enableSaveButtons(true)"}
            << QStringList{IDENTITY_READ};
        QTest::newRow("identity read refused, the program's own write")
            << "refusing" << false
            << QStringList{"writeRefused(StatusIdentityUnconfirmed)", "enableSaveButtons(true)"}
            << QStringList{IDENTITY_READ};
    }

    // A read the user asked for that died with its error never replaces the
    // edit later: the next read of the register is the program's.
    void failedUsersReadLeavesTheEdit_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("refused") << QStringLiteral("exception 2 240");
        QTest::newRow("answered by no one") << QStringLiteral("noreply on");
    }

    void failedUsersReadLeavesTheEdit()
    {
        QFETCH(QString, fault);
        QVERIFY(identify());
        device->getParameter(240)->setRegisterValue(9);
        QVERIFY(device->getUnsavedValues().contains(240));
        QCOMPARE(sim->command(fault.toStdString()), std::string("ok"));
        device->controllerValuesAsked(240);
        com->oneRead(240);
        QVERIFY(rec->waitFor("comError", 10000));
        QVERIFY(settle());
        QCOMPARE(sim->command("clear"), std::string("ok"));
        QCOMPARE(sim->command("noreply off"), std::string("ok"));
        com->oneRead(240);
        QVERIFY(rec->waitFor("comSuccess", 10000));
        QVERIFY(settle());
        QCOMPARE(device->getParameter(240)->getRegisterValue(), 9);
        QVERIFY(device->getUnsavedValues().contains(240));
    }

    void identityReadBeforeUsersWrites()
    {
        QFETCH(QString, controller);
        QFETCH(bool, usersRequest);
        QFETCH(QStringList, outcome);
        QFETCH(QStringList, frames);
        QVERIFY(identify());
        sim->setReg(240, 5);
        device->getParameter(240)->setRegisterValue(9);
        QVERIFY(device->getUnsavedValues().contains(240));
        if (controller == "other") {
            sim->setRegAndFlash(238, uint16_t(sim->reg(238) + 1));
        } else if (controller == "silent") {
            ksim::Faults f;
            f.noReply = true;
            sim->setFaults(f);
        } else if (controller == "refusing") {
            QCOMPARE(sim->command("exception 2 238"), std::string("ok"));
        }
        if (usersRequest)
            com->writeAll();
        else
            com->oneWrite(240, 1, KestrovaineCom::WriteOrigin::Program);
        QVERIFY(rec->waitFor(outcome.last(), 10000));
        QVERIFY(settle());
        sim->clearFaults();
        QCOMPARE(rec->outcome(), outcome);
        QCOMPARE(sentFrames(), frames);
        const bool written = frames.contains(writeFrame(240, {9}));
        QCOMPARE(int(sim->reg(240)), written ? 9 : 5);
        QCOMPARE(device->getUnsavedValues().contains(240), !written);
        QCOMPARE(com->getMode(), int(KestrovaineCom::ModeIdle));
        QVERIFY(com->getWriteQueue().isEmpty());
        if (controller == "other") {
            QCOMPARE(rec->lastRefusalByUser, usersRequest);
            QCOMPARE(com->getStatus(), KestrovaineCom::StatusAnotherController);
            QCOMPARE(com->refusedRequests(), (QList<std::pair<int, int> >{{1, 240}}));
            QCOMPARE(com->getReplyText(),
                     QStringLiteral("NOT WRITTEN - Not written: another controller answers than the one read"));
            QVERIFY(!device->isIdentified());
        } else {
            QVERIFY(device->isIdentified());
        }
        if (controller == "silent")
            QCOMPARE(rec->lastErrorText, errorBoxText(0, QStringLiteral("- Timeout Error")));
        if (controller == "refusing") {
            QCOMPARE(rec->lastRefusalByUser, usersRequest);
            QCOMPARE(com->getStatus(), KestrovaineCom::StatusIdentityUnconfirmed);
            QCOMPARE(com->lastIdentityReadRefusal(), 2);
            QCOMPARE(com->lastRefusalAfterWrites(), false);
            QCOMPARE(com->refusedRequests(), (QList<std::pair<int, int> >{{1, 240}}));
        }
    }

    // A write the gate refuses while a read-all runs (Save pressed while a
    // controller found again is read) does not disturb the read-all: it ends
    // with every range read and the controller identified, and a close of
    // the access level queued behind the refused write still goes.
    void gateRefusalLeavesReadAllToFinish()
    {
        loadProfile(QStringLiteral("default.txt"));
        QVERIFY(!device->isIdentified());
        device->getParameter(240)->setRegisterValue(9);
        device->getParameter(509)->setRegisterValue(0);
        com->readAll();
        com->oneWrite(240);
        com->oneWrite(509);
        QVERIFY(rec->waitFor("readAllComplete", 10000));
        QVERIFY(settle());
        QVERIFY(com->lastReadAllSucceeded());
        QVERIFY(device->isIdentified());
        QCOMPARE(rec->events.filter("writeRefused"), QStringList{"writeRefused(StatusNotIdentified)"});
        QCOMPARE(com->refusedRequests(), (QList<std::pair<int, int> >{{1, 240}}));
        QVERIFY(!rec->events.contains("comError"));
        const QStringList writes = requests().filter(QRegularExpression("^01 10 "));
        QCOMPARE(writes, QStringList{writeFrame(509, {0})});
    }

    // The fault clear's 1 in register 508 is a command, never an edit: a
    // clear the controller refused leaves nothing for Save to send.
    void refusedFaultClearIsNoEdit()
    {
        QVERIFY(identify());
        QVERIFY(sim->command("exception 4 508") == "ok");
        device->setValid(true);
        com->clearFaults();
        QVERIFY(rec->waitFor("errorMessage(Write Fail)"));
        QVERIFY(settle());
        QCOMPARE_FRAMES((QStringList{IDENTITY_READ, writeFrame(508, {1})}));
        QVERIFY(!device->getUnsavedValues().contains(508));
        QVERIFY(device->getUnsavedValues().isEmpty());
    }

    void refusedCommit_data()
    {
        // Which request of the commit the controller refuses: its write of
        // register 511 (the save itself), or the read-back of 511 that tells
        // the save's outcome.
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<QString>("why");
        QTest::newRow("save request refused")
            << false << "The values were written, but the controller refused to write its settings to flash.";
        QTest::newRow("read-back refused")
            << true
            << "The values were written, but the controller refused to tell whether it wrote its settings to flash.";
    }

    void refusedCommit()
    {
        QVERIFY(identify());
        // The controller takes the write and refuses a request of the
        // commit: the commit ends there (a refusal is not asked again), the
        // report says that the values were written but not saved, and the
        // write stays unsaved, also once a read finds it in the controller.
        QFETCH(bool, readBack);
        QFETCH(QString, why);
        if (readBack) {
            connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
                if (com->getMode() == KestrovaineCom::ModeWrite && com->getStatus() == KestrovaineCom::StatusSuccess
                    && requests().contains(COMMIT_WRITE))
                    sim->command("exception 4 511");
            });
        } else {
            QVERIFY(sim->command("exception 4 511") == "ok");
        }
        device->setValid(true);
        // What a read-all's end does: this controller's flash is known.
        device->identifyController();
        sim->setReg(240, 5);
        const int flashBefore = sim->flashReg(240);
        device->getParameter(240)->setRegisterValue(9);
        com->oneWrite(240);
        QVERIFY(rec->waitFor("errorMessage(Save to Flash Fail)"));
        QVERIFY(settle());
        disconnect(com, &KestrovaineCom::replyProcessed, rec, nullptr);
        QStringList frames{IDENTITY_READ, writeFrame(240, {9}), IDENTITY_READ, COMMIT_WRITE};
        if (readBack)
            frames << COMMIT_READ;
        QCOMPARE_FRAMES(frames);
        QCOMPARE(rec->outcome(),
                 (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Save to Flash Fail)"}));
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusRefused);
        QCOMPARE(rec->lastErrorText,
                 "Save not confirmed. Could not save parameter(s) requested.\n" + why
                     + " It holds the values written for now and may lose them when it is switched off."
                       "\nController's answer: Slave device failure (exception 4)"
                       "\n\nTry Save again. To see what the controller kept, switch it off and on again, then "
                       "read its parameters.\n\nThe values stay marked as unsaved (**).");
        QCOMPARE(int(sim->reg(240)), 9);
        // The simulated controller writes its flash as it takes the save
        // request; refusing that request keeps the flash as it was.
        QCOMPARE(int(sim->flashReg(240)), readBack ? 9 : flashBefore);
        QVERIFY(device->getUnsavedValues().contains(240));
        QVERIFY(device->isUncommitted(240));
        QCOMPARE(device->getWorkingMemoryWords().value(240), 9);
        QVERIFY(!device->getUnsavedValues().contains(511));

        // The controller still holds the word in its working memory: a read
        // finds it there, and it stays unsaved.
        QVERIFY(sim->command("exception 0") == "ok");
        rec->events.clear();
        com->oneRead(240);
        QVERIFY(rec->waitFor("comSuccess"));
        QCOMPARE(device->getParameter(240)->getRegisterValue(), 9);
        QVERIFY(device->getUnsavedValues().contains(240));
        // Sent again, and committed this time: saved.
        rec->events.clear();
        com->writeAll();
        QVERIFY(rec->waitFor("flashSaveComplete"));
        QCOMPARE(int(sim->flashReg(240)), 9);
        QVERIFY(!device->getUnsavedValues().contains(240));
        QVERIFY(!device->isUncommitted(240));
    }

    void refusedWriteLeavesReadAllToRun()
    {
        QVERIFY(identify());
        // Register 0 is locked behind the level-3 access code the controller
        // does not hold: it refuses the write. The controller is there, so
        // the read-all asked for behind the write still reads every range.
        sim->setAccessCode(4321);
        sim->setReg(509, 0);
        device->setValid(true);
        com->oneWrite(0);
        com->readAll();
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QVERIFY(settle());
        sim->setAccessCode(-1);
        const QStringList frames = sentFrames();
        QCOMPARE(frames.size(), 10);   // the identity read, the write once, the eight reads
        QCOMPARE(int(requests().size() - frames.size()), rec->events.count("timeoutOccured"));
        QCOMPARE(frames.first(), IDENTITY_READ);
        QVERIFY(frames.at(1).startsWith("01 10 00 00 00 01 02 "));
        QCOMPARE(frames.filter(QRegularExpression("^01 10 ")).size(), 1);
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Write Fail)",
                                             "comSuccess", "readAllComplete"}));
        QCOMPARE(com->getExceptionCode(), -1);
        QVERIFY(com->lastReadAllSucceeded());
        QVERIFY(device->isValid());
    }

    void staleInputDiscardedAtOpen()
    {
        // A longer window: a resend here would hide what is tested.
        com->setDefaultTimeout(3 * testTimeout());
        // Keep a handle of our own on the port so that the simulator goes on
        // delivering to it while the link has it closed: a late reply then
        // waits in the driver for the link's next open.
        const int fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        ksim::Faults f;
        f.delayMs = 2 * com->getTimeoutTime();
        sim->setFaults(f);
        com->checkConnection();   // no resend in a check: its reply comes late
        QVERIFY(settle());
        QTest::qWait(2 * com->getTimeoutTime());
        sim->clearFaults();
        sim->clearLog();
        sim->setReg(263, 77);
        com->oneRead(263, 1);
        QVERIFY(settle());
        ::close(fd);
        QCOMPARE(rec->events.count("timeoutOccured"), 0);
        QCOMPARE(requests(), QStringList{readFrame(263, 1)});
        QCOMPARE(device->getParameter(263)->getRegisterValue(), 77);
    }

    // --- Port failures ----------------------------------------------------------

    // A request left unanswered whose resend cannot be sent (the port went
    // away meanwhile) is named as what it was: a read or a write.
    void failedResendNamesItsRequest_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("replyText");
        QTest::newRow("read") << false << QStringLiteral("Failed sending read message");
        QTest::newRow("write") << true << QStringLiteral("Failed sending write message");
    }

    void failedResendNamesItsRequest()
    {
        QFETCH(bool, write);
        QFETCH(QString, replyText);
        QVERIFY(identify());
        ksim::Faults f;
        f.noReply = true;
        QStringList texts;
        bool silenced = false;
        if (write) {
            // The write's identity read is answered; from then on nothing
            // is, and the unanswered request is the write.
            // (Linked before the chain starts, this runs before the chain
            // takes the reply.)
            connect(com, &KestrovaineCom::replyProcessed, this, [&]() {
                if (std::exchange(silenced, true))
                    texts << com->getReplyText();
                else
                    sim->setFaults(f);
            });
            com->oneWriteWordsUncommitted(240, {9}, KestrovaineCom::WriteOrigin::Program);
            QTRY_VERIFY_WITH_TIMEOUT(sim->log().size() >= 2, 5000);
        } else {
            sim->setFaults(f);
            connect(com, &KestrovaineCom::replyProcessed, this, [&]() { texts << com->getReplyText(); });
            com->oneRead(240, 1);
            QVERIFY(sim->waitForLog(1, 5000));
        }
        f.gone = true;
        sim->setFaults(f);
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty(), 10000);
        disconnect(com, &KestrovaineCom::replyProcessed, this, nullptr);
        QCOMPARE(texts.first(), replyText);
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusSendFailed);
    }

    void portOpenFailureKeepsPortError()
    {
        com->setCurrentPortName(dir.path() + "/no-such-port");
        com->oneRead(258, 2);
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusSendFailed);
        QCOMPARE(com->getReplyText(), QStringLiteral("Failed sending read message"));
        QCOMPARE(com->getMode(), 0);   // the first read of a chain is reported a little later
        QCOMPARE(rec->events, QStringList{"comConnectError(1)"});
        QVERIFY(rec->waitFor("errorMessage(Read Fail)"));
        QCOMPARE(rec->events.count("comConnectError(1)"), 1);   // device not found
        const QString portText = rec->lastConnectErrorText;
        QVERIFY(!portText.isEmpty());
        QVERIFY(portText != QStringLiteral("Device is not open"));
        QCOMPARE(rec->lastErrorText, lostPortBoxText(QStringLiteral("read"), dir.path() + "/no-such-port", 1, portText));
        QCOMPARE(com->getReplyText(), QStringLiteral("Communication Error: ") + portText + " - Error code: 1");
    }

    void timeoutAfterOpenFailureReportsTimeout()
    {
        // The open failure of an earlier request does not colour the report
        // of a later timeout on a port that opened fine.
        com->setCurrentPortName(dir.path() + "/no-such-port");
        com->oneRead(258, 2);
        QVERIFY(rec->waitFor("errorMessage(Read Fail)"));
        com->setCurrentPortName(port);
        ksim::Faults f;
        f.noReply = true;
        sim->setFaults(f);
        com->oneRead(258, 2);
        QVERIFY(rec->waitFor("errorMessage(Read Fail)", 5000, 2));
        QCOMPARE(com->getReplyText(), QStringLiteral("Communication Error: - Timeout Error - Error code: 0"));
    }

    void writeSendFailure()
    {
        QVERIFY(identify());
        com->setCurrentPortName(dir.path() + "/no-such-port");
        com->oneWrite(508);
        // A write that cannot be sent is reported at once.
        QCOMPARE(rec->outcome(), (QStringList{"comConnectError(1)", "enableSaveButtons(true)", "comError",
                                             "errorMessage(Write Fail)"}));
    }

    void sendFailureReports_data()
    {
        // Where the request that cannot be sent stands, how many replies
        // come before the port vanishes, and how the chain reports it: only
        // the first read of a read chain is reported a little later.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("repliesBefore");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("atOnce");
        // What the box says could not be done.
        QTest::addColumn<QString>("what");
        QTest::newRow("first read of a chain") << "read" << 0 << "Read Fail" << false << "read";
        QTest::newRow("later read of a chain") << "readAll" << 1 << "Read Fail" << true << "read";
        QTest::newRow("first write of a chain") << "writes" << 0 << "Write Fail" << true << "write";
        QTest::newRow("later write of a chain") << "writes" << 1 << "Write Fail" << true << "write";
        // The values are written before the commit: its requests fail as a
        // save.
        QTest::newRow("commit, identity read") << "commit" << 0 << "Save to Flash Fail" << true << "save";
        QTest::newRow("commit, write of 511") << "commit" << 1 << "Save to Flash Fail" << true << "save";
        QTest::newRow("commit, read-back of 511") << "commit" << 2 << "Save to Flash Fail" << true << "save";
        QTest::newRow("commit, read of 477") << "commitRefused" << 3 << "Read Fail" << true << "read";
    }

    void sendFailureReports()
    {
        QVERIFY(identify());
        QFETCH(QString, operation);
        QFETCH(int, repliesBefore);
        QFETCH(QString, title);
        QFETCH(bool, atOnce);
        QFETCH(QString, what);
        if (operation == "commitRefused")
            sim->setCommitMode(ksim::CommitMode::MotorRunning);
        int replies = 0;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            if (++replies == repliesBefore)
                loseThePort();
        });
        // Still inside the failed open's call when the report comes?
        bool sameCall = false;
        bool reportedAtOnce = false;
        connect(com, &KestrovaineCom::comConnectError, rec, [&] {
            sameCall = true;
            QTimer::singleShot(0, rec, [&] { sameCall = false; });
        });
        connect(com, &KestrovaineCom::errorMessage, rec, [&] { reportedAtOnce = sameCall; });
        if (repliesBefore == 0)
            loseThePort();

        if (operation == "read") {
            com->oneRead(258, 2);
        } else if (operation == "readAll") {
            com->readAll();
        } else if (operation == "writes") {
            com->oneWrite(508);
            if (repliesBefore > 0)
                com->oneWrite(509);   // joins the chain of the first
        } else {
            com->flashSaveAutotune();
        }
        QVERIFY(rec->waitFor("comError"));
        QVERIFY(settle());
        QCOMPARE(rec->events.count("comConnectError(1)"), 1);
        QCOMPARE(rec->events.filter("errorMessage"), QStringList{QStringLiteral("errorMessage(%1)").arg(title)});
        QCOMPARE(reportedAtOnce, atOnce);
        QVERIFY2(rec->lastErrorText.startsWith("Communication fail. Could not " + what + " parameter(s) requested.\n"
                                               "The serial port " + port + " was lost"),
                 qPrintable(rec->lastErrorText));
        QCOMPARE(sentFrames().size(), repliesBefore);
        QCOMPARE(com->getMode(), int(KestrovaineCom::ModeIdle));
    }

    // --- Read-all -------------------------------------------------------------

    void readAllSequence()
    {
        loadProfile("legacy_kestrovaine.txt");
        QSignalSpy validated(device, &Kestrovaine::validated);
        QStringList order;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] { order << "replyProcessed"; });
        connect(com, &KestrovaineCom::readAllComplete, rec, [&] { order << "readAllComplete"; });
        connect(com, &KestrovaineCom::comSuccess, rec, [&] { order << "comSuccess"; });
        connect(device, &Kestrovaine::validated, rec, [&] { order << "validated"; });
        com->readAll();
        QVERIFY(com->isReadAllQueued());
        com->readAll();   // ignored while the first one runs
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QVERIFY(settle());
        QCOMPARE_FRAMES((QStringList{"01 03 00 00 00 7D 85 EB", "01 03 00 7D 00 7D 15 F3",
                                          "01 03 00 FA 00 7D A5 DA", "01 03 01 77 00 7D 34 0D",
                                          "01 03 01 F4 00 0B 44 03", "01 03 06 93 00 01 74 AF",
                                          "01 03 07 58 00 02 44 AC", "01 03 07 7F 00 6B 34 89"}));
        QCOMPARE(order.mid(order.size() - 4),
                 (QStringList{"comSuccess", "validated", "replyProcessed", "readAllComplete"}));
        QCOMPARE(validated.count(), 1);
        QVERIFY(device->isValid());
        QVERIFY(!com->isReadAllQueued());
        QCOMPARE(device->getParameter(256)->getRegisterValue(), 5857);
        QCOMPARE(device->getControllerType().name, QStringLiteral("Kestrovaine"));
    }

    // The simulator's default controller (what `make run` starts) holds the
    // program's own typical settings, every one of them within its limits,
    // and live values a controller at rest shows. Where an initial value
    // lies beyond a graph's axes the profile holds a hub motor's value
    // inside them instead (the graph test checks every graph).
    void defaultProfileIsThePlausibleSet()
    {
        loadProfile("default.txt");
        Kestrovaine reference;
        QFile initialValues(QStringLiteral(":/InitialValues.xml"));
        QVERIFY(initialValues.open(QIODevice::ReadOnly));
        QString problem;
        QVERIFY2(ParameterFileReader(&reference).read(&initialValues, true, &problem), qPrintable(problem));
        initialValues.seek(0);
        const QString text = QString::fromUtf8(initialValues.readAll());
        QList<int> settings;
        const QRegularExpression address(QStringLiteral("<Address>(\\d+)</Address>"));
        for (auto it = address.globalMatch(text); it.hasNext();)
            settings << it.next().captured(1).toInt();
        QCOMPARE(settings.size(), 307);

        device->setValid(true);
        com->readAll();
        QVERIFY(rec->waitFor("readAllComplete", 10000));
        QVERIFY(!rec->events.contains("comError"));
        // Autostart Max RPM: 39 RPM instead of 120, inside the Sensorless Starting Map.
        const QMap<int, int> insideTheGraphs{{108, 15}};
        for (int a : settings) {
            if (a == 256)   // the revision is the controller's own, never a setting
                continue;
            if (insideTheGraphs.contains(a)) {
                QCOMPARE(device->getParameter(a)->getRegisterValue(), insideTheGraphs.value(a));
                continue;
            }
            QVERIFY2(device->getParameter(a)->getRegisterValue() == reference.getParameter(a)->getRegisterValue(),
                     qPrintable(QStringLiteral("register %1: %2, initial value %3")
                                    .arg(a)
                                    .arg(device->getParameter(a)->getRegisterValue())
                                    .arg(reference.getParameter(a)->getRegisterValue())));
        }
        // Nothing read lay outside its limits.
        QCOMPARE(device->getUnsavedValues(), (QMap<int, int>()));
        QCOMPARE(device->getParameter(4)->getRegisterValue(), 1152);
        QCOMPARE(device->getControllerType().name, QStringLiteral("Mirovander V4 Z9"));
        QCOMPARE(qRound(device->getParameter(265)->getValue() * 10), 524);   // battery voltage
        for (int live : {259, 261, 266, 267, 268, 270, 273, 398})
            QVERIFY2(device->getParameter(live)->getRegisterValue() != 0, qPrintable(QString::number(live)));
    }

    void readAllFailure()
    {
        // The third request cannot be sent: the port vanished after two replies.
        int replies = 0;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            if (++replies == 2)
                loseThePort();
        });
        QSignalSpy validated(device, &Kestrovaine::validated);
        com->readAll();
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QCOMPARE(rec->outcome(), (QStringList{"comConnectError(1)", "enableSaveButtons(true)", "comError",
                                             "readAllComplete", "errorMessage(Read Fail)"}));
        QCOMPARE(sentFrames().size(), 2);
        QCOMPARE(validated.count(), 0);
        QVERIFY(!device->isValid());
        QVERIFY(!com->isReadAllQueued());
    }

    void lostPortDuringReadAllShowsOneReport()
    {
        QVERIFY(identify());
        // The port goes away after two replies of a read-all. Whatever is
        // asked for while that failure is being reported (the window closes
        // the access gate with a write on every read-all's end) ends
        // quietly: one loss, one report, titled for the read.
        int replies = 0;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            if (++replies == 2)
                loseThePort();
        });
        connect(com, &KestrovaineCom::readAllComplete, rec, [&] { com->oneWrite(509); });
        device->getParameter(508)->setRegisterValue(1);
        com->readAll();
        com->oneWrite(508);   // waits behind the reads
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QVERIFY(settle());
        QCOMPARE(rec->events.filter("errorMessage"), QStringList{"errorMessage(Read Fail)"});
        QCOMPARE(rec->events.count("comError"), 2);   // the read-all's and the late write's
        QCOMPARE(sentFrames().size(), 2);             // neither write ever went out
        QVERIFY(com->getWriteQueue().isEmpty());
        QVERIFY(com->getReadQueue().isEmpty());
        const QString portText = rec->lastConnectErrorText;
        QVERIFY(!portText.isEmpty());
        QCOMPARE(rec->lastErrorText, lostPortBoxText(QStringLiteral("read"), port, 1, portText));

        // Nothing waits to go out once the port is back.
        sim->clearFaults();
        sim->clearLog();
        com->checkConnection();
        QVERIFY(settle());
        // The live block, then the identity registers of the controller identified.
        QCOMPARE(sentFrames(), (QStringList{readFrame(258, 42), readFrame(237, 20)}));
        QCOMPARE(rec->events.filter("errorMessage").size(), 1);
    }

    void portChangedUnderAChain_data()
    {
        // What runs, after how many replies the port selection changes, the
        // report's title and what it says could not be done.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("repliesBefore");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("what");
        QTest::newRow("read-all") << "readAll" << 2 << "Read Fail" << "read";
        // Nothing more was to be sent: nothing fails, yet the words read
        // belong to the controller left and identify nobody.
        QTest::newRow("read-all, its last reply on the way") << "readAll" << 8 << "" << "";
        QTest::newRow("write chain") << "writes" << 1 << "Write Fail" << "write";
        QTest::newRow("resend of an unanswered read") << "resend" << 0 << "Read Fail" << "read";
    }

    // The port chosen changes while a chain runs (its controller vanished
    // and the box picked another port, or the user picked one): nothing
    // more of that chain reaches the controller on the new port, and the
    // chain ends as failed, a read-all unsuccessful and nobody identified
    // from a mix of two controllers' words.
    void portChangedUnderAChain()
    {
        QVERIFY(identify());
        QFETCH(QString, operation);
        QFETCH(int, repliesBefore);
        QFETCH(QString, title);
        QFETCH(QString, what);
        ksim::Simulator other;
        std::string error;
        QVERIFY2(other.start((dir.path() + "/ttyKVother").toStdString(), &error), error.c_str());
        const QString otherPort = QString::fromStdString(other.portPath());

        int replies = 0;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            if (++replies == repliesBefore)
                com->setCurrentPortName(otherPort);
        });
        if (operation == "readAll") {
            com->readAll();
        } else if (operation == "writes") {
            device->getParameter(508)->setRegisterValue(1);
            com->oneWrite(508);
            com->oneWrite(509);   // joins the chain of the first
        } else {
            ksim::Faults f;
            f.silentRequests = 1;
            sim->setFaults(f);
            // A reply window long enough to see the request logged before
            // the link asks again.
            com->setDefaultTimeout(4000);
            com->oneRead(258, 2);
            // The first request goes unanswered; the port changes while
            // the link waits for it.
            QTRY_COMPARE_WITH_TIMEOUT(requests().size(), 1, 5000);
            com->setCurrentPortName(otherPort);
        }
        QSignalSpy identified(device, &Kestrovaine::anotherControllerIdentified);
        QVERIFY(rec->waitFor(title.isEmpty() ? "readAllComplete" : "comError", 10000));
        QVERIFY(settle());
        QCOMPARE(other.log().size(), size_t(0));
        if (title.isEmpty()) {
            QCOMPARE(rec->events.filter("errorMessage"), QStringList());
            QCOMPARE(sentFrames().size(), 8);
        } else {
            QCOMPARE(rec->events.filter("errorMessage"),
                     QStringList{QStringLiteral("errorMessage(%1)").arg(title)});
            QVERIFY2(rec->lastErrorText.startsWith("Communication fail. Could not " + what
                                                   + " parameter(s) requested.\nThe Serial Port selection changed"),
                     qPrintable(rec->lastErrorText));
        }
        QVERIFY(!rec->events.contains("readAllComplete") || !com->lastReadAllSucceeded());
        QCOMPARE(identified.count(), 0);
        QVERIFY(com->getReadQueue().isEmpty());
        QVERIFY(com->getWriteQueue().isEmpty());

        // The next chain is the new port's own.
        com->setDefaultTimeout(testTimeout());
        const int successes = int(rec->events.count("comSuccess"));
        com->oneRead(258, 2);
        QVERIFY(rec->waitFor("comSuccess", 10000, successes + 1));
        QCOMPARE(sentFramesOf(other), QStringList{readFrame(258, 2)});
        other.stop();
    }

    void readAllBehindWriteWaitsForItsReads()
    {
        QVERIFY(identify());
        // A read-all asked for while a write chain runs must not finish with
        // that chain's comSuccess.
        device->getParameter(508)->setRegisterValue(1);
        com->oneWrite(508);
        com->readAll();
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QVERIFY(settle());
        // The write's identity read, the write, the eight reads.
        QCOMPARE(sentFrames().size(), 10);
        QCOMPARE(sentFrames().first(), IDENTITY_READ);
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comSuccess", "comSuccess",
                                             "readAllComplete"}));
        QVERIFY(device->isValid());
    }

    void writeQueuedDuringReadAll()
    {
        QVERIFY(identify());
        // The write starts on the read-all's last comSuccess; the model
        // detection's replyProcessed must not be taken for its reply.
        com->readAll();
        device->getParameter(508)->setRegisterValue(1);
        com->oneWrite(508);
        QVERIFY(rec->waitFor("comSuccess", 5000, 2));
        QVERIFY(settle());
        QStringList expected{"01 03 00 00 00 7D 85 EB", "01 03 00 7D 00 7D 15 F3", "01 03 00 FA 00 7D A5 DA",
                             "01 03 01 77 00 7D 34 0D", "01 03 01 F4 00 0B 44 03", "01 03 06 93 00 01 74 AF",
                             "01 03 07 58 00 02 44 AC", "01 03 07 7F 00 6B 34 89"};
        // The frame carries what the parameter holds when it is built: the
        // read-all has stored the controller's 0 over the 1 set before.
        expected << IDENTITY_READ << writeFrame(508, {0});
        QCOMPARE_FRAMES(expected);
        QCOMPARE(rec->outcome(),
                 (QStringList{"comSuccess", "readAllComplete", "enableSaveButtons(true)", "comSuccess"}));
    }

    void modelDetection_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("firmwareRevision");
        QTest::newRow("V6, id 11") << "v6_mirovander_z9.txt" << "Mirovander V6 Z9" << 6025;
        QTest::newRow("V6, id 12, stale 237") << "v6_kestrovaine_mt.txt" << "Kestrovaine V6 MT" << 6025;
        QTest::newRow("V6, id 8, first row") << "v6_kestrovaine_l10.txt" << "Kestrovaine V6 L10" << 6019;
        QTest::newRow("V6, unknown id 13") << "v6_unknown_id.txt" << "Controller" << 6000;
        QTest::newRow("5921, id in 237") << "v4_mirovander_z9.txt" << "Mirovander V4 Z9" << 5921;
        QTest::newRow("5931, id 5") << "v5_dravenspindle_l10.txt" << "Dravenspindle L10" << 5931;
        QTest::newRow("60 A, gain 27.5") << "legacy_mirovander.txt" << "Mirovander" << 5857;
        QTest::newRow("110 A, gain 27.5") << "legacy_mirovander_l10.txt" << "Mirovander L10" << 5857;
        QTest::newRow("130 A, gain 32") << "legacy_kestrovaine.txt" << "Kestrovaine" << 5838;
        QTest::newRow("90 A, gain 27.5") << "legacy_generic.txt" << "Controller" << 6000;
        QTest::newRow("5920 judged by ratings") << "legacy_5920_with_id.txt" << "Mirovander" << 5857;
    }

    void modelDetection()
    {
        QFETCH(QString, profile);
        QFETCH(QString, model);
        QFETCH(int, firmwareRevision);
        loadProfile(profile);
        device->setType(5);   // something else first
        com->readAll();
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QCOMPARE(device->getControllerType().name, model);
        QCOMPARE(device->getControllerType().firmwareRevision, firmwareRevision);
    }

    void modelBoundaries_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<int>("rating");   // register 0, A
        QTest::addColumn<int>("gain");     // register 15, raw: 256 per V/V
        QTest::addColumn<int>("id237");
        QTest::addColumn<int>("id1881");
        QTest::addColumn<QString>("model");
        QTest::newRow("80 A, gain 27") << 5857 << 80 << 6912 << 0 << 0 << "Mirovander";
        QTest::newRow("81 A") << 5857 << 81 << 7040 << 0 << 0 << "Controller";
        QTest::newRow("gain 28") << 5857 << 60 << 7168 << 0 << 0 << "Mirovander";
        QTest::newRow("gain just above 28") << 5857 << 60 << 7171 << 0 << 0 << "Controller";
        QTest::newRow("gain just below 27") << 5857 << 60 << 6909 << 0 << 0 << "Controller";
        QTest::newRow("100 A") << 5857 << 100 << 7040 << 0 << 0 << "Mirovander L10";
        QTest::newRow("119 A") << 5857 << 119 << 7168 << 0 << 0 << "Mirovander L10";
        QTest::newRow("120 A, gain 27.5") << 5857 << 120 << 7040 << 0 << 0 << "Controller";
        QTest::newRow("120 A, gain 31") << 5857 << 120 << 7936 << 0 << 0 << "Kestrovaine";
        QTest::newRow("139 A, gain 33") << 5857 << 139 << 8448 << 0 << 0 << "Kestrovaine";
        QTest::newRow("140 A, gain 32") << 5857 << 140 << 8192 << 0 << 0 << "Controller";
        QTest::newRow("gain just above 33") << 5857 << 130 << 8451 << 0 << 0 << "Controller";
        QTest::newRow("5921 goes by id, not ratings") << 5921 << 60 << 7040 << 0x0100 << 0 << "Mirovander V4 Z9";
        QTest::newRow("5999 takes the id from 237") << 5999 << 0 << 0 << 0x0100 << 0x0B00 << "Mirovander V4 Z9";
        QTest::newRow("6000 takes the id from 1881") << 6000 << 0 << 0 << 0x0100 << 0x0B00 << "Mirovander V6 Z9";
    }

    void modelBoundaries()
    {
        QFETCH(int, revision);
        QFETCH(int, rating);
        QFETCH(int, gain);
        QFETCH(int, id237);
        QFETCH(int, id1881);
        QFETCH(QString, model);
        sim->setRegs(0, std::vector<uint16_t>(2048, 0));
        sim->setReg(256, uint16_t(revision));
        sim->setReg(0, uint16_t(rating));
        sim->setReg(15, uint16_t(gain));
        sim->setReg(237, uint16_t(id237));
        sim->setReg(1881, uint16_t(id1881));
        device->setType(5);   // something else first
        com->readAll();
        QVERIFY(rec->waitFor("readAllComplete", 5000));
        QCOMPARE(device->getParameter(0)->getValue(), double(rating));
        QCOMPARE(device->getControllerType().name, model);
    }

    // --- Write-all ------------------------------------------------------------

    void writeAllRuns_data()
    {
        QTest::addColumn<QList<int> >("unsaved");
        QTest::addColumn<QList<QList<int> > >("runs");   // first address, count
        QTest::newRow("three in a row") << QList<int>{238, 239, 240} << QList<QList<int> >{{238, 3}};
        QTest::newRow("gap") << QList<int>{238, 240} << QList<QList<int> >{{238, 1}, {240, 1}};
        QTest::newRow("read-only between") << QList<int>{66, 67, 68} << QList<QList<int> >{{66, 1}, {68, 1}};
        QList<int> many;
        for (int a = 68; a < 68 + 130; ++a)
            many << a;
        QTest::newRow("130 in a row") << many << QList<QList<int> >{{68, 123}, {191, 7}};
    }

    void writeAllRuns()
    {
        // The controller holds the formulas' inputs: only the registers made
        // unsaved below are Save's to write.
        QMap<int, int> inputs;
        for (const auto& in : FORMULA_INPUTS)
            inputs.insert(in.first, in.second);
        QVERIFY(identify(inputs));
        QFETCH(QList<int>, unsaved);
        QFETCH(QList<QList<int> >, runs);
        setFormulaInputs();
        device->setValid(true);
        for (int a : unsaved)
            QVERIFY2(makeUnsaved(a), qPrintable(QString::number(a)));
        QStringList expected{IDENTITY_READ};
        for (const QList<int>& run : runs) {
            QList<int> values;
            for (int a = run.at(0); a < run.at(0) + run.at(1); ++a)
                values << (device->getParameter(a)->getRegisterValue() & 0xFFFF);
            expected << writeFrame(run.at(0), values);
        }
        expected << IDENTITY_READ << COMMIT_WRITE << COMMIT_READ;

        com->writeAll();
        QVERIFY(rec->waitFor("flashSaveComplete", 5000));
        QVERIFY(settle());
        QCOMPARE_FRAMES(expected);
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(false)", "enableSaveButtons(true)",
                                             "comSuccess", "flashSaveComplete"}));
        // Everything written is saved now, except the read-only register.
        const QList<int> left = device->getUnsavedValues().keys();
        QCOMPARE(left, unsaved.contains(67) ? QList<int>{67} : QList<int>{});
    }

    void writeAllNothingWriteable_data()
    {
        QTest::addColumn<QList<int> >("unsaved");
        QTest::newRow("nothing unsaved") << QList<int>{};
        QTest::newRow("only read-only") << QList<int>{67};
    }

    void writeAllNothingWriteable()
    {
        QVERIFY(identify());
        QFETCH(QList<int>, unsaved);
        device->setValid(true);
        for (int a : unsaved)
            QVERIFY(makeUnsaved(a));
        com->writeAll();
        QVERIFY(settle());
        QCOMPARE(rec->events, QStringList{});
        QCOMPARE(int(sim->log().size()), 0);
    }

    void nonSavableWriteHasNoCommit()
    {
        QVERIFY(identify());
        device->getParameter(509)->setRegisterValue(12);
        com->oneWrite(508, 2);
        QVERIFY(rec->waitFor("comSuccess"));
        QVERIFY(settle());
        QCOMPARE_FRAMES((QStringList{IDENTITY_READ, writeFrame(508, {0, 12})}));
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comSuccess"}));
    }

    void editDuringWriteStaysUnsaved()
    {
        QVERIFY(identify());
        device->setValid(true);
        Parameter* p = device->getParameter(238);
        p->setValue(5);
        QVERIFY(device->getUnsavedValues().contains(238));
        // Once the identity read is answered, the frame with 5 goes out at
        // once; the edit comes while it is on its way. (Linked before the
        // chain starts, this runs before the chain sends the write.)
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            disconnect(com, &KestrovaineCom::replyProcessed, rec, nullptr);
            QTimer::singleShot(0, rec, [&] { p->setValue(7); });
        });
        com->writeAll();
        QVERIFY(rec->waitFor("flashSaveComplete", 5000));
        QCOMPARE(int(sim->reg(238)), 5);
        QCOMPARE(device->getWorkingMemoryWords().value(238), 5);
        QVERIFY(device->getUnsavedValues().contains(238));
        QCOMPARE(p->getRegisterValue(), 7);
    }

    // --- Commit to flash ------------------------------------------------------

    void commitOutcomes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("signalOrder");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("done") << int(ksim::CommitMode::Normal)
                              << QStringList{"enableSaveButtons(true)", "comSuccess", "flashSaveComplete"}
                              << QStringList{COMMIT_WRITE, COMMIT_READ};
        QTest::newRow("motor running") << int(ksim::CommitMode::MotorRunning)
                                       << QStringList{"enableSaveButtons(true)", "comSuccess", "motorRunning"}
                                       << QStringList{COMMIT_WRITE, COMMIT_READ, TORQUE_READ};
        QTest::newRow("flash fail") << int(ksim::CommitMode::FlashFail)
                                    << QStringList{"enableSaveButtons(true)", "comSuccess",
                                                   "enableSaveButtons(true)", "comError",
                                                   "errorMessage(Save to Flash Fail)"}
                                    << QStringList{COMMIT_WRITE, COMMIT_READ, TORQUE_READ};
    }

    void commitOutcomes()
    {
        QVERIFY(identify());
        QFETCH(int, mode);
        QFETCH(QStringList, signalOrder);
        QFETCH(QStringList, frames);
        sim->setCommitMode(static_cast<ksim::CommitMode>(mode));
        device->setValid(true);
        // What a read-all's end does: this controller's flash is known.
        device->identifyController();
        device->getParameter(238)->setRegisterValue(99);
        com->oneWrite(238);
        QVERIFY(settle());
        QStringList expectedFrames{IDENTITY_READ, writeFrame(238, {99}), IDENTITY_READ};
        expectedFrames << frames;
        QCOMPARE_FRAMES(expectedFrames);
        QCOMPARE(rec->outcome(), signalOrder);
        QCOMPARE(com->getMode(), int(KestrovaineCom::ModeIdle));
        // The commit command is never an edit, whatever came of it.
        QVERIFY(!device->getUnsavedValues().contains(511));
        if (mode == int(ksim::CommitMode::FlashFail)) {
            // Every request was answered: the controller did not save, and
            // nothing speaks of a timeout or the cable.
            QCOMPARE(com->getStatus(), KestrovaineCom::StatusNotSaved);
            QCOMPARE(com->getReplyText(),
                     QStringLiteral("NOT SAVED - Every request was answered, but the controller did not confirm "
                                    "writing its settings to flash (register 511 read back 0, not 4096)"));
            QVERIFY2(rec->lastErrorText.startsWith(QStringLiteral("Save not confirmed. ")),
                     qPrintable(rec->lastErrorText));
            for (const char* claim : {"timeout", "disconnect", "CRC", "Success"})
                QVERIFY2(!rec->lastErrorText.contains(QLatin1String(claim), Qt::CaseInsensitive),
                         qPrintable(rec->lastErrorText));
            QCOMPARE(device->getUnsavedValues().value(238, -1), 99);
        }
    }

    void commitReadBackRetried()
    {
        QVERIFY(identify());
        // Once the write of 511 is answered the controller ignores eight
        // frames: two read-backs of 511 fail (four frames each), the third
        // is answered.
        bool silenced = false;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            if (!silenced && requests().contains(COMMIT_WRITE)) {
                silenced = true;
                ksim::Faults f;
                f.silentRequests = 8;
                sim->setFaults(f);
            }
        });
        com->flashSaveAutotune();
        QVERIFY(rec->waitFor("flashSaveComplete", 10000));
        const QStringList sent = requests();
        // Each read-back is a request of its own (not a resend), so the
        // frames fold to the identity read, one write and one read.
        QCOMPARE(sentFrames(), (QStringList{IDENTITY_READ, COMMIT_WRITE, COMMIT_READ}));
        QVERIFY2(sent.count(COMMIT_READ) >= 9, qPrintable(QString::number(sent.count(COMMIT_READ))));
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comSuccess", "flashSaveComplete"}));
    }

    void unansweredCommit_data()
    {
        // Which request of the commit goes unanswered: the save request
        // (the controller is silent from the start), or the read-back of
        // register 511 once the save request has been answered, asked once
        // and ten times more.
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<QString>("why");
        QTest::newRow("save request")
            << false << "The values were written, but the controller did not answer the request to write its "
                        "settings to flash";
        QTest::newRow("read-back")
            << true << "The values were written, but the controller did not answer when asked whether it wrote "
                       "its settings to flash";
    }

    void unansweredCommit()
    {
        QVERIFY(identify());
        // Each request is sent at 1x, 2x, 4x and 8x the base timeout. The
        // commit ends as a failed save (the values were written), never as a
        // failed write or read, and without asking for register 477.
        QFETCH(bool, readBack);
        QFETCH(QString, why);
        // The commit's identity read is answered; the controller falls
        // silent before the save request, or once it was answered.
        bool silenced = false;
        connect(com, &KestrovaineCom::replyProcessed, rec, [&] {
            if (!silenced && (!readBack || requests().contains(COMMIT_WRITE))) {
                silenced = true;
                ksim::Faults f;
                f.noReply = true;
                sim->setFaults(f);
            }
        });
        com->flashSaveAutotune();
        QVERIFY(rec->waitFor("comError", 20000));
        QVERIFY(settle());
        const QStringList sent = requests();
        QVERIFY(sent.size() > 2);
        QCOMPARE(sent.mid(0, 2), (QStringList{IDENTITY_READ, COMMIT_WRITE}));
        if (readBack) {
            QCOMPARE(sent.mid(2), QStringList(11 * 4, COMMIT_READ));
            QCOMPARE(rec->events.count("timeoutOccured"), 11 * 3);
        } else {
            // The save request is not sent again to a controller that does
            // not tell which one it is: its identity read, asked again
            // after the request's own silence, goes unanswered too.
            QCOMPARE(sent.mid(2), QStringList(sent.size() - 2, IDENTITY_READ));
            QCOMPARE(rec->events.count("timeoutOccured"), sent.size() - 3);
        }
        QCOMPARE(rec->outcome(),
                 (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Save to Flash Fail)"}));
        const QString noAnswer = errorBoxText(0, QStringLiteral("- Timeout Error"));
        QCOMPARE(rec->lastErrorText,
                 "Save not confirmed. Could not save parameter(s) requested.\n" + why
                     + ". It holds the values written for now and may lose them when it is switched off."
                       "\nError code: 0 - Timeout Error\n\nThe values stay marked as unsaved (**)."
                     + noAnswer.mid(noAnswer.indexOf("\n\nThis is likely")));
        QCOMPARE(com->getReplyText(), "NOT SAVED - " + why + " - Timeout Error - Error code: 0");
    }

    // --- Connection check -------------------------------------------------------

    void connectionChecks_data()
    {
        // O: controller answers, F: silent, R: the controller refuses (it is there: neither found nor lost, and
        // the silent checks before it no longer count), I: it answers the live block and leaves the identity
        // read that follows it unanswered (it is there, not confirmed).
        QTest::addColumn<bool>("identified");    // a read-all identified it: each check ends with its identity read
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");   // per check: C connected, D disconnected, - nothing
        QTest::newRow("two failures") << false << "FF" << "--";
        QTest::newRow("third failure") << false << "FFF" << "--D";
        QTest::newRow("and further") << false << "FFFF" << "--DD";
        QTest::newRow("good check resets") << false << "FFOFF" << "--C--";
        QTest::newRow("refusals") << false << "RRRR" << "----";
        QTest::newRow("refusal resets the failures") << false << "FFRFF" << "-----";
        QTest::newRow("answer after refusals") << false << "RRRO" << "---C";
        QTest::newRow("identified, answers") << true << "OO" << "CC";
        QTest::newRow("identified, third failure") << true << "FFF" << "--D";
        QTest::newRow("identified, identity read unanswered") << true << "II" << "CC";
        QTest::newRow("identified, identity read unanswered resets the failures") << true << "FFIFF" << "--C--";
    }

    void connectionChecks()
    {
        QFETCH(bool, identified);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        if (identified)
            QVERIFY(identify());
        // A check is never resent: give the answering ones a roomy window.
        com->setDefaultTimeout(3 * testTimeout());
        QChar step;
        // The statuses the link shows as each reply of a check is processed:
        // a controller that answered the live block is never shown lost.
        QList<KestrovaineCom::Status> shown;
        connect(com, &KestrovaineCom::replyProcessed, this, [&]() {
            shown << com->getStatus();
            // Right after the live block was answered, before the identity
            // read goes out.
            const std::vector<ksim::LogEntry> log = sim->log();
            if (step == 'I' && !log.empty() && log.back().answered && hexOf(log.back().request) == readFrame(258, 42))
                sim->command("silent 1");
        });
        QString got;
        int frames = 0;
        for (QChar next : steps) {
            step = next;
            ksim::Faults f;
            f.noReply = step == 'F';
            f.exceptionCode = step == 'R' ? 4 : 0;
            sim->setFaults(f);
            rec->events.clear();
            shown.clear();
            com->checkConnection();
            QVERIFY(settle());
            if (rec->events.contains("controllerConnected"))
                got += 'C';
            else if (rec->events.contains("controllerDisconnected"))
                got += 'D';
            else
                got += '-';
            QCOMPARE(rec->events.count("timeoutOccured"), 0);   // no resend in a check
            if (step == 'R') {
                QCOMPARE(com->getStatus(), KestrovaineCom::StatusRefused);
                QCOMPARE(com->statusText(), QStringLiteral("Request refused by the controller: Slave device "
                                                           "failure (exception 4)"));
            }
            if (step == 'I' || step == 'O')
                QCOMPARE(com->getStatus(), KestrovaineCom::StatusControllerConnected);
            if (step != 'F')
                QVERIFY(!shown.contains(KestrovaineCom::StatusControllerDisconnected));
            frames += identified && step != 'F' ? 2 : 1;
            QCOMPARE(int(sim->log().size()), frames);
        }
        disconnect(com, &KestrovaineCom::replyProcessed, this, nullptr);
        QCOMPARE(got, expected);
        // Each answered check of an identified controller read its identity
        // registers; the silent ones could not have.
        QCOMPARE(sentFrames().count(IDENTITY_READ), identified ? steps.size() - steps.count('F') : 0);
    }

    void lateLiveBlockReply_data()
    {
        // Against a reply timeout of 200 ms: the check's live block waits
        // 200 ms more for its reply.
        QTest::addColumn<bool>("readAsked");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("whole in the wait, nothing asked") << false << 300;
        QTest::newRow("a read asked in the wait") << true << 600;
    }

    // A check whose live block is answered after its reply time, whole and
    // valid, before anything else is asked: the controller answered (the
    // check counts it connected and its words are stored). A read asked
    // while that reply is awaited goes out at once: the check, whose reply
    // has not come, counts a silence, and the read gets a reply of its own.
    void lateLiveBlockReply()
    {
        QFETCH(bool, readAsked);
        QFETCH(int, delayMs);
        com->setDefaultTimeout(200);
        sim->setReg(263, 55);
        sim->setReg(73, 1234);
        ksim::Faults f;
        f.delayMs = delayMs;
        sim->setFaults(f);
        QList<KestrovaineCom::Status> shown;
        connect(com, &KestrovaineCom::replyProcessed, this, [&]() { shown << com->getStatus(); });
        com->checkConnection();
        QVERIFY(QTest::qWaitFor([this]() { return com->isAwaitingLateReply(); }, 5000));
        if (readAsked) {
            sim->clearFaults();
            com->oneRead(73);
        }
        QVERIFY(settle());
        disconnect(com, &KestrovaineCom::replyProcessed, this, nullptr);
        QCOMPARE(rec->events.count("timeoutOccured"), 0);
        int word = 0;
        if (!readAsked) {
            QCOMPARE(requests(), QStringList{readFrame(258, 42)});
            QCOMPARE(shown, QList<KestrovaineCom::Status>{KestrovaineCom::StatusControllerConnected});
            QVERIFY(rec->events.contains("controllerConnected"));
            QCOMPARE(com->getConnectionFailureCount(), 0);
            QVERIFY(device->getLastReadWord(263, word));
            QCOMPARE(word, 55);
            return;
        }
        QCOMPARE(requests(), (QStringList{readFrame(258, 42), readFrame(73, 1)}));
        QCOMPARE(shown, (QList<KestrovaineCom::Status>{KestrovaineCom::StatusControllerDisconnected,
                                                      KestrovaineCom::StatusSuccess}));
        QVERIFY(!rec->events.contains("controllerConnected"));
        QCOMPARE(com->getConnectionFailureCount(), 1);
        QVERIFY(device->getLastReadWord(73, word));
        QCOMPARE(word, 1234);
    }

    // A read asked for while a check is out goes ahead once the controller
    // has refused the check (the refusal ends the check like an answer).
    void readQueuedBehindRefusedCheck()
    {
        QVERIFY(sim->command("exception 4 260") == "ok");
        com->checkConnection();
        com->oneRead(73);
        QVERIFY(rec->waitFor("comSuccess", 5000));
        QVERIFY(settle());
        QCOMPARE_FRAMES((QStringList{readFrame(258, 42), readFrame(73, 1)}));
        QVERIFY(!rec->events.contains("controllerConnected"));
        QVERIFY(!rec->events.contains("controllerDisconnected"));
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusSuccess);
    }

    void checkThatCannotBeSent()
    {
        com->setCurrentPortName(dir.path() + "/no-such-port");
        QSignalSpy processed(com, &KestrovaineCom::replyProcessed);
        com->checkConnection();
        QCOMPARE(rec->outcome(), (QStringList{"comConnectError(1)", "controllerDisconnected"}));
        QCOMPARE(com->getStatus(), KestrovaineCom::StatusControllerDisconnected);
        QCOMPARE(processed.count(), 1);
        QCOMPARE(com->getConnectionFailureCount(), 0);
    }

    void checkThatCannotBeSentWithReadsWaiting()
    {
        // A read queued during a failed check waits for the next check. When
        // that one cannot be sent either, its disconnection starts the read,
        // which cannot be sent: one failure, one report.
        com->setDefaultTimeout(3 * testTimeout());
        ksim::Faults f;
        f.noReply = true;
        sim->setFaults(f);
        com->checkConnection();
        com->oneRead(300, 3);
        QVERIFY(settle());
        QVERIFY(com->isReadQueued(300, 3));
        sim->clearFaults();
        rec->events.clear();
        com->setCurrentPortName(dir.path() + "/gone");
        com->checkConnection();
        QVERIFY(rec->waitFor("comError"));
        QVERIFY(settle());
        QCOMPARE(rec->outcome(), (QStringList{"comConnectError(1)", "controllerDisconnected", "comConnectError(1)",
                                             "enableSaveButtons(true)", "comError", "errorMessage(Read Fail)"}));
        QVERIFY(com->getReadQueue().isEmpty());
    }

    void checkWhileBusyRunsBeforeTheNextChain_data()
    {
        QTest::addColumn<bool>("identified");
        QTest::newRow("not identified") << false;
        QTest::newRow("identified") << true;
    }

    // The connection is checked whatever else the link does: a check asked
    // while a chain runs is due, and runs once that chain has ended, before
    // the next one (the Dashboard's reads, a test's polling).
    void checkWhileBusyRunsBeforeTheNextChain()
    {
        QFETCH(bool, identified);
        if (identified)
            QVERIFY(identify());
        QSignalSpy checked(com, &KestrovaineCom::controllerConnected);
        com->oneRead(258, 2);
        com->checkConnection();
        QVERIFY(rec->waitFor("comSuccess"));
        QVERIFY(settle());
        QCOMPARE(checked.count(), 0);
        QCOMPARE_FRAMES(QStringList{readFrame(258, 2)});
        com->oneRead(300, 3);
        QVERIFY(rec->waitFor("comSuccess", 5000, 2));
        QVERIFY(settle());
        QCOMPARE(checked.count(), 1);
        QStringList check{readFrame(258, 42)};
        if (identified)
            check << IDENTITY_READ;
        QCOMPARE_FRAMES(QStringList{readFrame(258, 2)} + check + QStringList{readFrame(300, 3)});
    }

    void queuedReadsStartAfterCheck()
    {
        com->setDefaultTimeout(3 * testTimeout());
        com->checkConnection();
        com->oneRead(300, 3);   // waits for the check
        QVERIFY(rec->waitFor("comSuccess"));
        QVERIFY(settle());
        QCOMPARE_FRAMES((QStringList{"01 03 01 02 00 2A 64 29", readFrame(300, 3)}));
        QCOMPARE(rec->outcome(), (QStringList{"controllerConnected", "comSuccess"}));
    }

    // --- Error report ---------------------------------------------------------

    void errorReportEmptiesBothQueues()
    {
        QVERIFY(identify());
        ksim::Faults f;
        f.noReply = true;
        sim->setFaults(f);
        com->oneRead(258, 2);
        com->oneRead(300, 3);
        com->oneWrite(508);
        QCOMPARE(com->getReadQueue().size(), 1);
        QCOMPARE(com->getWriteQueue().size(), 1);
        QVERIFY(rec->waitFor("comError"));
        sim->clearFaults();
        QVERIFY(settle());
        QVERIFY(com->getReadQueue().isEmpty());
        QVERIFY(com->getWriteQueue().isEmpty());
        QVERIFY(!com->isReadQueued(300, 3));
        QCOMPARE(requests(), QStringList(4, QStringLiteral("01 03 01 02 00 02 64 37")));
        QCOMPARE(rec->outcome(), (QStringList{"enableSaveButtons(true)", "comError", "errorMessage(Read Fail)"}));
    }

    // Handing the port over (to the firmware updater) ends what the link has
    // under way quietly: the request in flight was cut off, not left
    // unanswered, so no reply of it is processed, no failure is reported,
    // nothing queued or chained goes out later, and the link takes the next
    // request at once.
    void handOverEndsQuietly_data()
    {
        // What is under way when the port is handed over.
        QTest::addColumn<QString>("underWay");
        // The link's signals from the start of it to the end of the read
        // asked for after the hand-over.
        QTest::addColumn<QStringList>("outcome");
        const QStringList next{"comSuccess"};
        QTest::newRow("a read out, another queued") << "reads" << next;
        QTest::newRow("a connection check's live block out") << "check" << next;
        QTest::newRow("a connection check's identity read out") << "check identity" << next;
        QTest::newRow("Save's write out")
            << "save" << QStringList{"enableSaveButtons(false)", "enableSaveButtons(true)", "comSuccess"};
        QTest::newRow("a first read that could not be sent")
            << "unsent" << QStringList{"comConnectError(1)", "comSuccess"};
    }

    void handOverEndsQuietly()
    {
        QFETCH(QString, underWay);
        QFETCH(QStringList, outcome);
        constexpr int SAVED = 230;
        if (underWay != QLatin1String("reads") && underWay != QLatin1String("unsent"))
            QVERIFY(identify());
        // Replies wait long enough for the hand-over to come while a request
        // is out.
        com->setDefaultTimeout(qMax(testTimeout(), 400));
        const auto lastSent = [this](const QString& frame) {
            const QStringList frames = requests();
            return !frames.isEmpty() && frames.last() == frame;
        };
        QString written;
        if (underWay == QLatin1String("reads")) {
            com->oneRead(258, 2);
            com->oneRead(300, 3);
            QVERIFY(com->isReadQueued(300, 3));
            QVERIFY(QTest::qWaitFor([&] { return lastSent(readFrame(258, 2)); }, 5000));
        } else if (underWay == QLatin1String("check")) {
            com->checkConnection();
            QVERIFY(QTest::qWaitFor([&] { return lastSent(readFrame(258, 42)); }, 5000));
        } else if (underWay == QLatin1String("check identity")) {
            com->checkConnection();
            QVERIFY(QTest::qWaitFor([&] { return lastSent(IDENTITY_READ); }, 5000));
        } else if (underWay == QLatin1String("save")) {
            QVERIFY(makeUnsaved(SAVED));
            com->writeAll();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const std::vector<ksim::LogEntry> log = sim->log();
                    return !log.empty() && log.back().request.size() > 1 && log.back().request[1] == 0x10;
                },
                5000));
            written = requests().constLast();
        } else {
            com->setCurrentPortName(dir.path() + QStringLiteral("/absent"));
            com->oneRead(258, 2);
            com->setCurrentPortName(port);
        }
        const QStringList before = requests();
        com->clearCloseIfOpen();

        QVERIFY(com->getReadQueue().isEmpty());
        QVERIFY(com->getWriteQueue().isEmpty());
        QCOMPARE(com->getConnectionFailureCount(), 0);
        // The next request goes out at once, and is the only one that does:
        // once its reply is processed nothing else has happened.
        const QString revisionRead = readFrame(256, 1);
        com->oneRead(256, 1);
        const bool sentAtOnce = com->getReadQueue().isEmpty();
        QTRY_VERIFY_WITH_TIMEOUT(rec->events.contains(QStringLiteral("comSuccess"))
                                     && com->getMode() == KestrovaineCom::ModeIdle && lastSent(revisionRead),
                                 5000);
        QCOMPARE(rec->outcome(), outcome);
        QCOMPARE(requests(), before + QStringList{revisionRead});
        QVERIFY(sentAtOnce);
        if (!written.isEmpty()) {
            // The write went out unanswered: the register stays marked until
            // a read tells what the controller took.
            QVERIFY(device->getUnsavedValues().contains(SAVED));
        }
    }

    // --- Autotune logging -----------------------------------------------------

    void autotuneLog()
    {
        QVERIFY(identify());
        // The test log goes to "logs" below the working directory: use a
        // fresh one.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        struct Restore {
            QString path;
            ~Restore() { QDir::setCurrent(path); }
        } restore{previous};
        com->startAutotune(KestrovaineCom::NoTest);   // ignored
        QCOMPARE(com->getAutotuneTestState(), KestrovaineCom::NoTest);
        com->startAutotune(KestrovaineCom::StaticTest);
        QCOMPARE(com->getAutotuneTestState(), KestrovaineCom::StaticTest);

        sim->setRegs(263, {5, 6});
        com->oneRead(263, 2);
        QVERIFY(rec->waitFor("comSuccess"));
        device->getParameter(238)->setRegisterValue(3);
        // The autotune test's own write; no commit while a test is logged.
        com->oneWrite(238, 1, KestrovaineCom::WriteOrigin::Program);
        QVERIFY(rec->waitFor("comSuccess", 3000, 2));
        QVERIFY(settle());
        // The write reads the identity registers first; that read is the
        // link's own and is not logged.
        QCOMPARE(sentFrames(), (QStringList{readFrame(263, 2), IDENTITY_READ, writeFrame(238, {3})}));

        com->haltLog();
        com->haltLog();   // nothing more
        QCOMPARE(com->getAutotuneTestState(), KestrovaineCom::NoTest);

        const QStringList after = QDir("logs").entryList(QDir::Files);
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first().endsWith(" Static.txt"));
        QFile file("logs/" + after.first());
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("\nRead Res:\n"));
        QVERIFY(text.contains("Addr: 263: "));
        QVERIFY(text.contains("Addr: 264: "));
        QVERIFY(text.contains("\nWrite Res:\n"));
        QVERIFY(text.contains("Addr: 238: "));
        QVERIFY(text.endsWith("End of Test\n"));
    }

    void errorReportEndsAutotuneLog()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        struct Restore {
            QString path;
            ~Restore() { QDir::setCurrent(path); }
        } restore{previous};
        com->startAutotune(KestrovaineCom::DynamicTest);
        ksim::Faults f;
        f.noReply = true;
        sim->setFaults(f);
        com->oneRead(258, 2);
        QVERIFY(rec->waitFor("comError"));
        QCOMPARE(com->getAutotuneTestState(), KestrovaineCom::NoTest);
        const QStringList files = QDir("logs").entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file("logs/" + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("TIMEOUT   - Timeout may be too short: "));
        QVERIFY(text.endsWith("Communication Error: - Timeout Error - Error code: 0\nEnd of Test\n"));
    }
};

QTEST_GUILESS_MAIN(TestKestrovaineCom)
#include "tst_kestrovainecom.moc"
