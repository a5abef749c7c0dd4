#ifndef CONNECTIONCHECK_H
#define CONNECTIONCHECK_H

class IdentityProbe;
class Kestrovaine;
class LinkChannel;

// The connection check: one read of the live block (42 registers from 258),
// then, for an identified controller, the identity probe. It tells the
// window whether the controller answers (controllerConnected(); three
// silent checks in a row: the controller lost), and whether what answers is
// another controller than the one identified.
//
// It runs once a second whatever else the link does: asked while the link
// is busy (the Dashboard's reads, an autotune test's polling, a read-all),
// it is due, and runs as soon as the chain under way has ended, before the
// next one starts (runIfDue()). A controller that refuses the live block is
// still asked for its identity registers; one that answers the live block
// and leaves an identity read unanswered is there (it is not counted lost),
// though not confirmed. A live block whose reply comes whole and valid only
// after its time was up, before anything else was sent, was answered: the
// link waits for it (KestrovaineCom::awaitLateReply()); only a live block
// that gets no such reply counts a silence.
class ConnectionCheck
{
public:
    // Registers of the check (the live block).
    static constexpr int FIRST_ADDR = 258;
    static constexpr int COUNT = 42;

    ConnectionCheck(LinkChannel& channel, Kestrovaine& device, IdentityProbe& probe);

    // Starts a check when the link is idle; otherwise it is due.
    void start();
    // Starts the due check when the link is idle; true when it started (what
    // waits in the queues goes ahead once the controller has answered it).
    bool runIfDue();
    bool isDue() const { return due; }
    // The next step, after a reply processed.
    void step();
    // The check's read (or its probe's) is out.
    bool awaitingReply() const { return state == State::AwaitingReply; }
    // Checks in a row the controller did not answer.
    int failureCount() const { return failures; }
    // The port was handed over: the check under way ends without a verdict
    // (its request was cut off, not left unanswered), none is due, and the
    // count of silent checks starts again.
    void portHandedOver();

private:
    enum class State {
        Starting,      // the next step sends the check's read
        AwaitingReply, // a read of the check is out; its reply re-enters
        Idle           // no check runs
    };

    LinkChannel& channel;
    Kestrovaine& device;
    IdentityProbe& probe;
    // Ends the check: what waits in the queues goes ahead.
    void end();

    State state = State::Idle;
    int failures = 0;
    bool due = false;
    // The controller refused the check's live block.
    bool liveRefused = false;
};

#endif // CONNECTIONCHECK_H
