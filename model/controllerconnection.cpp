#include "controllerconnection.h"

#include "constants.h"

ControllerConnection ControllerConnection::afterLoss() const
{
    ControllerConnection next;
    // Whatever answers next is judged against what the controller lost last
    // exchanged, until it reports its own words.
    next.words = words;
    // A read-all under way ends on its own (it fails): until then it is
    // still under way.
    next.readAllRunning = readAllRunning;
    next.readAllRejected = readAllRejected;
    // The link follows the motor through every check, the failed ones
    // included: it has already taken the loss into account.
    next.motor = motor;
    return next;
}

ControllerConnection ControllerConnection::forAnotherController() const
{
    // What the read-all just exchanged and its own state, as after a loss,
    // and the identification it made.
    ControllerConnection next = afterLoss();
    next.connected = connected;
    next.identified = identified;
    next.rejected = rejected;
    // What a discovery may have changed outlives the change of controller;
    // what was seen of the motor was the other one's. This read-all read
    // 263, then 481.
    next.motor.controllerChanged();
    for (int address : { MOTOR_RPM_ADDR, MOTOR_DISCOVER_ADDR }) {
        int word = 0;
        if (workingWord(address, word))
            next.motor.followRead(address, word);
    }
    return next;
}

void ControllerConnection::wordExchanged(int address, int word, bool reported)
{
    words.working.insert(address, word);
    words.unknown.remove(address);
    words.unanswered.remove(address);
    if (reported)
        reportedSinceLoss.insert(address);
    motor.followDiscoveryResults(address, word);
    words.exchanged.insert(address);
}

void ControllerConnection::wordUnanswered(int address, int word)
{
    words.unknown.insert(address);
    words.unanswered[address].append(word);
}

bool ControllerConnection::workingWord(int address, int& word) const
{
    if (words.unknown.contains(address))
        return false;
    const auto it = words.working.constFind(address);
    if (it == words.working.cend())
        return false;
    word = it.value();
    return true;
}

bool ControllerConnection::agreesWith(const ControllerRecord& record, bool watchedSince) const
{
    for (auto it = record.agreeingWords.cbegin(); it != record.agreeingWords.cend(); ++it) {
        if (record.discoveryChanged.contains(it.key()) || (watchedSince && DISCOVERY_RESULT_ADDRS.contains(it.key())))
            continue;
        if (reportedSinceLoss.contains(it.key()) && !it.value().contains(words.working.value(it.key())))
            return false;
    }
    return true;
}

bool ControllerConnection::reportsOtherThan(const ControllerRecord& record, bool byFlash) const
{
    const auto reportedOtherThan = [this](int address, int word) {
        return reportedSinceLoss.contains(address) && words.working.value(address) != word;
    };
    if (reportedOtherThan(SOFTWARE_REVISION_LEVEL_ADDR, record.identity.revision)
        || reportedOtherThan(record.identity.hardwareIdAddress, record.identity.hardwareId)
        || reportedOtherThan(record.identity.serialNumberAddress, record.identity.serialNumber))
        return true;
    return byFlash && !agreesWith(record);
}
