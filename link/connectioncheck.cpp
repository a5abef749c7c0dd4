#include "connectioncheck.h"

#include "identityprobe.h"
#include "kestrovaine.h"
#include "linkchannel.h"

ConnectionCheck::ConnectionCheck(LinkChannel& channel, Kestrovaine& device, IdentityProbe& probe)
    : channel(channel)
    , device(device)
    , probe(probe)
{
}

void ConnectionCheck::start()
{
    if (!channel.isIdle())
        return;
    state = State::Starting;
    step();
}

void ConnectionCheck::step()
{
    if (state == State::Starting) {
        channel.followReplies(LinkChannel::Follower::ConnectionCheck);
        channel.setMode(KestrovaineCom::ModeRead);
        state = State::AwaitingReply;
        if (!channel.sendRead(COUNT, FIRST_ADDR)) {
            state = State::Idle;
            channel.enterIdle();
            channel.stopFollowingReplies(LinkChannel::Follower::ConnectionCheck);
            device.motorState().controllerLost();
            channel.reportControllerLost();
            channel.setStatus(KestrovaineCom::StatusControllerDisconnected);
            channel.announceReplyProcessed();
        }
        return;
    }
    if (state != State::AwaitingReply || channel.replyAwaited())
        return;

    // The check of an identified controller ends with the identity probe:
    // one swapped in with a silence shorter than the checks' period is seen
    // here.
    using ProbeStep = IdentityProbe::Step;
    ProbeStep probeStep = ProbeStep::Agrees;
    if (probe.readOut())
        probeStep = probe.step();
    else if (channel.status() == KestrovaineCom::StatusControllerConnected && device.isIdentified())
        probeStep = probe.start();
    if (probeStep == ProbeStep::Reading)
        return;
    const bool probeUnsent = probeStep == ProbeStep::Failed && channel.status() == KestrovaineCom::StatusSendFailed;

    state = State::Idle;
    channel.enterIdle();
    channel.stopFollowingReplies(LinkChannel::Follower::ConnectionCheck);
    const KestrovaineCom::Status status = channel.status();
    if (probeStep == ProbeStep::Differs) {
        failures = 0;
        channel.setStatus(KestrovaineCom::StatusControllerDisconnected);
        channel.anotherControllerAnswers();
    } else if (probeStep == ProbeStep::Agrees && status == KestrovaineCom::StatusControllerConnected) {
        channel.announceControllerConnected();
        failures = 0;
    } else if (probeStep == ProbeStep::Refused
               || (probeStep == ProbeStep::Agrees && status == KestrovaineCom::StatusRefused)) {
        channel.setStatus(KestrovaineCom::StatusRefused);
        // The controller answered: it is there, and it is neither counted
        // found nor lost. Whatever waited behind this check goes ahead.
        failures = 0;
        channel.resumeQueues();
    } else {
        // A controller silent for a check may be another one, or its motor
        // may have been set turning, when it answers again.
        device.motorState().controllerLost();
        ++failures;
        channel.setStatus(KestrovaineCom::StatusControllerDisconnected);
        if (failures > 2)
            channel.reportControllerLost();
        // The probe's read could not be sent: no reply tells the window.
        if (probeUnsent)
            channel.announceReplyProcessed();
    }
}
