#include "motorstate.h"

#include "constants.h"

void MotorState::controllerChanged()
{
    current = State::NotSeenStanding;
    words = Report();
    speedReadZero = false;
}

void MotorState::controllerLost()
{
    // A discovery's coast is cleared only by its reads in order; a motor
    // seen standing must be seen standing again.
    if (current == State::Stands)
        current = State::NotSeenStanding;
    // What answers next may be another controller: its words are its own.
    words = Report();
    speedReadZero = false;
}

void MotorState::followRead(int address, int word)
{
    if (address == MOTOR_DISCOVER_ADDR) {
        words.discovery = word;
        if (word != 0)
            current = State::DiscoveryMayRun;
        else if (current == State::DiscoveryMayRun)
            current = State::MayCoast;
        else if (current == State::NotSeenStanding)
            current = speedReadZero ? State::Stands : State::MayCoast;
    } else if (address == MOTOR_RPM_ADDR) {
        words.speed = word;
        speedReadZero = word == 0;
        // A standing motor counts only once 481 has read 0.
        if (word == 0 && current == State::MayCoast)
            current = State::Stands;
    }
}

void MotorState::followWritten(int address, int word)
{
    if (address != MOTOR_DISCOVER_ADDR)
        return;
    words.discovery = word;
    if (word != 0)
        current = State::DiscoveryMayRun;
}

void MotorState::discoveryWriteUnanswered()
{
    words.discovery.reset();
    current = State::DiscoveryMayRun;
}

void MotorState::discoveryMayRun()
{
    current = State::DiscoveryMayRun;
}

void MotorState::followDiscoveryResults(int address, int word)
{
    if (address == MOTOR_DISCOVER_ADDR) {
        discoveryCommanded = word != 0;
        if (discoveryCommanded) {
            for (int changed : DISCOVERY_RESULT_ADDRS)
                resultsMayChange.insert(changed);
        }
    } else if (!discoveryCommanded) {
        // Reported once the discovery ended: what it left is known.
        resultsMayChange.remove(address);
    }
}
