#ifndef WRITEGATE_H
#define WRITEGATE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

class Kestrovaine;

// The write gate: the one judge of every frame that writes (functions 0x05,
// 0x06, 0x0F, 0x10, 0x16 and 0x17 alike), from what the device model knows
// of the controller connected. The link asks it as each frame is sent
// (KestrovaineCom::sendFrame(), which every first send, resend, commit and
// chain goes through), and before a chain's writes for the reads that must
// come first; the firmware update asks it for its boot entry.
//
// A frame goes (Verdict::Goes) unless:
//  1. it writes something other than 0 to register 509 alone (closing the
//     access level always goes), and
//  2. the controller has not been identified since it was found
//     (Kestrovaine::isIdentified()), unless the identity rule is waived:
//     Verdict::NotIdentified; or
//  3. its identity registers were not read and found agreeing just before
//     (identityConfirmed()): Verdict::IdentityUnconfirmed. A chain of
//     writes, whoever asked for it, and a commit read them first, and again
//     whenever the confirmation lapsed meanwhile (identityReadFirst(),
//     IdentityStep); so does a write sent again after its reply did not
//     come; or
//  4. the device model's motor state (Kestrovaine::motorState()) says that
//     the motor may run: Verdict::MotorMayRun.
// Frames that only read always go.
class WriteGate
{
public:
    enum class Verdict { Goes, NotIdentified, IdentityUnconfirmed, MotorMayRun };

    // Whether the gate holds a frame against the controller's identity. The
    // firmware update's boot entry waives it: a forced update must reach a
    // controller that cannot be read.
    enum class IdentityRule { Applies, Waived };

    explicit WriteGate(const Kestrovaine* device);

    // Whether the identity read a write makes first counts as made: a
    // frame about to go out needs it made (Required); asked whether a write
    // may be started at all (ReadFirst), the read is still to come.
    enum class Confirmation { Required, ReadFirst };

    Verdict judge(const QByteArray& frame, IdentityRule identity = IdentityRule::Applies,
                  Confirmation confirmation = Confirmation::Required) const;

    // A frame of any Modbus function that writes: single or multiple coils,
    // single or multiple registers, a masked write, a read-and-write.
    static bool writesSomething(const QByteArray& frame);
    // A frame that writes 0 to register 509 alone: it closes the access
    // level.
    static bool closesAccessLevel(const QByteArray& frame);
    // A frame that writes registers covering the discovery's command
    // register 481, whatever word it carries there: sent and not answered,
    // it may have started a discovery (and the motor state then says the
    // motor may run), so it is never sent again.
    static bool writesDiscoveryCommand(const QByteArray& frame);

    // --- The identity read ---------------------------------------------------
    // A chain of writes, whoever asked for it (the user, an autotune test,
    // a repair of the controller's identity, Preferences, the access level),
    // reads the identity registers before a frame the identity rule holds
    // (not a close of the access level) goes to an identified controller
    // whose identity is not confirmed (identityConfirmed()): one swapped in
    // since it was last read differs there, and gets nothing. (A controller
    // not identified gets nothing anyway.)
    bool identityReadFirst(const QByteArray& frame) const;

    // --- The confirmation ------------------------------------------------------
    // The identity registers of the controller identified were read by a
    // chain's own identity read (IdentityStep) and agreed, no longer than
    // IDENTITY_CONFIRMATION_MS ago, and nothing since could have hidden
    // another controller taking its place. The link confirms
    // (identityAgreed()) and lets the confirmation lapse
    // (changeMayHaveBeenMissed(): a silence, a change of port, the port
    // handed over, the end of the connection, the start and end of every
    // chain of writes and commit); a controller not identified is never
    // confirmed.
    static constexpr int IDENTITY_CONFIRMATION_MS = 1000;
    bool identityConfirmed() const;
    void identityAgreed();
    void changeMayHaveBeenMissed();
    // The reads (count, first address) of the registers that tell one
    // controller from another.
    QList<std::pair<int, int> > identityReads() const;
    // Words read from them (address -> word) agree with the controller
    // identified.
    bool identityAgrees(const QMap<int, int>& words) const;

    // --- The motor rule --------------------------------------------------------
    // The motor's state alone holds the frame back: a chain or a commit first
    // reads motorCheckReads(), which may clear the state, and the gate judges
    // after.
    bool motorCheckFirst(const QByteArray& frame) const;
    // The motor check's reads (count, first address), in the order they are
    // sent: the discovery's command register 481, then the motor's speed 263.
    // Read in this order, 0 and 0 clear the motor's state.
    static QList<std::pair<int, int> > motorCheckReads();
    // Why the motor may run, as the refusal's log line tells it: the words of
    // 481 and 263 last reported ("?" when not known).
    QString motorReport() const;

    // --- The refusal's words ------------------------------------------------------
    // What a verdict that holds a frame back says, as the link's status tells
    // it (empty for Verdict::Goes).
    static QString verdictText(Verdict verdict);
    // The line that tells a refusal, for the reply text and the test log: the
    // motor rule names the words of 481 and 263 (motorReport()).
    QString refusalLine(Verdict verdict) const;

private:
    const Kestrovaine* device;
    // Since when the identity has agreed (not valid: not confirmed).
    QElapsedTimer confirmedSince;
};

#endif // WRITEGATE_H
