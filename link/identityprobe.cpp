/*
 * Reads the identity registers one request at a time and judges each reply against the controller
 * identified, never storing the words. start() loads the queue of reads, and step() after each
 * reply gives the next read or a verdict. judgeReply() latches that another controller answers and
 * notes when only the firmware revision differs. `out` marks the probe's read as the request in
 * flight; another request clears it.
 */
#include "identityprobe.h"

#include <QMap>

#include "constants.h"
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
    // In the order of identityReads(): the firmware revision last, so that
    // when it alone differs the controller identified answers with other
    // firmware (firmwareChanged()).
    requests = device.identityReads();
    foundOther = false;
    onlyFirmware = false;
    return sendRead() ? Step::Reading : Step::Failed;
}

bool IdentityProbe::sendRead()
{
    // takeFirst removes the request it sends, so an empty queue in step() means the last read was
    // answered.
    const std::pair<int, int> request = requests.takeFirst();
    const bool sent = channel.sendRead(request.first, request.second);
    out = sent;
    return sent;
}

IdentityProbe::Step IdentityProbe::step()
{
    // The reply now handled is no longer the probe's read out, whatever the verdict.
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

QMap<int, int> IdentityProbe::replyIdentityWords() const
{
    QMap<int, int> words;
    const int address = channel.requestAddress();
    // Only identity registers inside the request's span count: a read of three words at 100 looks
    // at 100, 101 and 102.
    for (int i = 0; i < channel.requestCount(); ++i) {
        if (!device.isIdentityRegister(address + i))
            continue;
        const Parameter* p = device.getParameter(address + i);
        words.insert(address + i, channel.replyWord(i, p && p->isSigned()));
    }
    return words;
}

bool IdentityProbe::replyDiffers() const
{
    const QMap<int, int> words = replyIdentityWords();
    return !words.isEmpty() && !device.identityAgrees(words);
}

void IdentityProbe::judgeReply()
{
    const QMap<int, int> words = replyIdentityWords();
    if (foundOther || words.isEmpty() || device.identityAgrees(words))
        return;
    foundOther = true;
    QMap<int, int> hardware = words;
    hardware.remove(SOFTWARE_REVISION_LEVEL_ADDR);
    // Firmware alone differs only when the reply carried the revision and every other identity
    // word agrees.
    onlyFirmware = words.contains(SOFTWARE_REVISION_LEVEL_ADDR) && device.identityAgrees(hardware);
}
