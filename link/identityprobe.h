#ifndef IDENTITYPROBE_H
#define IDENTITYPROBE_H

#include <QList>
#include <QMap>

#include <utility>

class Kestrovaine;
class LinkChannel;

// The identity probe: reads of the registers that tell one controller from
// another (Kestrovaine::identityReads()), whose words are compared with the
// controller identified and never stored. The connection check of an
// identified controller ends with it, and the identity step (IdentityStep)
// runs it before a write of any chain (whoever asked for it), a commit's
// save request and a resend, whenever the gate asks for it
// (WriteGate::identityReadFirst()): a controller swapped in with a silence
// no check saw differs there.
class IdentityProbe
{
public:
    enum class Step { Reading, Agrees, Differs, Refused, Failed };

    IdentityProbe(LinkChannel& channel, const Kestrovaine& device);

    // Sends the first read.
    Step start();
    // After a reply of the probe: its next read, or its verdict.
    Step step();
    // One of the probe's reads is out: its reply is judged (judgeReply()),
    // not stored.
    bool readOut() const { return out; }
    // Another request took the place of the probe's read.
    void requestReplaced() { out = false; }
    // The words of the probe's reply, judged against the controller
    // identified.
    void judgeReply();
    // The reply to the read just judged, whoever sent it, brings a word of
    // an identity register that disagrees with the controller identified
    // (Kestrovaine::identityAgrees()).
    bool replyDiffers() const;
    // What the probe read so far differs from the controller identified.
    bool differs() const { return foundOther; }
    // It differs in the firmware revision alone: the controller identified
    // answers with other firmware.
    bool firmwareChanged() const { return foundOther && onlyFirmware; }

private:
    bool sendRead();
    // The words of identity registers the reply to the read just judged
    // brings (address -> word).
    QMap<int, int> replyIdentityWords() const;

    LinkChannel& channel;
    const Kestrovaine& device;
    // The requests still to send.
    QList<std::pair<int, int> > requests;
    bool out = false;
    bool foundOther = false;
    bool onlyFirmware = false;
};

#endif // IDENTITYPROBE_H
