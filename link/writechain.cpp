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
    // The user's writes go to the controller identified only: the chain
    // reads the identity registers first (once), so that one swapped in
    // since the last connection check gets nothing.
    if (!identityChecked && gate.identityReadFirst(next, channel.nextQueuedWriteIsUsers())) {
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
        motorCheck.cancel();
        motorChecked = false;
        identityReading = false;
        identityChecked = false;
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
        // Refused or unanswered: the chain fails as any of its requests
        // would.
        if (probeStep != IdentityProbe::Step::Agrees) {
            channel.reportWriteFailure();
            return;
        }
        identityChecked = true;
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
