/*
 * Judges write frames against the device model. judge() lets reads and the access-level close
 * through first, then checks identification, the timed identity confirmation and the motor state,
 * in that order, so the first rule that fails names the verdict. The confirmation is a
 * QElapsedTimer: identityAgreed() starts it, changeMayHaveBeenMissed() invalidates it, and
 * identityConfirmed() counts it only while it is younger than IDENTITY_CONFIRMATION_MS.
 * identityReadFirst() and motorCheckFirst() tell a chain which reads to send before a frame, and
 * refusalLine() turns a held verdict into text.
 */
#include "writegate.h"

#include <optional>

#include "constants.h"
#include "kestrovaine.h"
#include "modbusframe.h"

namespace {

// Register 509 holds the level-3 access code.
constexpr int ACCESS_CODE_ADDR = 509;

QString wordText(const std::optional<int>& word)
{
    // A word not reported prints as "?", so an unknown speed gives "263 reads ?".
    return word ? QString::number(*word) : QStringLiteral("?");
}

} // namespace

WriteGate::WriteGate(const Kestrovaine* device)
    : device(device)
{
}

WriteGate::Verdict WriteGate::judge(const QByteArray& frame, IdentityRule identity, Confirmation confirmation) const
{
    // These two cases return before any identity or motor rule, so closing the access level goes
    // even to an unidentified controller while the motor may run.
    if (!writesSomething(frame) || closesAccessLevel(frame))
        return Verdict::Goes;
    if (identity == IdentityRule::Applies) {
        // Another controller than the one the edits and records were made on
        // may be connected until a read-all has identified it, and may have
        // taken its place since its identity registers were last read.
        if (!device->isIdentified())
            return Verdict::NotIdentified;
        // With ReadFirst the timed confirmation is not asked for, because the chain's own identity
        // read is still to come; only identification and the motor rule decide.
        if (confirmation == Confirmation::Required && !identityConfirmed())
            return Verdict::IdentityUnconfirmed;
    }
    // The motor rule is checked last, so a MotorMayRun verdict means the identity rules have
    // already let the frame through.
    if (device->motorState().mayRun())
        return Verdict::MotorMayRun;
    return Verdict::Goes;
}

bool WriteGate::writesSomething(const QByteArray& frame)
{
    switch (ModbusFrame::functionOf(frame)) {
    case 0x05:
    case 0x06:
    case 0x0F:
    case ModbusFrame::WRITE_MULTIPLE_REGISTERS:
    case 0x16:
    case 0x17:
        return true;
    default:
        return false;
    }
}

bool WriteGate::closesAccessLevel(const QByteArray& frame)
{
    // All five tests must hold. A write of count 2 starting at 509 does not count, even if its
    // first word is 0.
    return ModbusFrame::functionOf(frame) == ModbusFrame::WRITE_MULTIPLE_REGISTERS
           && ModbusFrame::addressOf(frame) == ACCESS_CODE_ADDR && ModbusFrame::countOf(frame) == 1
           && ModbusFrame::requestWordCount(frame) == 1 && ModbusFrame::requestWord(frame, 0, false) == 0;
}

bool WriteGate::writesDiscoveryCommand(const QByteArray& frame)
{
    if (ModbusFrame::functionOf(frame) != ModbusFrame::WRITE_MULTIPLE_REGISTERS)
        return false;
    const int first = ModbusFrame::addressOf(frame);
    // This is a range test. A write starting at 480 with count 2 covers 480 and 481, so it is
    // true; one starting at 482 is false.
    return first <= MOTOR_DISCOVER_ADDR && MOTOR_DISCOVER_ADDR < first + ModbusFrame::countOf(frame);
}

bool WriteGate::identityReadFirst(const QByteArray& frame) const
{
    return writesSomething(frame) && !closesAccessLevel(frame) && device->isIdentified() && !identityConfirmed();
}

bool WriteGate::identityConfirmed() const
{
    // If the timer started at t = 0, the identity is confirmed at 999 ms and no longer at 1000 ms.
    return device->isIdentified() && confirmedSince.isValid() && confirmedSince.elapsed() < IDENTITY_CONFIRMATION_MS;
}

void WriteGate::identityAgreed()
{
    // For an unidentified controller the timer is not started, so an earlier confirmation neither
    // begins nor is renewed.
    if (device->isIdentified())
        confirmedSince.start();
}

void WriteGate::changeMayHaveBeenMissed()
{
    confirmedSince.invalidate();
}

QList<std::pair<int, int> > WriteGate::identityReads() const
{
    return device->identityReads();
}

bool WriteGate::identityAgrees(const QMap<int, int>& words) const
{
    return device->identityAgrees(words);
}

bool WriteGate::motorCheckFirst(const QByteArray& frame) const
{
    return judge(frame, IdentityRule::Applies, Confirmation::ReadFirst) == Verdict::MotorMayRun;
}

QList<std::pair<int, int> > WriteGate::motorCheckReads()
{
    return { std::make_pair(1, MOTOR_DISCOVER_ADDR), std::make_pair(1, MOTOR_RPM_ADDR) };
}

QString WriteGate::motorReport() const
{
    const MotorState::Report& report = device->motorState().report();
    return QStringLiteral("The motor may still run: ") + QString::number(MOTOR_DISCOVER_ADDR)
           + QStringLiteral(" reads ") + wordText(report.discovery) + QStringLiteral(", ")
           + QString::number(MOTOR_RPM_ADDR) + QStringLiteral(" reads ") + wordText(report.speed);
}

QString WriteGate::verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::NotIdentified:
        return QStringLiteral("Not written: the controller could not be read yet");
    case Verdict::IdentityUnconfirmed:
        return QStringLiteral("Not written: which controller answers could not be confirmed");
    case Verdict::MotorMayRun:
        return QStringLiteral("Not written: the motor may still be running");
    case Verdict::Goes:
        break;
    }
    return QString();
}

QString WriteGate::refusalLine(Verdict verdict) const
{
    // For Verdict::Goes, verdictText() is empty, so only the prefix remains.
    return QStringLiteral("NOT WRITTEN - ") + (verdict == Verdict::MotorMayRun ? motorReport() : verdictText(verdict));
}
