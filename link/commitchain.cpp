#include "commitchain.h"

#include <QtGlobal>

#include "constants.h"
#include "identitystep.h"
#include "kestrovaine.h"
#include "linkchannel.h"
#include "modbusframe.h"
#include "motorcheckreads.h"
#include "parameter.h"

namespace {

// The save request written to register 511.
constexpr int FLASH_SAVE_REQUEST = 32767;
constexpr int FLASH_POLL_RETRIES = 9;

} // namespace

CommitChain::CommitChain(LinkChannel& channel, Kestrovaine& device, IdentityStep& identity, MotorCheckReads& motorCheck)
    : channel(channel)
    , device(device)
    , identity(identity)
    , motorCheck(motorCheck)
{
}

void CommitChain::proceed()
{
    // The save goes to the controller the values were written to: the
    // identity step first, and again when its confirmation lapsed during the
    // motor check's reads (a reply that did not come, a second gone by).
    // (One not identified gets nothing anyway: the gate refuses the save
    // request.)
    const QByteArray saveRequest =
        ModbusFrame::writeRequest(KestrovaineCom::SLAVE_ADDRESS, SAVE_PARAMS_ADDR, { FLASH_SAVE_REQUEST });
    const IdentityStep::Outcome identityFirst = identity.before(saveRequest);
    if (identityFirst == IdentityStep::Outcome::Reading) {
        state = State::ReadingIdentity;
        return;
    }
    if (identityFirst != IdentityStep::Outcome::Confirmed) {
        channel.reportCommitFailure();
        return;
    }
    if (!motorChecked && device.motorState().mayRun()) {
        // The motor check first, as before a write chain.
        state = State::CheckingMotor;
        if (motorCheck.step() == MotorCheckReads::Step::Failed)
            channel.reportCommitFailure();
        return;
    }
    sendSaveRequest();
}

void CommitChain::sendSaveRequest()
{
    channel.setMode(KestrovaineCom::ModeWrite);
    state = State::RequestWritten;
    channel.setCommandWord(SAVE_PARAMS_ADDR, FLASH_SAVE_REQUEST);
    // The values are written: from here on, a request of the commit that
    // cannot be sent, is refused or goes unanswered is a failed save, not a
    // failed write or read. One the gate holds back is its refusal.
    if (channel.sendWrite(SAVE_PARAMS_ADDR, channel.registerWords(1, SAVE_PARAMS_ADDR))
        == LinkChannel::Sending::Failed) {
        channel.resetTimeout();
        channel.reportCommitFailure();
    }
}

void CommitChain::step()
{
    const bool answered = channel.status() == KestrovaineCom::StatusSuccess;
    switch (state) {
    case State::Starting:
        channel.followReplies(LinkChannel::Follower::Commit);
        // Whatever agreed before the commit: it reads the identity
        // registers itself.
        channel.identityReadUsedUp();
        motorChecked = false;
        proceed();
        break;
    case State::ReadingIdentity: {
        if (channel.replyAwaited())
            break;
        const IdentityStep::Outcome outcome = identity.step();
        if (outcome == IdentityStep::Outcome::Confirmed)
            proceed();
        else if (outcome == IdentityStep::Outcome::Failed)
            channel.reportCommitFailure();
        break;
    }
    case State::CheckingMotor: {
        if (channel.replyAwaited())
            break;
        if (!answered) {
            channel.reportCommitFailure();
            break;
        }
        const MotorCheckReads::Step check = motorCheck.step();
        motorChecked = check == MotorCheckReads::Step::Done;
        if (check == MotorCheckReads::Step::Failed)
            channel.reportCommitFailure();
        else if (motorChecked)
            proceed();
        break;
    }
    case State::RequestWritten:
        if (channel.replyAwaited())
            break;
        channel.resetTimeout();
        if (!answered) {
            channel.reportCommitFailure();
            break;
        }
        channel.setMode(KestrovaineCom::ModeRead);
        state = State::PollingResult;
        pollCount = 0;
        if (!channel.sendRead(1, SAVE_PARAMS_ADDR))
            channel.reportCommitFailure();
        break;
    case State::PollingResult:
        if (channel.replyAwaited())
            break;
        if (!answered) {
            // Asked again only when no usable answer came; a refusal stands.
            if (!channel.refusedByController() && pollCount <= FLASH_POLL_RETRIES) {
                ++pollCount;
                if (!channel.sendRead(1, SAVE_PARAMS_ADDR))
                    channel.reportCommitFailure();
            } else {
                channel.reportCommitFailure();
            }
            break;
        }
        if (static_cast<int>(device.getParameter(SAVE_PARAMS_ADDR)->getValue()) == SAVE_DONE) {
            state = State::Idle;
            channel.enterIdle();
            channel.stopFollowingReplies(LinkChannel::Follower::Commit);
            // Flash holds what working memory holds.
            device.commitConfirmed();
            channel.identityReadUsedUp();
            channel.announceChainEnded();
            channel.announceSaved();
        } else {
            state = State::ReadingTorque;
            if (!channel.sendRead(1, TORQUE_COMMAND))
                channel.reportReadFailure();
        }
        break;
    case State::ReadingTorque: {
        if (channel.replyAwaited())
            break;
        channel.stopFollowingReplies(LinkChannel::Follower::Commit);
        state = State::Idle;
        channel.enterIdle();
        const double torque = device.getParameter(TORQUE_COMMAND)->getValue();
        const bool motorTurning = !qFuzzyCompare(torque + 1.0, 1.0);
        channel.announceChainEnded();
        // Either way flash holds what it held: the values written stay
        // unsaved in the device model's record.
        if (motorTurning)
            channel.announceMotorRunning();
        else
            channel.reportNotSaved();
        break;
    }
    case State::Idle:
        break;
    }
}

