#ifndef COMMITCHAIN_H
#define COMMITCHAIN_H

#include <QList>

#include <utility>

class Kestrovaine;
class LinkChannel;
class MotorCheckReads;

// Save's writes, and the commit to flash that follows a write chain of
// savable registers (or an autotune test's own commit): while the motor may
// run, 481 and 263 are read first; then the save request (32767 to register
// 511) is written, and register 511 is read until it shows the save done
// (4096). When it does not, register 477 tells whether the motor turned
// (motorRunning()) or the controller did not save.
class CommitChain
{
public:
    // The word register 511 shows once the controller has saved to flash.
    static constexpr int SAVE_DONE = 4096;

    CommitChain(LinkChannel& channel, Kestrovaine& device, MotorCheckReads& motorCheck);

    // Save's writes (count, first address) of the unsaved registers given,
    // in address order: runs of neighbours of at most
    // KestrovaineCom::MAX_WRITE_REGISTERS, without the registers that are not
    // written (not writeable, a command register, which only the action that
    // asks for it sends) and the held ones.
    static QList<std::pair<int, int> > saveWrites(const Kestrovaine& device, const QList<int>& unsaved,
                                                  const QList<int>& held);

    // The commit is to start with its next step().
    void begin() { state = State::Starting; }
    // The next step: at the start, and after each reply processed.
    void step();
    // A commit is under way (begun and not ended).
    bool running() const { return state != State::Idle; }
    // The request in flight is the save request (else, while the outcome is
    // polled, its read-back).
    bool saveRequestInFlight() const { return state == State::RequestWritten; }
    // The request in flight is the save request or its read-back: what was
    // written is in the controller.
    bool onCommitRequest() const { return state == State::RequestWritten || state == State::PollingResult; }
    // The commit ends without a word more (its failure or refusal is told by
    // the link).
    void stop() { state = State::Idle; }

private:
    enum class State {
        Starting,       // the next step starts the commit
        CheckingMotor,  // the motor may run: 481, then 263, read first
        RequestWritten, // the save request is out
        PollingResult,  // reading register 511 until it shows the save done
        ReadingTorque,  // the save was not confirmed: reading register 477
        Idle
    };
    // The commit's write of the save request to register 511.
    void sendSaveRequest();

    LinkChannel& channel;
    Kestrovaine& device;
    MotorCheckReads& motorCheck;
    State state = State::Idle;
    int pollCount = 0;
};

#endif // COMMITCHAIN_H
