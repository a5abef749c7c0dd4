#include "writechain.h"

#include "commitchain.h"
#include "identitystep.h"
#include "linkchannel.h"
#include "motorcheckreads.h"
#include "writegate.h"

WriteChain::WriteChain(LinkChannel& channel, const WriteGate& gate, IdentityStep& identity,
                       MotorCheckReads& motorCheck, CommitChain& commit)
    : channel(channel)
    , gate(gate)
    , identity(identity)
    , motorCheck(motorCheck)
    , commit(commit)
{
}

void WriteChain::sendNext()
{
    const QByteArray next = channel.nextQueuedWriteFrame();
    // Writes go to the controller identified only, whoever asked for them:
    // the chain reads the identity registers first (again once their
    // agreement has lapsed: a silence, a second gone by), so that one
    // swapped in since gets nothing.
    const IdentityStep::Outcome identityFirst = identity.before(next);
    if (identityFirst != IdentityStep::Outcome::Confirmed) {
        identityReading = identityFirst == IdentityStep::Outcome::Reading;
        if (!identityReading)
            channel.reportWriteFailure();
        return;
    }
    // A write the motor's state alone holds back: the chain reads 481 and
    // 263 first (once), which may clear the state; the gate judges after.
    if (!motorChecked && gate.motorCheckFirst(next)) {
        if (motorCheck.step() == MotorCheckReads::Step::Failed)
            channel.reportWriteFailure();
        return;
    }
    channel.setMode(KestrovaineCom::ModeWrite);
    if (channel.sendNextQueuedWrite(&commitDue) == LinkChannel::Sending::Failed)
        channel.reportWriteFailure();
}

void WriteChain::step()
{
    if (state == State::Starting) {
        channel.followReplies(LinkChannel::Follower::WriteChain);
        if (!channel.writesQueued()) {
            channel.reportWriteFailure();
            return;
        }
        state = State::AwaitingReply;
        // Whatever agreed before this chain: it reads the identity
        // registers itself.
        channel.identityReadUsedUp();
        motorCheck.cancel();
        motorChecked = false;
        identityReading = false;
        commitDue = false;
        channel.writeChainStarts();
        sendNext();
        return;
    }
    if (state != State::AwaitingReply || channel.replyAwaited())
        return;

    if (identityReading) {
        const IdentityStep::Outcome outcome = identity.step();
        if (outcome == IdentityStep::Outcome::Reading)
            return;
        identityReading = false;
        if (outcome == IdentityStep::Outcome::Confirmed)
            sendNext();
        else if (outcome == IdentityStep::Outcome::Failed)
            channel.reportWriteFailure();
        return;
    }
    if (channel.status() != KestrovaineCom::StatusSuccess) {
        channel.reportWriteFailure();
        return;
    }
    if (motorCheck.underWay()) {
        const MotorCheckReads::Step check = motorCheck.step();
        motorChecked = check == MotorCheckReads::Step::Done;
        if (check == MotorCheckReads::Step::Failed)
            channel.reportWriteFailure();
        else if (motorChecked)
            sendNext();
        return;
    }
    if (channel.writesQueued()) {
        sendNext();
        return;
    }
    end();
}

void WriteChain::end()
{
    state = State::Idle;
    channel.stopFollowingReplies(LinkChannel::Follower::WriteChain);
    // Its identity read served this chain: the commit, and the next chain,
    // read the identity registers again.
    channel.identityReadUsedUp();
    channel.writeChainAnswered();
    const bool commitFollows = commitDue && !channel.testLogging();
    if (commitFollows)
        commit.begin();
    channel.enterIdle();
    if (commitFollows)
        commit.step();
    else
        channel.announceChainEnded();
}
