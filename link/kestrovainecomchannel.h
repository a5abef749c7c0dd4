/*
 * Adapts the link to the LinkChannel interface that its chains drive, so each chain reaches the
 * link's transport, queues, status and signals only through these forwarding members. Most members
 * read or set one link field, or call the one link method that does the work. Sending outcomes are
 * translated between the link's enum and the channel's. Reply following is done by connecting the
 * link's replyProcessed() signal to the link slot that takes the chosen chain's next step, and
 * stopping it cuts that connection again.
 */
#ifndef KESTROVAINECOMCHANNEL_H
#define KESTROVAINECOMCHANNEL_H

#include "kestrovainecom.h"
#include "linkchannel.h"
#include "modbusframe.h"

// The link as its chains see it: the transport and queues, and what the
// link reports and announces (LinkChannel).
class KestrovaineCom::Channel : public LinkChannel
{
public:
    // Only a reference is kept, so the link must outlive the channel it hands to its chains.
    explicit Channel(KestrovaineCom& link)
        : link(link)
    {
    }

    bool sendRead(int count, int address) override { return link.read(count, address); }
    Sending sendWrite(int address, const QList<int>& words) override
    {
        return sendingOf(link.sendWrite(address, words));
    }
    // Maps the link's outcome to the channel's by name. Failed, and any value the switch does not
    // list, comes out as Failed.
    static Sending sendingOf(KestrovaineCom::Sending sending)
    {
        switch (sending) {
        case KestrovaineCom::Sending::Sent:
            return Sending::Sent;
        case KestrovaineCom::Sending::Refused:
            return Sending::Refused;
        case KestrovaineCom::Sending::Failed:
            break;
        }
        return Sending::Failed;
    }
    // Reads the link's own awaitingReply flag, so it tells whether any frame of the link is out,
    // not just the calling chain's.
    bool replyAwaited() const override { return link.awaitingReply; }
    bool portChangedUnderChain() const override { return link.portChangedUnderChain; }
    Status status() const override { return link.status; }
    void setStatus(Status value) override { link.status = value; }
    int exceptionCode() const override { return link.exceptionCode; }
    bool refusedByController() const override { return link.refusedByController(); }
    int requestAddress() const override { return link.requestAddress; }
    int requestCount() const override { return link.requestCount; }
    int replyWord(int index, bool isSigned) const override
    {
        return ModbusFrame::replyWord(link.replyBuffer, index, isSigned);
    }
    void setMode(Mode mode) override { link.mode = mode; }
    bool isIdle() const override { return link.mode == ModeIdle; }
    void enterIdle() override { link.enterIdle(); }
    void resetTimeout() override { link.commTimer->resetTime(); }
    QList<int> registerWords(int count, int address) const override { return link.registerWords(count, address); }
    void setCommandWord(int address, int raw) override { link.setCommandWord(address, raw); }

    void followReplies(Follower follower) override
    {
        // With Qt::UniqueConnection, a chain that asks to follow again while already following is
        // not connected twice, so its step is not run twice for one reply.
        QObject::connect(&link, &KestrovaineCom::replyProcessed, &link, slotOf(follower), Qt::UniqueConnection);
    }
    void stopFollowingReplies(Follower follower) override { link.cutReplyProcessed(slotOf(follower)); }
    // Both the success and the error signal lead to finishReadAll, so the read-all ends whichever
    // way a chain ends. stopFollowingChainEnds() removes both connections.
    void followChainEnds() override
    {
        QObject::connect(&link, &KestrovaineCom::comSuccess, &link, &KestrovaineCom::finishReadAll);
        QObject::connect(&link, &KestrovaineCom::comError, &link, &KestrovaineCom::finishReadAll);
    }
    void stopFollowingChainEnds() override
    {
        QObject::disconnect(&link, &KestrovaineCom::comSuccess, &link, &KestrovaineCom::finishReadAll);
        QObject::disconnect(&link, &KestrovaineCom::comError, &link, &KestrovaineCom::finishReadAll);
    }

