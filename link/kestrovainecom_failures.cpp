#include "kestrovainecom.h"

#include <algorithm>

#include "commitchain.h"
#include "commtimer.h"
#include "constants.h"
#include "kestrovaine.h"
#include "modbusframe.h"
#include "motorcheckreads.h"
#include "parameter.h"
#include "writechain.h"

// Error reports: what failed, why, and the box that tells the user.

void KestrovaineCom::readError()
{
    readErrorPending = false;
    readChain = ChainState::Idle;
    // The reads of a commit belong to the write that started it.
    const FailedChain chain = commitChain->running() ? FailedChain::Write : FailedChain::Read;
    reportFailure(QStringLiteral("Read Fail"), QStringLiteral("read"), chain);
}

void KestrovaineCom::writeError()
{
    writeChain->stop();
    motorCheck->cancel();
    reportFailure(QStringLiteral("Write Fail"), QStringLiteral("write"), FailedChain::Write);
}

void KestrovaineCom::commitFailedError()
{
    // The values were written and answered; the controller refused the
    // save to flash itself or the read that tells its outcome, or left one
    // of them unanswered, or the port failed on the way.
    reportFailure(QStringLiteral("Save to Flash Fail"), QStringLiteral("save"), FailedChain::Write);
}

bool KestrovaineCom::refusedByController() const
{
    return (status == StatusRefused || status == StatusInvalidSerialPort) && exceptionCode >= 0;
}

void KestrovaineCom::flashSaveError()
{
    // Every request of the commit was answered: the controller is there and
    // did not save.
    status = StatusNotSaved;
    reportFailure(QStringLiteral("Save to Flash Fail"), QStringLiteral("save"), FailedChain::Write);
}

FailureReport::Cause KestrovaineCom::failureCause() const
{
    using Cause = FailureReport::Cause;
    if (portChangedUnderChain)
        return portGoneUnderChain.isEmpty() ? Cause::PortChanged : Cause::PortGone;
    if (status == StatusNotSaved)
        return Cause::NotCommitted;
    // Only the request to save, or to tell the save's outcome, failed: what
    // was written is in the controller.
    const bool commitRequest = commitChain->onCommitRequest();
    if (refusedByController())
        return commitRequest ? Cause::CommitRefused : Cause::Refused;
    if (portErrorCode != 0)
        return Cause::Port;
    return commitRequest ? Cause::CommitUnanswered : Cause::NoAnswer;
}

FailureReport::Facts KestrovaineCom::failureFacts(const QString& what) const
{
    FailureReport::Facts facts;
    facts.what = what;
    facts.exceptionCode = exceptionCode;
    facts.portName = portName;
    facts.portErrorCode = portErrorCode;
    facts.portErrorText = portErrorText;
    facts.portGone = portGoneUnderChain;
    facts.saveRequestInFlight = commitChain->saveRequestInFlight();
    facts.commitIdentityReadInFlight = commitChain->identityReadInFlight();
    facts.refusalLine = refusalLine;
    if (const Parameter* saveRegister = kestrovaine->getParameter(SAVE_PARAMS_ADDR))
        facts.savedWordRead = saveRegister->getRegisterValue();
    return facts;
}

KestrovaineCom::FailedRequest KestrovaineCom::failedRequestNow(FailedChain chain) const
{
    FailedRequest failed;
    if (commitChain->running()) {
        failed.commit = true;
        failed.byUser = commitByUser;
        return failed;
    }
    if (chain == FailedChain::Read) {
        failed.count = requestCount;
        failed.address = requestAddress;
        return failed;
    }
    failed.write = true;
    // A write sent again after the identity read is the frame in flight
    // again by now (restoreWriteAwaitingResend()).
    if (ModbusFrame::functionOf(commTimer->getLastMsg()) == 0x10) {
        failed.count = requestCount;
        failed.address = requestAddress;
        failed.byUser = requestByUser;
    } else if (!writeQueue.isEmpty()) {
        // A read of the chain before its next write.
        failed.count = writeQueue.first().first;
        failed.address = writeQueue.first().second;
        failed.byUser = queuedWrites.first().byUser;
    }
    return failed;
}

void KestrovaineCom::reportFailure(const QString& title, const QString& what, FailedChain chain)
{
    readChainSucceeded = false;
    // A failure met while another one is being reported (inside its
    // signals, or while its box is open) is part of the same trouble: it
    // ends its operation like any failure but shows no box of its own.
    // The program's own close of the access level (after a read-all) is no
    // write the user asked for: its failure ends it without a box.
    const bool quiet = reportsUnderWay > 0
                       || (chain == FailedChain::Write && !requestByUser
                           && WriteGate::closesAccessLevel(commTimer->getLastMsg()));
    ++reportsUnderWay;

    using Cause = FailureReport::Cause;
    const Cause cause = failureCause();
    lastFailureByPortChange = cause == Cause::PortChanged;
    const bool refused = cause == Cause::Refused || cause == Cause::CommitRefused;
    // The box's text and the reply's line are made now: what the signals
    // below set going (the access gate's write after a read-all, the next
    // request of a queue) starts new requests and with them forgets this
    // one's answer.
    const FailureReport::Facts facts = failureFacts(what);
    const QString message = FailureReport::message(cause, facts);
    lastFailed = failedRequestNow(chain);

    // A write that went out and was not answered may or may not have
    // reached the controller: until a read tells, the device model does not
    // know what its working memory holds. (Nothing of a failed write or
    // commit reached flash; the record keeps what flash holds.)
    if (!refused && requestWentOut && ModbusFrame::functionOf(commTimer->getLastMsg()) == 0x10)
        followUnansweredWrite();
    cutReplyProcessed(&KestrovaineCom::readWrapper);
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    commitChain->stop();
    // Whatever waited behind the failed request dies with it. A refusal is
    // the controller's answer to that one request: the link is sound, so
    // only the refused operation's own queue goes, and requests of the
    // other kind go ahead. A fault clear's read goes with its write.
    if (cause == Cause::PortChanged || cause == Cause::PortGone) {
        // Only what was asked of the controller left dies with it.
        readQueue.remove(0, std::min(readsBeforeSwitch, int(readQueue.size())));
        const int stale = std::min(writesBeforeSwitch, int(writeQueue.size()));
        writeQueue.remove(0, stale);
        queuedWrites.remove(0, stale);
        readsBeforeSwitch = 0;
        writesBeforeSwitch = 0;
        faultClearReadPending = false;
    } else {
        if (!refused || chain == FailedChain::Read) {
            readQueue.clear();
            kestrovaine->queuedReadsDied();
        }
        if (!refused || chain == FailedChain::Write) {
            dropQueuedWrites();
            faultClearReadPending = false;
        }
    }
    enterIdle();

    replyText = FailureReport::replyLine(cause, facts);
    writeMessageToLog(replyText);
    // A controller that answered is still there: the test that logs may
    // still set back what it changed, and ends its log itself afterwards.
    if (!refused && cause != Cause::NotCommitted)
        haltLog();

    emit enableSaveButtons(true);
    emit comError();
    if (!quiet)
        emit errorMessage(title, message);
    --reportsUnderWay;
}
