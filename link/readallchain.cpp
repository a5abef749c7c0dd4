#include "readallchain.h"

#include "constants.h"
#include "kestrovaine.h"
#include "linkchannel.h"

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

    channel.resetTimeout();
    if (!channel.lastReadChainSucceeded() || portChangedUnderIt) {
        endFailed();
        return;
    }
    channel.stopFollowingChainEnds();
    succeeded = true;
    // What the program does about the values read until this ends (the
    // views' corrections, the repairs the read-all's end starts) is the
    // program's, not the user's.
    const Kestrovaine::ProgramsCorrection correcting(&device);
    device.setValid(true);
    // Which controller this is, and its model, before anyone acts on the
    // values read.
    device.identifyController();
    // Told like any reply processed: what listens learns of the model.
    channel.announceReplyProcessed();
    isQueued = false;
    channel.announceReadAllComplete();
}

void ReadAllChain::portHandedOver()
{
    if (isQueued)
        endFailed();
}

void ReadAllChain::endFailed()
{
    // Ends as a read-all that identified nobody.
    channel.stopFollowingChainEnds();
    succeeded = false;
    device.readAllFailed();
    isQueued = false;
    channel.announceReadAllComplete();
}
