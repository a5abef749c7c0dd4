#ifndef IDENTITYPROBE_H
#define IDENTITYPROBE_H

#include <QList>

#include <utility>

class Kestrovaine;
class LinkChannel;

// The identity probe: reads of the registers that tell one controller from
// another (Kestrovaine::identityReads()), whose words are compared with the
// controller identified and never stored. The connection check of an
// identified controller ends with it, and a chain of the user's writes runs
// it before its first write (WriteGate::identityReadFirst()): a controller
// swapped in with a silence no check saw differs there.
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
    // What the probe read so far differs from the controller identified.
    bool differs() const { return foundOther; }

private:
    bool sendRead();

    LinkChannel& channel;
    const Kestrovaine& device;
    // The requests still to send.
    QList<std::pair<int, int> > requests;
    bool out = false;
    bool foundOther = false;
};

#endif // IDENTITYPROBE_H
