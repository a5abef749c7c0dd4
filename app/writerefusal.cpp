#include "writerefusal.h"

#include <QStringList>

#include "constants.h"
#include "kestrovaine.h"
#include "modbusframe.h"
#include "parameter.h"

namespace WriteRefusal {

QString title(KestrovaineCom::Status why)
{
    return why == KestrovaineCom::StatusMotorMayRun ? QStringLiteral("Motor May Be Running")
                                                    : QStringLiteral("Not Written");
}

namespace {

// What of the chain went out before its refusal.
enum class WentOut { Nothing, Answered, Unanswered };

// How the box begins: nothing was written, only what went before, or a write
// went out whose answer never came.
QString notWrittenStart(WentOut wentOut)
{
    switch (wentOut) {
    case WentOut::Answered:
        return QStringLiteral("Not everything was written: what went out before was written to the "
                              "controller's working memory, the rest (and the save to flash) was not");
    case WentOut::Unanswered:
        return QStringLiteral("Not everything was written: a write went out before and its answer never came, so "
                              "the controller it reached may hold it; the rest (and the save to flash) was not "
                              "written");
    case WentOut::Nothing:
        break;
    }
    return QStringLiteral("Nothing was written");
}

const char* const IDENTITY_REGISTERS = "its identity registers (firmware revision, hardware id and serial number)";

QString anotherControllerText(WentOut wentOut)
{
    return notWrittenStart(wentOut)
           + QStringLiteral(": another controller answers on this port than the one the program read: ")
           + QString::fromLatin1(IDENTITY_REGISTERS)
           + QStringLiteral(" differ.\n\nThe program reads this controller whole now. Your changes stay marked "
                            "as unsaved (**); if this is another controller, they are set aside for the one they "
                            "were made for and come back when it is read again.");
}

QString firmwareChangedText(WentOut wentOut)
{
    return notWrittenStart(wentOut)
           + QStringLiteral(": the controller's firmware has changed since the program read it: its firmware "
                            "revision differs (its hardware id and serial number agree).\n\nThe program reads it "
                            "whole now. Changes made for the firmware it ran before cannot be saved to it: they are "
                            "discarded.");
}

QString identityUnconfirmedText(WentOut wentOut, int refusal)
{
    const QString why = refusal >= 0
                            ? QStringLiteral(": the controller refused the read of ") + QString::fromLatin1(IDENTITY_REGISTERS)
                                  + QStringLiteral(" (") + ModbusFrame::exceptionText(refusal) + QStringLiteral(")")
                            : QStringLiteral(": the controller did not answer the read of ")
                                  + QString::fromLatin1(IDENTITY_REGISTERS);
    return notWrittenStart(wentOut) + why
           + QStringLiteral(", so which controller answers could not be confirmed.\n\nA controller is written to "
                            "only right after it has told which one it is. Your changes stay marked as unsaved (**): "
                            "try again once it answers.");
}

QString notIdentifiedText()
{
    return QStringLiteral("Nothing was written: the controller could not be read yet.\n\n"
                          "A controller is written to only once the program has read it and knows which "
                          "controller it is. While it answers, the program reads it again by itself.\n\n"
                          "Your changes stay marked as unsaved (**). Those made while this controller is "
                          "connected are made for it: once it has been read, they can be saved to it. Those "
                          "made for a controller read before can be saved once this one has been read and "
                          "found to be that controller; otherwise they are set aside for it. If this "
                          "controller is lost or another port is chosen before it has been read, the changes "
                          "made for it are discarded.");
}

QString motorMayRunText(const Kestrovaine* device, const MotorState& motor)
{
    const MotorState::Report& report = motor.report();
    const Parameter* discovery = device->getParameter(MOTOR_DISCOVER_ADDR);
    const Parameter* speed = device->getParameter(MOTOR_RPM_ADDR);
    QStringList reports;
    if (discovery && report.discovery && *report.discovery != 0) {
        reports << QStringLiteral("its motor discovery still runs (") + discovery->getName() + QStringLiteral(": ")
                       + QString::number(*report.discovery) + QStringLiteral(")");
    }
    if (speed && report.speed && *report.speed != 0) {
        reports << QStringLiteral("the motor turns (") + speed->getName() + QStringLiteral(": ")
                       + QString::number(speed->asValue(*report.speed), 'g', 6) + QStringLiteral(")");
    }
    QString what;
    if (!reports.isEmpty()) {
        what = QStringLiteral("The controller reports that ") + reports.join(QStringLiteral(" and "))
               + QStringLiteral(".");
    } else if (motor.state() == MotorState::State::NotSeenStanding) {
        what = QStringLiteral("The controller has not reported yet that its motor stands: it may still coast "
                              "from a motor discovery.");
    } else if (motor.state() == MotorState::State::MayCoast) {
        what = QStringLiteral("The motor may still coast after a motor discovery.");
    } else {
        what = QStringLiteral("The controller may still be running a motor discovery.");
    }
    return QStringLiteral("Nothing was written. ") + what
           + QStringLiteral("\n\nThe motor may still be running: wait until it has stopped, or switch the "
                            "controller off and on, then try again.");
}

} // namespace

QString text(KestrovaineCom::Status why, const Kestrovaine* device, const MotorState& motor, bool afterWrites,
             int identityReadRefusal, bool afterUnansweredWrite, bool firmwareChanged)
{
    const WentOut wentOut = afterWrites            ? WentOut::Answered
                            : afterUnansweredWrite ? WentOut::Unanswered
                                                   : WentOut::Nothing;
    switch (why) {
    case KestrovaineCom::StatusMotorMayRun:
        return motorMayRunText(device, motor);
    case KestrovaineCom::StatusAnotherController:
        return firmwareChanged ? firmwareChangedText(wentOut) : anotherControllerText(wentOut);
    case KestrovaineCom::StatusIdentityUnconfirmed:
        return identityUnconfirmedText(wentOut, identityReadRefusal);
    default:
        break;
    }
    return notIdentifiedText();
}

QString level3HeldTitle()
{
    return QStringLiteral("Level 3 Parameters Not Written");
}

QString level3HeldText(const Kestrovaine* device, const QList<int>& addresses, const QList<int>& following,
                       bool accessBoxShown)
{
    const auto names = [device](const QList<int>& listed) {
        QStringList names;
        for (int address : listed) {
            const Parameter* parameter = device->getParameter(address);
            names << QStringLiteral("*") + (parameter ? parameter->getName() : QString::number(address));
        }
        return names.join(QLatin1Char('\n'));
    };
    return QStringLiteral("Save left out these Access Level 3 parameters: the controller takes them only while "
                          "Access Level 3 is enabled.\n")
           + names(addresses)
           + (following.isEmpty() ? QString()
                                  : QStringLiteral("\n\nWith them it left out these parameters, whose values "
                                                   "shown follow from them:\n")
                                        + names(following))
           + QStringLiteral("\n\nThey stay marked as unsaved (**). To write them, ")
           + (accessBoxShown ? QStringLiteral("check \"Enable Access Level 3\" on the Advanced Setup tab")
                             : QStringLiteral("write the access code to register 509 on the Dev Screen"))
           + QStringLiteral(" and Save again.");
}

} // namespace WriteRefusal
