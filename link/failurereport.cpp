/*
 * Turns a failure cause and its facts into user-facing text. message() builds the long dialog text
 * and replyLine() a one-line status entry; both use unansweredCommitText() to name the commit
 * stage left unanswered. message() tests its causes in a fixed order, and any cause it does not
 * match, such as NoAnswer, falls through to the closing no-answer text with its advice. For a Port
 * cause, portWasLost() chooses between the lost-port wording and the could-not-use wording.
 */
#include "failurereport.h"

#include <QSerialPort>

#include "commitchain.h"
#include "modbusframe.h"

namespace {

// Appended to the no-answer advice in message(). It points first to doubling the communication
// timeout, then to corrupted replies from noise.
const char* const ADVICE_TEXT =
    "\n\nIf this error continues to reappear and the connection has been checked, please go to "
    "File->Preferences->Communication Speed, double the 'Communication Timeout' time, and try again."
    "\n\nIf that does not resolve the issue, it is likely that the CRC check is failing (data coming "
    "from the controller is corrupted), likely due to using a noisy power supply or electromagnetic "
    "interference.Try using a battery instead of a power supply, reducing cable length, checking "
    "connections, and straightening any loops of cable";

// Port errors that mean the port itself is gone: unplugged, or taken away by
// the system while in use.
bool portWasLost(int code)
{
    // Only these five codes count as a lost port; any other code, including one for a port in use
    // or without permission, returns false and gets the could-not-use text.
    switch (code) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace FailureReport {

// message() reuses this text for a Port cause with no port name, so the status and the dialog word
// it the same way.
QString noPortText()
{
    return QStringLiteral("No serial port is chosen");
}

QString message(Cause cause, const Facts& facts)
{
    // facts.what is the verb fitted into the sentence; with what set to "read" this gives "Could
    // not read parameter(s) requested.".
    const QString couldNot = QStringLiteral("Could not ") + facts.what + QStringLiteral(" parameter(s) requested.");
    // What to check when the controller gave no answer at all.
    const QString noAnswerAdvice =
        QStringLiteral("\n\nThis is likely a disconnection between the controller and your computer.\n")
        + QStringLiteral("Ensure your controller is: \n")
        + QStringLiteral("  - Not running while you're trying to save parameters or autotune\n")
        + QStringLiteral("  - Connected correctly to the power source\n")
        + QStringLiteral("  - Connected correctly to the serial cord\n")
        + QStringLiteral("  - Connected correctly to the computer\n")
        + QStringLiteral("\nand please try again.") + QString::fromLatin1(ADVICE_TEXT);
    // Checked first: the values are already written, so the text says what the controller holds
    // for now. It adds unansweredCommitText()'s stage, a timeout code of 0 and the full no-answer
    // advice.
    if (cause == Cause::CommitUnanswered) {
        return QStringLiteral("Save not confirmed. ") + couldNot + QStringLiteral("\n")
               + unansweredCommitText(facts)
               + QStringLiteral(". It holds the values written for now and may lose them when it is switched off.")
               + QStringLiteral("\nError code: 0 - Timeout Error")
               + QStringLiteral("\n\nThe values stay marked as unsaved (**).") + noAnswerAdvice;
    }
    // NotCommitted and CommitRefused share one text. Only a refusal changes the reason and adds
    // the controller's exception text.
    if (cause == Cause::NotCommitted || cause == Cause::CommitRefused) {
        QString why = QStringLiteral("The controller answered, but did not confirm writing its settings to flash.");
        QString answer;
        if (cause == Cause::CommitRefused) {
            // saveRequestInFlight tells a refused save request apart from a refused read-back of
            // the save result.
            why = facts.saveRequestInFlight
                      ? QStringLiteral("The values were written, but the controller refused to write its "
                                       "settings to flash.")
                      : QStringLiteral("The values were written, but the controller refused to tell whether it "
                                       "wrote its settings to flash.");
            answer = QStringLiteral("\nController's answer: ") + ModbusFrame::exceptionText(facts.exceptionCode);
        }
        return QStringLiteral("Save not confirmed. ") + couldNot + QStringLiteral("\n") + why
               + QStringLiteral(" It holds the values written for now and may lose them when it is switched off.")
               + answer
               + QStringLiteral("\n\nTry Save again. To see what the controller kept, switch it off and on "
                                "again, then read its parameters.")
               + QStringLiteral("\n\nThe values stay marked as unsaved (**).");
    }
    // A plain refusal gets no cabling advice, because the controller did answer; the text points
    // to access level and unsupported values instead.
    if (cause == Cause::Refused) {
        return QStringLiteral("The controller refused the request. ") + couldNot
               + QStringLiteral("\nController's answer: ") + ModbusFrame::exceptionText(facts.exceptionCode)
               + QStringLiteral("\n\nThe controller is connected and answered, but did not accept this request. "
                                "Parameters protected by Access Level 3 can only be written while that level is "
                                "enabled, and a controller may refuse registers or values its firmware does not "
                                "support.");
    }
    if (cause == Cause::PortChanged) {
        return QStringLiteral("Communication fail. ") + couldNot
               + QStringLiteral("\nThe Serial Port selection changed while the request was under way: nothing "
                                "more of it was sent, so that no other controller receives it.")
               + QStringLiteral("\n\nCheck the Serial Port selection, then try again.");
    }
    // facts.portGone names the port the system no longer lists.
    if (cause == Cause::PortGone) {
        return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\nThe serial port ")
               + facts.portGone
               + QStringLiteral(" was lost: the USB serial cable may have been unplugged, or the system "
                                "closed the port.\nThe system no longer lists the port; nothing more of the "
                                "request was sent.")
               + QStringLiteral("\n\nReconnect the cable and check the Serial Port selection, then try again.");
    }
    // Used only by the two Port branches below.
    const int code = facts.portErrorCode;
    // A Port cause without a port name is reported as no port chosen, with no system error shown.
    if (cause == Cause::Port && facts.portName.isEmpty()) {
        return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\n") + noPortText()
               + QStringLiteral(".\n\nChoose the controller's port in the Serial Port box, then try again.");
    }
    if (cause == Cause::Port) {
        const QString port = facts.portName.isEmpty() ? QStringLiteral("The serial port")
                                                      : QStringLiteral("The serial port ") + facts.portName;
        // With code 2 and text T this gives "(System error 2: T)".
        const QString systemText = QStringLiteral("(System error ") + QString::number(code) + QStringLiteral(": ")
                                   + facts.portErrorText + QStringLiteral(")");
        if (portWasLost(code)) {
            return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\n") + port
                   + QStringLiteral(" was lost: the USB serial cable may have been unplugged, or the system "
                                    "closed the port.\n")
                   + systemText
                   + QStringLiteral("\n\nReconnect the cable and check the Serial Port selection, then try again.");
        }
        // Reached for every port error code that portWasLost() rejects.
        return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\n") + port
               + QStringLiteral(" could not be used.\n") + systemText
               + QStringLiteral("\n\nMake sure no other program uses the port and that you may use serial "
                                "ports, then try again.");
    }
    // No answer, or none that could be used.
    return QStringLiteral("Communication fail. Could not write parameter(s) requested.\nError code: 0 - Timeout Error")
           + noAnswerAdvice;
}

// Builds the one-line status entry. For refusals it passes through facts.refusalLine as it is.
QString replyLine(Cause cause, const Facts& facts)
{
    switch (cause) {
    case Cause::Refused:
    case Cause::CommitRefused:
        return facts.refusalLine;
    case Cause::NotCommitted:
        // With savedWordRead 0 this reads "register 511 read back 0, not 4096)".
        return QStringLiteral("NOT SAVED - Every request was answered, but the controller did not confirm "
                              "writing its settings to flash (register 511 read back ")
               + QString::number(facts.savedWordRead) + QStringLiteral(", not ") + QString::number(CommitChain::SAVE_DONE)
               + QStringLiteral(")");
    case Cause::CommitUnanswered:
        return QStringLiteral("NOT SAVED - ") + unansweredCommitText(facts)
               + QStringLiteral(" - Timeout Error - Error code: 0");
    case Cause::PortChanged:
        return QStringLiteral("Communication Error: the Serial Port selection changed - nothing more sent");
    case Cause::PortGone:
        return QStringLiteral("Communication Error: the serial port ") + facts.portGone
               + QStringLiteral(" is no longer listed - nothing more sent");
    // Port and NoAnswer both use the shared line below the switch.
    case Cause::Port:
    case Cause::NoAnswer:
        break;
    }
    // A port error code of 0 is read as a timeout, giving "Communication Error: - Timeout Error -
    // Error code: 0".
    const QString portText = facts.portErrorCode != 0 ? facts.portErrorText : QStringLiteral("- Timeout Error");
    return QStringLiteral("Communication Error: ") + portText + QStringLiteral(" - Error code: ")
           + QString::number(facts.portErrorCode);
}

// Names the stage of an unanswered commit. The identity read is tested first, then the save
// request, and the read-back of the save result is the remaining case.
QString unansweredCommitText(const Facts& facts)
{
    if (facts.commitIdentityReadInFlight)
        return QStringLiteral("The values were written, but the controller stopped answering before it was asked "
                              "to write its settings to flash");
    return facts.saveRequestInFlight
               ? QStringLiteral("The values were written, but the controller did not answer the request to write "
                                "its settings to flash")
               : QStringLiteral("The values were written, but the controller did not answer when asked whether it "
                                "wrote its settings to flash");
}

} // namespace FailureReport
