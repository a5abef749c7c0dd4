/*
 * Polls the controller until the motor stands and hands each result to the owner's judge. start()
 * connects to the link's comSuccess and calls look(), which queues the reads. chainAnswered()
 * waits until the link is idle with empty queues, computes stands and timeUp, stops the wait and,
 * if the judge asks, rearms it so the pause timer calls look() again. waiting marks an active
 * wait; looking marks a chain of reads that is out.
 */
#include "standstillwait.h"

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "constants.h"
#include "parameter.h"

StandstillWait::StandstillWait(QObject* parent, Kestrovaine* device, KestrovaineCom* link)
    : QObject(parent)
    , device(device)
    , link(link)
    , clock(autotuneSystemTime)
{
    pause.setSingleShot(true);
    connect(&pause, &QTimer::timeout, this, &StandstillWait::look);
}

StandstillWait::~StandstillWait()
{
    stop();
}

void StandstillWait::setClock(AutotuneClock newClock)
{
    // An empty function falls back to the system clock, so clock() can always be called.
    clock = newClock ? std::move(newClock) : AutotuneClock(autotuneSystemTime);
}

bool StandstillWait::isWaiting() const
{
    return waiting;
}

void StandstillWait::start(const QList<std::pair<int, int> >& alsoRead, Judge verdict)
{
    stop();
    extraReads = alsoRead;
    judge = std::move(verdict);
    waiting = true;
    // Time is counted from here, and looks after a pause keep this start, so the 10 s limit covers
    // the whole wait.
    waitStart = clock();
    // UniqueConnection keeps a restart from adding a second connection to chainAnswered().
    connect(link, &KestrovaineCom::comSuccess, this, &StandstillWait::chainAnswered, Qt::UniqueConnection);
    look();
}

void StandstillWait::stop()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &StandstillWait::chainAnswered);
    pause.stop();
    waiting = false;
    looking = false;
}

bool StandstillWait::reads(int address, int count) const
{
    const std::pair<int, int> range(address, count);
    // For example, reads(263, 1) is true, while reads(263, 2) is true only if the owner asked for
    // that range.
    return (count == 1 && (address == MOTOR_DISCOVER_ADDR || address == MOTOR_RPM_ADDR || address == TORQUE_COMMAND))
           || extraReads.contains(range);
}

void StandstillWait::lookAgain()
{
    if (waiting && looking)
        look();
}

void StandstillWait::look()
{
    // The reads queued together go out as one chain, which ends with one
    // completion.
    looking = true;
    // 481 first where its word is still to clear the motor's state: then 263.
    const MotorState::State motor = device->motorState().state();
    if (motor == MotorState::State::DiscoveryMayRun || motor == MotorState::State::NotSeenStanding)
        link->oneRead(MOTOR_DISCOVER_ADDR, 1);
    link->oneRead(MOTOR_RPM_ADDR, 1);
    link->oneRead(TORQUE_COMMAND, 1);
    for (const auto& range : std::as_const(extraReads))
        link->oneRead(range.first, range.second);
}

void StandstillWait::chainAnswered()
{
    // While reads or writes are still queued or the link is not idle, the chain of this look has
    // not ended.
    if (!looking || !link->getReadQueue().isEmpty() || !link->getWriteQueue().isEmpty()
        || link->getMode() != KestrovaineCom::ModeIdle)
        return;
    looking = false;
    const bool stands = !device->motorState().mayRun() && device->getParameter(MOTOR_RPM_ADDR)->getRegisterValue() == 0
                        && device->getParameter(TORQUE_COMMAND)->getRegisterValue() == 0;
    // Started at 0 ms and answered at 10001 ms with the motor turning, the result is timeUp; a
    // standing motor never gives timeUp.
    const bool timeUp = !stands && clock() - waitStart > WAIT_MS;
    // Nothing waits while the owner judges: what it starts (writes, or a
    // wait of its own) is no look of this wait.
    const Judge verdict = judge;
    // judge is copied before the call, so a verdict that calls start() and replaces judge still
    // runs on its own callable.
    stop();
    if (verdict(stands, timeUp)) {
        // waiting and the connection come back without resetting waitStart, so the time limit runs
        // on across looks.
        waiting = true;
        connect(link, &KestrovaineCom::comSuccess, this, &StandstillWait::chainAnswered, Qt::UniqueConnection);
        pause.start(PAUSE_MS);
    }
}
