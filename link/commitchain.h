#ifndef COMMITCHAIN_H
#define COMMITCHAIN_H

class IdentityStep;
class Kestrovaine;
class LinkChannel;
class MotorCheckReads;

// The commit to flash that follows a write chain of savable registers (or an
// autotune test's own commit): the identity step first (the values just
// written must be saved by the controller they were written to,
// IdentityStep), and while the motor may run, 481 and 263, after which the
// identity step is taken again should its confirmation have lapsed during
// those reads; then the save
// request (32767 to register 511) is written, and register 511 is read until
// it shows the save done (4096). When it does not, register 477 tells
// whether the motor turned (motorRunning()) or the controller did not save.
class CommitChain
{
public:
    // The word register 511 shows once the controller has saved to flash.
    static constexpr int SAVE_DONE = 4096;

    CommitChain(LinkChannel& channel, Kestrovaine& device, IdentityStep& identity, MotorCheckReads& motorCheck);

    // The commit is to start with its next step().
    void begin() { state = State::Starting; }
    // The next step: at the start, and after each reply processed.
    void step();
    // A commit is under way (begun and not ended).
    bool running() const { return state != State::Idle; }
    // The request in flight is the save request (else, while the outcome is
    // polled, its read-back).
    bool saveRequestInFlight() const { return state == State::RequestWritten; }
    // The request in flight is one of the commit's identity reads before
    // the save request.
    bool identityReadInFlight() const { return state == State::ReadingIdentity; }
    // The request in flight is a request of the commit (its identity read,
    // the save request or its read-back): what was written is in the
    // controller.
    bool onCommitRequest() const
    {
        return state == State::ReadingIdentity || state == State::RequestWritten || state == State::PollingResult;
    }
    // The commit ends without a word more (its failure or refusal is told by
    // the link).
    void stop() { state = State::Idle; }

private:
    enum class State {
        Starting,        // the next step starts the commit
        ReadingIdentity, // the identity registers are read (again)
        CheckingMotor,   // the motor may run: 481, then 263, are read
        RequestWritten, // the save request is out
        PollingResult,  // reading register 511 until it shows the save done
        ReadingTorque,  // the save was not confirmed: reading register 477
        Idle
    };
    // The commit's write of the save request to register 511.
    void sendSaveRequest();
    // What comes next before the save request: the identity step when the
    // gate asks for it, the motor check (once) while the motor may run, or
    // the save request itself.
    void proceed();

    LinkChannel& channel;
    Kestrovaine& device;
    IdentityStep& identity;
    MotorCheckReads& motorCheck;
    State state = State::Idle;
    int pollCount = 0;
    // The commit has read 481 and 263.
    bool motorChecked = false;
};

#endif // COMMITCHAIN_H
