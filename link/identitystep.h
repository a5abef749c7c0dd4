#ifndef IDENTITYSTEP_H
#define IDENTITYSTEP_H

#include <QByteArray>

#include <functional>

class IdentityProbe;
class LinkChannel;
class WriteGate;

// The identity step: the one way every chain that writes (the write chain
// before each write, the commit before its save request, the link before it
// sends a write again) makes sure the controller identified is the one that
// answers. When the gate asks for it (WriteGate::identityReadFirst(): not
// confirmed by this chain yet, or the confirmation lapsed meanwhile, also
// during the chain's own reads), the identity probe reads the identity
// registers. Agreeing, they renew the confirmation and the frame may go;
// another controller, or a read the controller refused, ends the chain
// refused (LinkChannel::refuseForAnotherController(),
// refuseForUnconfirmedIdentity()); a read that could not be sent or went
// unanswered fails the chain as any of its requests would.
class IdentityStep
{
public:
    enum class Outcome {
        Reading,   // a read of the step is out: step() after its reply
        Confirmed, // the frame may go as far as its identity goes
        Refused,   // the link ended the chain refused
        Failed     // the read could not be sent, or went unanswered
    };

    IdentityStep(LinkChannel& channel, const WriteGate& gate, IdentityProbe& probe);

    // Before the frame goes out: Confirmed when no read is needed, else
    // Reading (or Failed when the read could not be sent).
    Outcome before(const QByteArray& frame);
    // After a reply of the step's read: its next read, or the outcome.
    // beforeRefusal runs right before the link refuses the chain.
    Outcome step(const std::function<void()>& beforeRefusal = {});

private:
    LinkChannel& channel;
    const WriteGate& gate;
    IdentityProbe& probe;
};

#endif // IDENTITYSTEP_H
