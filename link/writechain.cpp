#include "writechain.h"

#include "commitchain.h"
#include "identityprobe.h"
#include "linkchannel.h"
#include "motorcheckreads.h"
#include "writegate.h"

WriteChain::WriteChain(LinkChannel& channel, const WriteGate& gate, IdentityProbe& probe,
                       MotorCheckReads& motorCheck, CommitChain& commit)
    : channel(channel)
    , gate(gate)
    , probe(probe)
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
    if (gate.identityReadFirst(next)) {
        channel.setMode(KestrovaineCom::ModeRead);
        identityReading = true;
        if (probe.start() == IdentityProbe::Step::Failed) {
            identityReading = false;
            channel.reportWriteFailure();
        }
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
        const IdentityProbe::Step probeStep = probe.step();
        if (probeStep == IdentityProbe::Step::Reading)
            return;
        identityReading = false;
        if (probeStep == IdentityProbe::Step::Differs) {
            channel.refuseForAnotherController();
            return;
        }
        // Refused: the controller answered and would not tell which one it
        // is; nothing more of the chain goes to it. Unanswered: the chain
        // fails as any of its requests would.
        if (probeStep == IdentityProbe::Step::Refused) {
            channel.refuseForUnconfirmedIdentity(channel.exceptionCode());
            return;
        }
        if (probeStep != IdentityProbe::Step::Agrees) {
            channel.reportWriteFailure();
            return;
        }
        channel.identityAgreed();
        sendNext();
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
