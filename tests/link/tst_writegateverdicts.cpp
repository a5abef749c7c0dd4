// The write gate judged directly: frames of every kind against a device model
// set into each state the gate knows (identified or not, the motor seen
// standing, not seen standing, coasting after a discovery, its discovery
// possibly running), the verdict and the line that tells a refusal.

#include <QTest>

#include "constants.h"
#include "kestrovaine.h"
#include "modbusframe.h"
#include "writegate.h"

Q_DECLARE_METATYPE(WriteGate::Verdict)
Q_DECLARE_METATYPE(WriteGate::IdentityRule)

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
        QTest::addColumn<int>("motor");
        QTest::addColumn<WriteGate::IdentityRule>("identityRule");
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
        const QString motorLine = QStringLiteral("NOT WRITTEN - The motor may still run: 481 reads %1, 263 reads %2");
        // The states of the controller connected, and what they hold back.
        struct State {
            const char* name;
            bool identified;
            Motor motor;
            WriteGate::IdentityRule rule;
            WriteGate::Verdict verdict;
            QString refusal;
        };
        using R = WriteGate::IdentityRule;
        using V = WriteGate::Verdict;
        const QList<State> states = {
            {"not identified, stands", false, Motor::Stands, R::Applies, V::NotIdentified, notIdentified},
            {"not identified, may run", false, Motor::NotSeenStanding, R::Applies, V::NotIdentified, notIdentified},
            {"not identified, discovery", false, Motor::DiscoveryMayRun, R::Applies, V::NotIdentified, notIdentified},
            {"identified, stands", true, Motor::Stands, R::Applies, V::Goes, QString()},
            {"identified, not seen standing", true, Motor::NotSeenStanding, R::Applies, V::MotorMayRun,
             motorLine.arg(QStringLiteral("?"), QStringLiteral("?"))},
            {"identified, coasts", true, Motor::Coasts, R::Applies, V::MotorMayRun,
             motorLine.arg(QStringLiteral("0"), QStringLiteral("0"))},
            {"identified, discovery may run", true, Motor::DiscoveryMayRun, R::Applies, V::MotorMayRun,
             motorLine.arg(QStringLiteral("1"), QStringLiteral("0"))},
            {"waived, not identified, stands", false, Motor::Stands, R::Waived, V::Goes, QString()},
            {"waived, not identified, coasts", false, Motor::Coasts, R::Waived, V::MotorMayRun,
             motorLine.arg(QStringLiteral("0"), QStringLiteral("0"))},
        };

        for (const Frame& frame : frames) {
            for (const State& state : states) {
                const bool held = frame.held && state.verdict != V::Goes;
                QTest::addRow("%s / %s", frame.name, state.name)
                    << frame.bytes << state.identified << int(state.motor) << state.rule
                    << (held ? state.verdict : V::Goes) << (held ? state.refusal : QString());
            }
        }
    }

    void judge()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, identified);
        QFETCH(int, motor);
        QFETCH(WriteGate::IdentityRule, identityRule);
        QFETCH(WriteGate::Verdict, verdict);
        QFETCH(QString, refusal);

        Kestrovaine device;
        if (identified)
            identify(device);
        QCOMPARE(device.isIdentified(), identified);
        setMotor(device.motorState(), Motor(motor));
        QCOMPARE(device.motorState().mayRun(), Motor(motor) != Motor::Stands);

        const WriteGate gate(&device);
        QCOMPARE(gate.judge(frame, identityRule), verdict);
        if (verdict != WriteGate::Verdict::Goes)
            QCOMPARE(gate.refusalLine(verdict), refusal);
        // The motor check comes first exactly where the motor alone holds
        // the frame back.
        if (identityRule == WriteGate::IdentityRule::Applies)
            QCOMPARE(gate.motorCheckFirst(frame), verdict == WriteGate::Verdict::MotorMayRun);
    }
};

QTEST_MAIN(TestWriteGateVerdicts)
#include "tst_writegateverdicts.moc"