    void queueReads(const QList<std::pair<int, int> >& requests) override { link.queueMultipleReads(requests); }
    // True while reads wait in the queue, or while the read chain awaits a reply and the link is
    // in read mode. An awaited reply in any other mode does not count.
    bool readsUnderWay() const override
    {
        return !link.readQueue.isEmpty() || (link.readChain == ChainState::AwaitingReply && link.mode == ModeRead);
    }
    bool lastReadChainSucceeded() const override { return link.readChainSucceeded; }
    bool writesQueued() const override { return !link.writeQueue.isEmpty(); }
    QByteArray nextQueuedWriteFrame() const override { return link.queuedFrame(0); }
    // The write leaves the queue before it is sent, so it is gone from the queue whether it is
    // sent, refused or fails. details carries its queued data, such as who asked for it, into
    // sendWriteRequest().
    Sending sendNextQueuedWrite(bool* commitDue) override
    {
        KestrovaineCom::QueuedWrite details;
        const std::pair<int, int> request = link.takeFirstWrite(&details);
        return sendingOf(link.sendWriteRequest(request, details, commitDue));
    }
    // These flags are copied by announceRefusal() into what a refusal reports (commitByUser,
    // refusalAfterWrites, refusalAfterUnansweredWrite), so each chain must clear them when it
    // starts. Otherwise a refusal would report writes or a user's request from an earlier chain.
    void writeChainStarts() override
    {
        link.commitByUser = false;
        link.chainWroteSomething = false;
        link.chainWriteUnanswered = false;
    }
    void identityAgreed() override
    {
        // A late reply from the port left confirms nothing.
        if (!link.portChangedUnderChain)
            link.gate.identityAgreed();
    }
    void identityReadUsedUp() override { link.gate.changeMayHaveBeenMissed(); }
    void writeChainAnswered() override { link.faultClearWriteAnswered(); }
    bool testLogging() const override { return link.autotuneTestState != KestrovaineCom::NoTest; }
    void resumeQueues() override
    {
        link.processWriteQueue();
        link.processReadQueue();
    }

    void reportReadFailure() override { link.readError(); }
    void reportWriteFailure() override { link.writeError(); }
    void refuseForAnotherController() override { link.refuseForAnotherController(); }
    // The code is stored before the refusal runs, because announceRefusal() keeps
    // identityReadRefusal only for StatusIdentityUnconfirmed.
    void refuseForUnconfirmedIdentity(int exceptionCode) override
    {
        link.identityReadRefusal = exceptionCode;
        link.refuseForUnconfirmedIdentity();
    }
    void reportCommitFailure() override { link.commitFailedError(); }
    void reportNotSaved() override { link.flashSaveError(); }
    void reportControllerLost() override { link.reportControllerLost(); }
    void anotherControllerAnswers() override { link.anotherControllerAnswers(); }
    void announceReplyProcessed() override { emit link.replyProcessed(); }
    void announceControllerConnected() override { emit link.controllerConnected(); }
    // Save is enabled before comSuccess() is emitted, so whatever comSuccess() triggers,
    // finishReadAll among them, already sees Save enabled.
    void announceChainEnded() override
    {
        emit link.enableSaveButtons(true);
        emit link.comSuccess();
    }
    void announceSaved() override { emit link.flashSaveComplete(); }
    void announceMotorRunning() override { emit link.motorRunning(); }
    void announceReadAllStarted() override { emit link.readAllStarted(); }
    void announceReadAllComplete() override { emit link.readAllComplete(); }

private:
    // The slot of the link that takes a follower's next step.
    static void (KestrovaineCom::*slotOf(Follower follower))()
    {
        switch (follower) {
        case Follower::WriteChain:
            return &KestrovaineCom::writeWrapper;
        case Follower::Commit:
            return &KestrovaineCom::saveValuesToFlash;
        case Follower::ConnectionCheck:
            break;
        }
        return &KestrovaineCom::checkConnectionWrapper;
    }

    KestrovaineCom& link;
};

#endif // KESTROVAINECOMCHANNEL_H
