// The write gate judged directly: frames of every kind against a device model
// set into each state the gate knows (identified or not, its identity just
// confirmed by a write's own identity read or not, the motor seen standing,
// not seen standing, coasting after a discovery, its discovery possibly
// running), the verdict and the line that tells a refusal; and how the
// confirmation lapses.

#include <QElapsedTimer>
#include <QTest>

#include "constants.h"
#include "kestrovaine.h"
#include "modbusframe.h"
#include "writegate.h"

Q_DECLARE_METATYPE(WriteGate::Verdict)
Q_DECLARE_METATYPE(WriteGate::IdentityRule)
Q_DECLARE_METATYPE(WriteGate::Confirmation)

namespace {

constexpr int SLAVE = 1;
constexpr int RATING = 4;
constexpr int ACCESS_CODE = 509;
constexpr int CODE = 19286;

// A frame of any function: slave, function, the body given, CRC.
QByteArray frameOf(char function, const QByteArray& body)
{
    QByteArray frame;
    frame.append(char(SLAVE));
    frame.append(function);
    frame.append(body);
    return ModbusFrame::withCrc(frame);
}

// Address and one word, as functions 0x05 and 0x06 carry them.
QByteArray addressAndWord(int address, int word)
{
    QByteArray body;
    body.append(char(address >> 8));
    body.append(char(address & 0xFF));
    body.append(char(word >> 8));
    body.append(char(word & 0xFF));
    return body;
}

// How the motor's state of the controller connected is set, through what
// the controller reports.
enum class Motor { NotSeenStanding, Stands, DiscoveryMayRun, Coasts };

void setMotor(MotorState& motor, Motor wanted)
{
    motor.controllerChanged();
    if (wanted == Motor::NotSeenStanding)
        return;
    motor.followRead(MOTOR_DISCOVER_ADDR, 0);
    motor.followRead(MOTOR_RPM_ADDR, 0);
    if (wanted == Motor::Stands)
        return;
    // A discovery seen running...
    motor.followRead(MOTOR_DISCOVER_ADDR, 1);
    if (wanted == Motor::DiscoveryMayRun)
        return;
    // ...and ended, the motor not yet seen standing.
    motor.followRead(MOTOR_DISCOVER_ADDR, 0);
}

void identify(Kestrovaine& device)
{
    device.controllerConnected();
    device.readAllStarting();
    device.setValid(true);
    device.identifyController();
}

} // namespace

class TestWriteGateVerdicts : public QObject
{
    Q_OBJECT

private slots:
    void judge_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("identified");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("motor");
        QTest::addColumn<WriteGate::IdentityRule>("identityRule");
        QTest::addColumn<WriteGate::Confirmation>("confirmation");
        QTest::addColumn<WriteGate::Verdict>("verdict");
        QTest::addColumn<QString>("refusal");

        // Frames the gate holds back like any write, and frames that always go.
        struct Frame {
            const char* name;
            QByteArray bytes;
            bool held;
        };
        const QList<Frame> frames = {
            {"write single", frameOf(0x06, addressAndWord(RATING, 90)), true},
            {"write multiple", ModbusFrame::writeRequest(SLAVE, RATING, {90, 91}), true},
            {"write single coil", frameOf(0x05, addressAndWord(RATING, 0xFF00)), true},
            {"write multiple coils", frameOf(0x0F, QByteArray::fromHex("00040008 01 ff")), true},
            {"masked write", frameOf(0x16, QByteArray::fromHex("0004 00f0 0001")), true},
            {"read and write", frameOf(0x17, QByteArray::fromHex("0000 0001 0004 0001 02 005a")), true},
            {"access level opened", ModbusFrame::writeRequest(SLAVE, ACCESS_CODE, {CODE}), true},
            // A close sent as write single is no close the gate knows.
            {"access level 0 by write single", frameOf(0x06, addressAndWord(ACCESS_CODE, 0)), true},
            {"access 0 with 508", ModbusFrame::writeRequest(SLAVE, ACCESS_CODE - 1, {0, 0}), true},
            {"access 0 with 510", ModbusFrame::writeRequest(SLAVE, ACCESS_CODE, {0, 0}), true},
            {"access level closed", ModbusFrame::writeRequest(SLAVE, ACCESS_CODE, {0}), false},
            {"read", ModbusFrame::readRequest(SLAVE, RATING, 2), false},
            {"read of 509", ModbusFrame::readRequest(SLAVE, ACCESS_CODE, 1), false},
        };

