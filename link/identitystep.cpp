#include "identitystep.h"

#include "identityprobe.h"
#include "linkchannel.h"
#include "writegate.h"

IdentityStep::IdentityStep(LinkChannel& channel, const WriteGate& gate, IdentityProbe& probe)
    : channel(channel)
    , gate(gate)
    , probe(probe)
{
}

IdentityStep::Outcome IdentityStep::before(const QByteArray& frame)
{
    if (!gate.identityReadFirst(frame))
        return Outcome::Confirmed;
    channel.setMode(KestrovaineCom::ModeRead);
    return probe.start() == IdentityProbe::Step::Reading ? Outcome::Reading : Outcome::Failed;
}

IdentityStep::Outcome IdentityStep::step(const std::function<void()>& beforeRefusal)
{
    // The controller's refusal of the read, before beforeRefusal() may put
    // the request in flight back.
    const int refusal = channel.exceptionCode();
    const IdentityProbe::Step verdict = probe.step();
    if (verdict == IdentityProbe::Step::Reading)
        return Outcome::Reading;
    switch (verdict) {
    case IdentityProbe::Step::Agrees:
        channel.identityAgreed();
        return Outcome::Confirmed;
    case IdentityProbe::Step::Differs:
        if (beforeRefusal)
            beforeRefusal();
        channel.refuseForAnotherController();
        return Outcome::Refused;
    case IdentityProbe::Step::Refused:
        // The controller answered and would not tell which one it is:
        // nothing more of the chain goes to it.
        if (beforeRefusal)
            beforeRefusal();
        channel.refuseForUnconfirmedIdentity(refusal);
        return Outcome::Refused;
    case IdentityProbe::Step::Reading:
    case IdentityProbe::Step::Failed:
        break;
    }
    return Outcome::Failed;
}
