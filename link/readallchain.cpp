#include "readallchain.h"

#include "constants.h"
#include "kestrovaine.h"
#include "linkchannel.h"
#include "parameter.h"

ReadAllChain::ReadAllChain(LinkChannel& channel, Kestrovaine& device)
    : channel(channel)
    , device(device)
{
}

QList<std::pair<int, int> > ReadAllChain::requests()
{
    return {
        {125, 0}, {125, 125}, {125, 250}, {125, 375}, {11, 500},
        {1, MOTOR_DISCOVERY_SPEED_ADDR}, {2, L1_FEATURES_ADDR}, {107, FEATURES_3_ADDR},
    };
}

void ReadAllChain::start()
{
    if (isQueued)
        return;
    isQueued = true;
    portChangedUnderIt = false;
    // Every read-all judges which controller answers.
    device.readAllStarting();
    channel.announceReadAllStarted();

    channel.queueReads(requests());
    channel.followChainEnds();
}

void ReadAllChain::portChanged()
{
    if (isQueued)
        portChangedUnderIt = true;
}

void ReadAllChain::chainEnded()
{
    // A chain that was already running when the read-all was queued (a write
    // or a commit) ends with its own comSuccess(); the read-all is finished
    // only when its reads have been worked off.
    if (channel.readsUnderWay())
        return;

    channel.stopFollowingChainEnds();
    channel.resetTimeout();
    succeeded = channel.lastReadChainSucceeded() && !portChangedUnderIt;
    if (succeeded) {
        device.setValid(true);
        setControllerType();
        // Which controller this is, before anyone acts on the values read.
        device.identifyController();
    } else {
        device.readAllFailed();
    }
    isQueued = false;
    channel.announceReadAllComplete();
}

void ReadAllChain::setControllerType()
{
    const int revision = device.getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue();
    const int idAddress = revision > 5999 ? HARDWARE_VERS_V6_L1_ADDR : HARDWARE_VERS_ADDR;
    const int hardwareId = device.getParameter(idAddress)->getRegisterValue() >> 8;

    if (revision > 5920) {
        device.setType(device.isHWIDValid(hardwareId) ? hardwareId : 0);
    } else {
        const double rating = device.getParameter(CONTROLLER_OUTPUT_CURRENT_RATING)->getValue();
        const double gain = device.getParameter(VOLTAGE_GAIN)->getValue();
        if (rating <= 80 && gain >= 27 && gain <= 28)
            device.setType(-2);
        else if (rating >= 100 && rating < 120 && gain >= 27 && gain <= 28)
            device.setType(-3);
        else if (rating >= 120 && rating < 140 && gain >= 31 && gain <= 33)
            device.setType(-1);
        else
            device.setType(0);
    }
    // Told like any reply processed: what listens learns of the type set.
    channel.announceReplyProcessed();
}