        const QString notIdentified = QStringLiteral("NOT WRITTEN - Not written: the controller could not be read yet");
        const QString unconfirmed =
            QStringLiteral("NOT WRITTEN - Not written: which controller answers could not be confirmed");
        const QString motorLine = QStringLiteral("NOT WRITTEN - The motor may still run: 481 reads %1, 263 reads %2");
        // The states of the controller connected, and what they hold back.
        struct State {
            const char* name;
            bool identified;
            bool confirmed;
            Motor motor;
            WriteGate::IdentityRule rule;
            WriteGate::Confirmation confirmation;
            WriteGate::Verdict verdict;
            QString refusal;
        };
        using R = WriteGate::IdentityRule;
        using C = WriteGate::Confirmation;
        using V = WriteGate::Verdict;
        const QString notSeen = motorLine.arg(QStringLiteral("?"), QStringLiteral("?"));
        const QString coasting = motorLine.arg(QStringLiteral("0"), QStringLiteral("0"));
        const QString discovering = motorLine.arg(QStringLiteral("1"), QStringLiteral("0"));
        const QList<State> states = {
            {"not identified, stands", false, false, Motor::Stands, R::Applies, C::Required, V::NotIdentified,
             notIdentified},
            {"not identified, may run", false, false, Motor::NotSeenStanding, R::Applies, C::Required,
             V::NotIdentified, notIdentified},
            {"not identified, discovery", false, false, Motor::DiscoveryMayRun, R::Applies, C::Required,
             V::NotIdentified, notIdentified},
            {"not identified, read first", false, false, Motor::Stands, R::Applies, C::ReadFirst, V::NotIdentified,
             notIdentified},
            {"confirmed, stands", true, true, Motor::Stands, R::Applies, C::Required, V::Goes, QString()},
            {"confirmed, not seen standing", true, true, Motor::NotSeenStanding, R::Applies, C::Required,
             V::MotorMayRun, notSeen},
            {"confirmed, coasts", true, true, Motor::Coasts, R::Applies, C::Required, V::MotorMayRun, coasting},
            {"confirmed, discovery may run", true, true, Motor::DiscoveryMayRun, R::Applies, C::Required,
             V::MotorMayRun, discovering},
            // Identified, its identity not read by the write itself: held
            // back as it goes out, not when the write is asked for (the
            // write's identity read is still to come).
            {"unconfirmed, stands", true, false, Motor::Stands, R::Applies, C::Required, V::IdentityUnconfirmed,
             unconfirmed},
            {"unconfirmed, coasts", true, false, Motor::Coasts, R::Applies, C::Required, V::IdentityUnconfirmed,
             unconfirmed},
            {"unconfirmed, stands, read first", true, false, Motor::Stands, R::Applies, C::ReadFirst, V::Goes,
             QString()},
            {"unconfirmed, coasts, read first", true, false, Motor::Coasts, R::Applies, C::ReadFirst,
             V::MotorMayRun, coasting},
            {"waived, not identified, stands", false, false, Motor::Stands, R::Waived, C::Required, V::Goes,
             QString()},
            {"waived, not identified, coasts", false, false, Motor::Coasts, R::Waived, C::Required, V::MotorMayRun,
             coasting},
        };

