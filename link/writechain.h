#ifndef WRITECHAIN_H
#define WRITECHAIN_H

class CommitChain;
class IdentityStep;
class LinkChannel;
class MotorCheckReads;
class WriteGate;

// The write chain: the link's write queue worked off, one request per reply,
// then the commit to flash when a committed write of a savable register went
// out (not while an autotune test logs). Before a frame the identity rule
// holds goes out, whoever asked for it, the chain takes the identity step
// (IdentityStep: the identity registers read unless they agreed just before
// in this chain): another controller than the one identified gets nothing
// of it. Before a
// frame the motor's state alone holds back, it reads 481 and 263
// (MotorCheckReads). Every frame still meets the gate as it is sent.
class WriteChain
{
public:
    WriteChain(LinkChannel& channel, const WriteGate& gate, IdentityStep& identity, MotorCheckReads& motorCheck,
               CommitChain& commit);

    // The chain is to start with its next step().
    void begin() { state = State::Starting; }
    // The next step: at the start, and after each reply processed.
    void step();
    bool idle() const { return state == State::Idle; }
    // The chain ends without a word more (its failure or refusal is told by
    // the link).
    void stop() { state = State::Idle; }

private:
    enum class State {
        Starting,      // the next step sends the chain's first request
        AwaitingReply, // a request of the chain is out; its reply re-enters
        Idle           // no write chain runs
    };
    // The next queued request, or the identity read or the motor check
    // before it.
    void sendNext();
    // The queue is worked off: the commit follows, or the chain ends.
    void end();

    LinkChannel& channel;
    const WriteGate& gate;
    IdentityStep& identity;
    MotorCheckReads& motorCheck;
    CommitChain& commit;
    State state = State::Idle;
    // The chain has read 481 and 263.
    bool motorChecked = false;
    // The chain's identity read is out.
    bool identityReading = false;
    // A committed write of a savable register went out: a commit follows.
    bool commitDue = false;
};

#endif // WRITECHAIN_H
