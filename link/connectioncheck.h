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
class ConnectionCheck
{
public:
    // Registers of the check (the live block).
    static constexpr int FIRST_ADDR = 258;
    static constexpr int COUNT = 42;

    ConnectionCheck(LinkChannel& channel, Kestrovaine& device, IdentityProbe& probe);

    // Starts a check when the link is idle.
    void start();
    // The next step, after a reply processed.
    void step();
    // The check's read (or its probe's) is out.
    bool awaitingReply() const { return state == State::AwaitingReply; }
    // Checks in a row the controller did not answer.
    int failureCount() const { return failures; }

private:
    enum class State {
        Starting,      // the next step sends the check's read
        AwaitingReply, // a read of the check is out; its reply re-enters
        Idle           // no check runs
    };

    LinkChannel& channel;
    Kestrovaine& device;
    IdentityProbe& probe;
    State state = State::Idle;
    int failures = 0;
};

#endif // CONNECTIONCHECK_H
