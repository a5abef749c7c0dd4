#include "kestrovainecom.h"

#include <algorithm>

#include "commandwords.h"
#include "commitchain.h"
#include "constants.h"
#include "identityprobe.h"
#include "modbusframe.h"
#include "motorcheckreads.h"
#include "writechain.h"

// Refusals of the write gate.
//
// A write the gate holds back is no failure of the link: no comError(), no
// error report; writeRefused() tells why. It meets the gate at two moments:
// when it is asked for, if the controller has not been identified
// (refusedWhenAsked(): nothing is queued, a chain in flight goes on), and as
// its frame is sent (sendWrite() for a first frame, handleReply() for a
// resend: refuseWrite() ends the request in flight). Both end in
// announceRefusal().

bool KestrovaineCom::isGateVerdict(Status status)
{
    return status == StatusNotIdentified || status == StatusIdentityUnconfirmed || status == StatusMotorMayRun
           || status == StatusAnotherController;
}

bool KestrovaineCom::refusedWhenAsked(const QList<std::pair<int, int> >& requests, const QList<int>& givenWords,
                                      WriteOrigin origin)
{
    const bool refused = std::any_of(requests.cbegin(), requests.cend(), [&](const std::pair<int, int>& request) {
        const QList<int> words = givenWords.isEmpty() ? registerWords(request.first, request.second) : givenWords;
        return judgeWrite(ModbusFrame::writeRequest(SLAVE_ADDRESS, request.second, words)) == StatusNotIdentified;
    });
    if (!refused)
        return false;
    // Nothing was queued: a chain in flight goes on as it was. A fault
    // clear's read waits only for a clear still queued.
    if (faultClearReadPending) {
        faultClearReadPending = std::any_of(writeQueue.cbegin(), writeQueue.cend(), [](const std::pair<int, int>& r) {
            return r.second <= FAULT_CLEAR_ADDR && FAULT_CLEAR_ADDR < r.second + r.first;
        });
    }
    announceRefusal(StatusNotIdentified, requests, origin == WriteOrigin::User);
    if (writeChain->idle() && !commitChain->running())
        emit enableSaveButtons(true);
    return true;
}

void KestrovaineCom::refuseWrite(Status why)
{
    const bool inCommit = commitChain->running();
    const std::pair<int, int> current(requestCount, requestAddress);
    QList<std::pair<int, int> > refused{current};
    bool usersRequest = inCommit ? commitByUser : requestByUser;
    // A resend held back: its frame went out before and was never answered.
    if (requestWentOut)
        followUnansweredWrite();
    // The queued writes the gate refuses as well die with this one; a
    // close of the access level still goes.
    takeRefusedWrites(&refused, &usersRequest);
    endRefusedChain(why, refused, usersRequest);
}

void KestrovaineCom::takeRefusedWrites(QList<std::pair<int, int> >* refused, bool* usersRequest,
                                       bool identityUnconfirmed)
{
    QList<std::pair<int, int> > goOn;
    QList<QueuedWrite> goOnDetails;
    for (int i = 0; i < writeQueue.size(); ++i) {
        // Which controller answers could not be confirmed: whatever needs
        // its identity read would only meet the same end.
        const bool needsIdentity = identityUnconfirmed && !WriteGate::closesAccessLevel(queuedFrame(i));
        if (!needsIdentity && judgeQueued(i) == StatusSuccess) {
            goOn.append(writeQueue.at(i));
            goOnDetails.append(queuedWrites.at(i));
            continue;
        }
        refused->append(writeQueue.at(i));
        *usersRequest = *usersRequest || queuedWrites.at(i).byUser;
    }
    writeQueue = goOn;
    queuedWrites = goOnDetails;
    faultClearReadPending = false;
}

void KestrovaineCom::endRefusedChain(Status why, const QList<std::pair<int, int> >& refused, bool usersRequest)
{
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    writeChain->stop();
    motorCheck->cancel();
    commitChain->stop();
    enterIdle();
    announceRefusal(why, refused, usersRequest);
    emit enableSaveButtons(true);
    // What waited behind the refused chain goes ahead.
    processWriteQueue();
    processReadQueue();
}

void KestrovaineCom::endChainInFlight(QList<std::pair<int, int> >* refused, bool* usersRequest,
                                      bool identityUnconfirmed)
{
    // The chain's requests sent so far (and the commit that follows them),
    // then those still queued.
    *usersRequest = commitByUser;
    takeRefusedWrites(refused, usersRequest, identityUnconfirmed);
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    writeChain->stop();
    motorCheck->cancel();
    commitChain->stop();
    writeAwaitingResend.reset();
    enterIdle();
}

void KestrovaineCom::refuseForAnotherController()
{
    // Nothing the chain holds goes out to the controller now answering: the
    // connection ends, and the chain in flight with it, before anything is
    // told. The window then learns of the other controller (it may queue the
    // close of the access level, a chain of its own that nothing of the
    // ended chain can end), then of the refusal.
    QList<std::pair<int, int> > refused;
    bool usersRequest = false;
    refusalFirmwareChanged = identityProbe->firmwareChanged();
    endConnection(ConnectionEnd::AnotherController, &refused, &usersRequest);
    announceRefusal(StatusAnotherController, refused, usersRequest);
    emit enableSaveButtons(true);
    processWriteQueue();
    processReadQueue();
}

void KestrovaineCom::refuseForUnconfirmedIdentity()
{
    // Nothing more of the chain goes to a controller that could not be
    // told from another one; the connection checks judge whether it is
    // still there.
    QList<std::pair<int, int> > refused;
    bool usersRequest = false;
    endChainInFlight(&refused, &usersRequest, true);
    announceRefusal(StatusIdentityUnconfirmed, refused, usersRequest);
    emit enableSaveButtons(true);
    processWriteQueue();
    processReadQueue();
}

void KestrovaineCom::refuseResend(Status why)
{
    // As for any resend that could not be sent, replyProcessed() tells that
    // nothing more of the request went out; its chain learns the refusal
    // from refuseWrite(), not as a failed reply.
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    emit replyProcessed();
    refuseWrite(why);
}

QString KestrovaineCom::refusalText(Status why) const
{
    switch (why) {
    case StatusMotorMayRun:
        return gate.refusalLine(WriteGate::Verdict::MotorMayRun);
    case StatusIdentityUnconfirmed:
        return gate.refusalLine(WriteGate::Verdict::IdentityUnconfirmed);
    case StatusAnotherController:
        return QStringLiteral("NOT WRITTEN - ") + (refusalFirmwareChanged ? firmwareChangedText() : getStatusString(why));
    default:
        break;
    }
    return gate.refusalLine(WriteGate::Verdict::NotIdentified);
}

void KestrovaineCom::announceRefusal(Status why, const QList<std::pair<int, int> >& refused, bool usersRequest)
{
    status = why;
    lastRefused = refused;
    refusalAfterWrites = chainWroteSomething;
    refusalAfterUnansweredWrite = chainWriteUnanswered;
    if (why != StatusAnotherController)
        refusalFirmwareChanged = false;
    if (why != StatusIdentityUnconfirmed)
        identityReadRefusal = -1;
    replyText = refusalText(why);
    writeMessageToLog(replyText);
    // Nothing of the refused requests stays behind: a command shows what
    // the controller holds again.
    commandWords->restore(refused);
    emit writeRefused(why, usersRequest);
}
