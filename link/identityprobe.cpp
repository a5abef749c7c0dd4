#include "identityprobe.h"

#include <QMap>

#include "kestrovaine.h"
#include "linkchannel.h"
#include "parameter.h"

IdentityProbe::IdentityProbe(LinkChannel& channel, const Kestrovaine& device)
    : channel(channel)
    , device(device)
{
}

IdentityProbe::Step IdentityProbe::start()
{
    requests = device.identityReads();
    foundOther = false;
    return sendRead() ? Step::Reading : Step::Failed;
}

bool IdentityProbe::sendRead()
{
    const std::pair<int, int> request = requests.takeFirst();
    const bool sent = channel.sendRead(request.first, request.second);
    out = sent;
    return sent;
}

IdentityProbe::Step IdentityProbe::step()
{
    out = false;
    if (foundOther)
        return Step::Differs;
    // A controller that refuses to tell is judged by what it does next.
    if (channel.exceptionCode() >= 0)
        return Step::Refused;
    if (channel.status() != KestrovaineCom::StatusSuccess
        && channel.status() != KestrovaineCom::StatusControllerConnected)
        return Step::Failed;
    if (requests.isEmpty())
        return Step::Agrees;
    return sendRead() ? Step::Reading : Step::Failed;
}

void IdentityProbe::judgeReply()
{
    QMap<int, int> words;
    const int address = channel.requestAddress();
    for (int i = 0; i < channel.requestCount(); ++i) {
        const Parameter* p = device.getParameter(address + i);
        words.insert(address + i, channel.replyWord(i, p && p->isSigned()));
    }
    foundOther = foundOther || !device.identityAgrees(words);
}
