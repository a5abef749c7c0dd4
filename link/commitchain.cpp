#include "commitchain.h"

#include <QtGlobal>

#include "constants.h"
#include "kestrovaine.h"
#include "linkchannel.h"
#include "motorcheckreads.h"
#include "parameter.h"

namespace {

// The save request written to register 511.
constexpr int FLASH_SAVE_REQUEST = 32767;
constexpr int FLASH_POLL_RETRIES = 9;

} // namespace

CommitChain::CommitChain(LinkChannel& channel, Kestrovaine& device, MotorCheckReads& motorCheck)
    : channel(channel)
    , device(device)
    , motorCheck(motorCheck)
{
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
        if (device.motorState().mayRun()) {
            // The motor check first, as before a write chain.
            state = State::CheckingMotor;
            if (motorCheck.step() == MotorCheckReads::Step::Failed)
                channel.reportCommitFailure();
            break;
        }
        sendSaveRequest();
        break;
    case State::CheckingMotor: {
        if (channel.replyAwaited())
            break;
        if (!answered) {
            channel.reportCommitFailure();
            break;
        }
        const MotorCheckReads::Step check = motorCheck.step();
        if (check == MotorCheckReads::Step::Failed)
            channel.reportCommitFailure();
        else if (check == MotorCheckReads::Step::Done)
            sendSaveRequest();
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

QList<std::pair<int, int> > CommitChain::saveWrites(const Kestrovaine& device, const QList<int>& unsaved,
                                                    const QList<int>& held)
{
    QList<std::pair<int, int> > runs;
    int runStart = -1;
    int runCount = 0;
    int previous = -2;
    for (int address : unsaved) {
        const Parameter* p = device.getParameter(address);
        // A command register is sent only by the action that asks for it.
        if (!p || !p->isWriteable() || Kestrovaine::isCommandRegister(address) || held.contains(address)) {
            if (runCount > 0)
                runs.append(std::make_pair(runCount, runStart));
            runCount = 0;
            continue;
        }
        if (runCount > 0 && address == previous + 1 && runCount < KestrovaineCom::MAX_WRITE_REGISTERS) {
            ++runCount;
        } else {
            if (runCount > 0)
                runs.append(std::make_pair(runCount, runStart));
            runStart = address;
            runCount = 1;
        }
        previous = address;
    }
    if (runCount > 0)
        runs.append(std::make_pair(runCount, runStart));

    return runs;
}