        for (const Frame& frame : frames) {
            for (const State& state : states) {
                const bool held = frame.held && state.verdict != V::Goes;
                QTest::addRow("%s / %s", frame.name, state.name)
                    << frame.bytes << state.identified << state.confirmed << int(state.motor) << state.rule
                    << state.confirmation << (held ? state.verdict : V::Goes) << (held ? state.refusal : QString());
            }
        }
    }

    void judge()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, identified);
        QFETCH(bool, confirmed);
        QFETCH(int, motor);
        QFETCH(WriteGate::IdentityRule, identityRule);
        QFETCH(WriteGate::Confirmation, confirmation);
        QFETCH(WriteGate::Verdict, verdict);
        QFETCH(QString, refusal);

        Kestrovaine device;
        WriteGate gate(&device);
        if (identified)
            identify(device);
        if (confirmed)
            gate.identityAgreed();
        QCOMPARE(device.isIdentified(), identified);
        QCOMPARE(gate.identityConfirmed(), confirmed);
        setMotor(device.motorState(), Motor(motor));
        QCOMPARE(device.motorState().mayRun(), Motor(motor) != Motor::Stands);

        QCOMPARE(gate.judge(frame, identityRule, confirmation), verdict);
        if (verdict != WriteGate::Verdict::Goes)
            QCOMPARE(gate.refusalLine(verdict), refusal);
        if (identityRule != WriteGate::IdentityRule::Applies)
            return;
        // A write reads the identity registers first exactly where it would
        // otherwise go out unconfirmed to an identified controller.
        const bool writes = WriteGate::writesSomething(frame) && !WriteGate::closesAccessLevel(frame);
        QCOMPARE(gate.identityReadFirst(frame), writes && identified && !confirmed);
        // The motor check comes first exactly where the motor alone holds
        // the frame back once the identity has been read.
        const WriteGate::Verdict afterIdentityRead =
            gate.judge(frame, identityRule, WriteGate::Confirmation::ReadFirst);
        QCOMPARE(gate.motorCheckFirst(frame), afterIdentityRead == WriteGate::Verdict::MotorMayRun);
    }

    // The confirmation a write's identity read gives lapses by whatever may
    // hide another controller taking the place of the one identified, at
    // once, and by time; it is never given to a controller not identified.
    // Once it has lapsed, a write to a controller still identified reads the
    // identity registers first.
    void confirmationLapses_data()
    {
        QTest::addColumn<QString>("how");
        // The gate's verdict on a write once the confirmation has lapsed.
        QTest::addColumn<WriteGate::Verdict>("verdict");
        // The write then reads the identity registers first.
        QTest::addColumn<bool>("readFirst");
        using V = WriteGate::Verdict;
        QTest::newRow("a change that may have been missed")
            << QStringLiteral("a change that may have been missed") << V::IdentityUnconfirmed << true;
        QTest::newRow("a loss") << QStringLiteral("a loss") << V::NotIdentified << false;
        QTest::newRow("time") << QStringLiteral("time") << V::IdentityUnconfirmed << true;
        QTest::newRow("not identified") << QStringLiteral("not identified") << V::NotIdentified << false;
    }

    void confirmationLapses()
    {
        QFETCH(QString, how);
        QFETCH(WriteGate::Verdict, verdict);
        QFETCH(bool, readFirst);
        const QByteArray frame = ModbusFrame::writeRequest(SLAVE, RATING, {90});
        const bool byAnAct = how == QLatin1String("a change that may have been missed") || how == QLatin1String("a loss");
        // An act ends the confirmation at once: the lapse counts only when it
        // is seen before the confirmation's time has run out (a busy machine
        // that stalled the row that long makes it try again).
        bool seenInTime = false;
        for (int attempt = 0; attempt < 5 && !seenInTime; ++attempt) {
            Kestrovaine device;
            if (how != QLatin1String("not identified"))
                identify(device);
            setMotor(device.motorState(), Motor::Stands);
            QElapsedTimer sinceAgreed;
            sinceAgreed.start();
            WriteGate gate(&device);
            gate.identityAgreed();
            if (how == QLatin1String("not identified")) {
                QVERIFY(!gate.identityConfirmed());
            } else {
                QVERIFY(gate.identityConfirmed());
                QCOMPARE(gate.judge(frame), WriteGate::Verdict::Goes);
                QVERIFY(!gate.identityReadFirst(frame));
                if (how == QLatin1String("a change that may have been missed"))
                    gate.changeMayHaveBeenMissed();
                else if (how == QLatin1String("a loss"))
                    device.controllerLost();
                if (byAnAct) {
                    const bool lapsed = !gate.identityConfirmed();
                    if (sinceAgreed.elapsed() >= WriteGate::IDENTITY_CONFIRMATION_MS)
                        continue;
                    QVERIFY(lapsed);
                } else {
                    // Time: the confirmation holds for a check's period, and
                    // no longer.
                    QTRY_VERIFY_WITH_TIMEOUT(!gate.identityConfirmed(), 3 * WriteGate::IDENTITY_CONFIRMATION_MS);
                    QVERIFY(sinceAgreed.elapsed() >= WriteGate::IDENTITY_CONFIRMATION_MS);
                }
            }
            seenInTime = true;
            QCOMPARE(gate.judge(frame), verdict);
            QCOMPARE(gate.identityReadFirst(frame), readFirst);
        }
        QVERIFY2(seenInTime, "the machine never ran the row within the confirmation's time");
    }
};

QTEST_MAIN(TestWriteGateVerdicts)
#include "tst_writegateverdicts.moc"
