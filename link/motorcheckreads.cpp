/*
 * Sends the check's reads one per step() call, counting them in sent; the list is fetched afresh
 * on each call. The call after the last read resets sent and returns Done. sent advances before
 * sending, so a failed send still counts.
 */
#include "motorcheckreads.h"

#include "linkchannel.h"
#include "writegate.h"

MotorCheckReads::MotorCheckReads(LinkChannel& channel)
    : channel(channel)
{
}

MotorCheckReads::Step MotorCheckReads::step()
{
    const QList<std::pair<int, int> > reads = WriteGate::motorCheckReads();
    if (sent < reads.size()) {
        channel.setMode(KestrovaineCom::ModeRead);
        const std::pair<int, int> request = reads.at(sent++);
        return channel.sendRead(request.first, request.second) ? Step::Reading : Step::Failed;
    }
    sent = 0;
    return Step::Done;
}
