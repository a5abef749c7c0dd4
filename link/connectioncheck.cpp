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
    // A check of its own keeps the link busy while it runs; a port handed
    // over ends it at once (portHandedOver()), so none is left behind to
    // hold the link.
    if (!channel.isIdle()) {
        // Busy with another chain: the check is due after it. (Busy with a
        // check of its own: that one is the check.)
        if (state == State::Idle)
            due = true;
        return;
    }
    due = false;
    state = State::Starting;
    step();
}

bool ConnectionCheck::runIfDue()
{
    if (!due || !channel.isIdle())
        return false;
    start();
    return true;
}

void ConnectionCheck::end()
{
    state = State::Idle;
    channel.enterIdle();
    channel.stopFollowingReplies(LinkChannel::Follower::ConnectionCheck);
}

void ConnectionCheck::step()
{
    if (state == State::Starting) {
        channel.followReplies(LinkChannel::Follower::ConnectionCheck);
        channel.setMode(KestrovaineCom::ModeRead);
        state = State::AwaitingReply;
        if (!channel.sendRead(COUNT, FIRST_ADDR)) {
            end();
            device.motorState().controllerLost();
            channel.reportControllerLost();
            channel.setStatus(KestrovaineCom::StatusControllerDisconnected);
            channel.announceReplyProcessed();
        }
        return;
    }
    if (state != State::AwaitingReply || channel.replyAwaited())
        return;

    // The port selection changed while the check ran: what answered it was
    // the port left (still open for its reply), which tells nothing of the
    // port chosen. The check ends without a verdict, neither found nor lost;
    // what waited behind it, asked of the controller left, goes on to end
    // with the port change, and the next check asks the port chosen.
    if (channel.portChangedUnderChain()) {
        end();
        liveRefused = false;
        channel.resumeQueues();
        return;
    }

    // The check of an identified controller ends with the identity probe:
    // one swapped in with a silence shorter than the checks' period is seen
    // here. A controller that refused the live block answered: it is asked
    // for its identity all the same.
    using ProbeStep = IdentityProbe::Step;
    ProbeStep probeStep = ProbeStep::Agrees;
    bool liveBlockAnswered = false;
    if (probe.readOut()) {
        liveBlockAnswered = true;
        probeStep = probe.step();
    } else {
        const KestrovaineCom::Status live = channel.status();
        liveBlockAnswered = live == KestrovaineCom::StatusControllerConnected || live == KestrovaineCom::StatusRefused;
        if (liveBlockAnswered && device.isIdentified()) {
            liveRefused = live == KestrovaineCom::StatusRefused;
            probeStep = probe.start();
        } else if (!liveBlockAnswered) {
            probeStep = ProbeStep::Failed;
        } else {
            liveRefused = live == KestrovaineCom::StatusRefused;
        }
    }
    if (probeStep == ProbeStep::Reading)
        return;
    const bool probeUnsent = probeStep == ProbeStep::Failed && channel.status() == KestrovaineCom::StatusSendFailed;

    end();
    if (probeStep == ProbeStep::Differs) {
        failures = 0;
        channel.setStatus(KestrovaineCom::StatusControllerDisconnected);
        channel.anotherControllerAnswers();
    } else if (liveBlockAnswered && !probeUnsent && !liveRefused) {
        // The check is one exchange: a controller that answered its live
        // block is there, also when an identity read of it was refused or
        // went unanswered (it is then only not confirmed; the next check
        // and every write read the identity registers again).
        channel.setStatus(KestrovaineCom::StatusControllerConnected);
        channel.announceControllerConnected();
        failures = 0;
    } else if (liveBlockAnswered && !probeUnsent) {
        channel.setStatus(KestrovaineCom::StatusRefused);
        // The controller answered: it is there, and it is neither counted
        // found nor lost.
        failures = 0;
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
    const bool answered = liveBlockAnswered && !probeUnsent && probeStep != ProbeStep::Differs;
    liveRefused = false;
    // Whatever waited behind a check the controller answered goes ahead;
    // behind one it did not answer, it waits for the next check (and dies
    // with its error when the controller is counted lost).
    if (answered)
        channel.resumeQueues();
}

void ConnectionCheck::portHandedOver()
{
    state = State::Idle;
    due = false;
    failures = 0;
    liveRefused = false;
    channel.stopFollowingReplies(LinkChannel::Follower::ConnectionCheck);
}
