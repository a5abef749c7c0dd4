#ifndef LINKCHANNEL_H
#define LINKCHANNEL_H

#include <QByteArray>
#include <QList>

#include <utility>

#include "kestrovainecom.h"

// The link's transport and queues as its chains (the write chain, the
// read-all, the commit to flash, the connection check, the identity probe,
// the motor check) use them: the request in flight and its outcome, the
// queues, and what the link reports and announces. KestrovaineCom hands each
// chain this (KestrovaineCom::Channel), never itself.
class LinkChannel
{
public:
    using Status = KestrovaineCom::Status;
    using Mode = KestrovaineCom::Mode;

    // How a write request left the link.
    enum class Sending {
        Sent,
        Refused, // the gate held it back: the link has ended it as refused
        Failed   // it could not be sent: the caller reports the failure
    };
    // The chains whose next step follows each reply processed.
    enum class Follower { WriteChain, Commit, ConnectionCheck };

    virtual ~LinkChannel() = default;

    // --- The request in flight ---------------------------------------------------
    // A read transaction; false when it could not be sent.
    virtual bool sendRead(int count, int address) = 0;
    // A write transaction of the words, through the write gate.
    virtual Sending sendWrite(int address, const QList<int>& words) = 0;
    // A frame is out and its reply not judged yet.
    virtual bool replyAwaited() const = 0;
    // The port selection changed while the chain under way was running: what
    // answered it (or did not) was the port left.
    virtual bool portChangedUnderChain() const = 0;
    virtual Status status() const = 0;
    virtual void setStatus(Status value) = 0;
    // The exception code of the last reply judged, -1 when it was none.
    virtual int exceptionCode() const = 0;
    // The last reply judged was the controller's exception reply.
    virtual bool refusedByController() const = 0;
    // The request of the last reply: its first address, its count, and word
    // i of the reply.
    virtual int requestAddress() const = 0;
    virtual int requestCount() const = 0;
    virtual int replyWord(int index, bool isSigned) const = 0;
    virtual void setMode(Mode mode) = 0;
    virtual bool isIdle() const = 0;
    virtual void enterIdle() = 0;
    // The reply timeout back to its base.
    virtual void resetTimeout() = 0;
    // The words of count registers from address, as the device model shows them.
    virtual QList<int> registerWords(int count, int address) const = 0;
    // A command register's word for its next write (KestrovaineCom::setCommandWord()).
    virtual void setCommandWord(int address, int raw) = 0;

    // --- Chains follow replies, and the ends of chains ---------------------------------
    virtual void followReplies(Follower follower) = 0;
    virtual void stopFollowingReplies(Follower follower) = 0;
    // The read-all's end follows the end (success or error) of each chain.
    virtual void followChainEnds() = 0;
    virtual void stopFollowingChainEnds() = 0;

    // --- Queues ------------------------------------------------------------------
    virtual void queueReads(const QList<std::pair<int, int> >& requests) = 0;
    // Reads are queued or the read chain awaits a read's reply.
    virtual bool readsUnderWay() const = 0;
    // The last read chain ended with every reply valid.
    virtual bool lastReadChainSucceeded() const = 0;
    // What waits in the queues goes ahead once the link is idle.
    virtual void resumeQueues() = 0;
    virtual bool writesQueued() const = 0;
    // The frame of the first queued write, were it sent now.
    virtual QByteArray nextQueuedWriteFrame() const = 0;
    // The first queued write leaves the queue and is sent; commitDue is set
    // when it went out, may be committed and writes a savable register.
    virtual Sending sendNextQueuedWrite(bool* commitDue) = 0;
    // A write chain starts: no request of the user's is in it yet.
    virtual void writeChainStarts() = 0;
    // The identity read of a chain (or a commit, or before a resend)
    // agreed: the writes that follow it may go (WriteGate::identityAgreed()),
    // unless the port changed under the chain.
    virtual void identityAgreed() = 0;
    // A chain of writes (or its commit) ended: the next one reads the
    // identity registers again.
    virtual void identityReadUsedUp() = 0;
    // A write chain's requests were all answered (a fault clear's read of
    // the fault block is queued now).
    virtual void writeChainAnswered() = 0;
    // An autotune test logs what the link exchanges (no commit follows its
    // writes).
    virtual bool testLogging() const = 0;

    // --- Reports and announcements ----------------------------------------------------
    virtual void reportReadFailure() = 0;
    virtual void reportWriteFailure() = 0;
    // The write chain's identity read found another controller than the one
    // identified: nothing of the chain is written.
    virtual void refuseForAnotherController() = 0;
    // The write chain's identity read was refused (exceptionCode) or went
    // unanswered (-1): nothing more of the chain is written.
    virtual void refuseForUnconfirmedIdentity(int exceptionCode) = 0;
    // A request of the commit failed after every write before it was answered.
    virtual void reportCommitFailure() = 0;
    // Every request of the commit was answered and the save not confirmed.
    virtual void reportNotSaved() = 0;
    // The controller is lost (the writes queued before the loss die first).
    virtual void reportControllerLost() = 0;
    // What answers is not the controller identified.
    virtual void anotherControllerAnswers() = 0;
    virtual void announceReplyProcessed() = 0;
    virtual void announceControllerConnected() = 0;
    // A chain ended well: Save enabled again, comSuccess().
    virtual void announceChainEnded() = 0;
    virtual void announceSaved() = 0;
    virtual void announceMotorRunning() = 0;
    virtual void announceReadAllStarted() = 0;
    virtual void announceReadAllComplete() = 0;
};

#endif // LINKCHANNEL_H
