#ifndef MOTORCHECKREADS_H
#define MOTORCHECKREADS_H

class LinkChannel;

// The motor check before a write chain or a commit whose writes the motor's
// state alone holds back: the reads of WriteGate::motorCheckReads() (481,
// then 263), one per reply, read like any register; the gate judges what
// follows.
class MotorCheckReads
{
public:
    enum class Step { Reading, Done, Failed };

    explicit MotorCheckReads(LinkChannel& channel);

    // Its next read sent, or all answered (Done, and the check is over).
    Step step();
    // A read of the check has been sent and the check is not over.
    bool underWay() const { return sent > 0; }
    // The check is given up.
    void cancel() { sent = 0; }

private:
    LinkChannel& channel;
    // How many of the check's reads have been sent.
    int sent = 0;
};

#endif // MOTORCHECKREADS_H
