#ifndef MOTORSTATE_H
#define MOTORSTATE_H

#include <QSet>

#include <optional>

// What the motor of the controller connected now may be doing, known only
// from what this controller reported since it was connected: the words of
// 481 (motor discovery) and 263 (motor speed) exchanged with it.
//
// A controller just connected (first met, found again after a loss, after a
// port change) counts as "motor may run" until 481 and 263 have both read 0:
// its motor may coast from a discovery this program never saw. Once seen
// standing, only a discovery holds writes back: after 481 was commanded or
// read non-zero, 481 must read 0 and then 263 must read 0. A rider turning
// the motor of a controller seen standing holds nothing back.
class MotorState
{
public:
    enum class State {
        // 481 and 263 read 0 since the controller was connected, and no
        // discovery since.
        Stands,
        // Connected and not yet seen standing: 481 and 263 have not both read
        // 0 since.
        NotSeenStanding,
        // Its motor discovery may run: 481 read (or written and answered)
        // non-zero, a write of 481 went unanswered, or an autotune test
        // ended without seeing the motor stand.
        DiscoveryMayRun,
        // 481 read 0 after a discovery, 263 has not read 0 since: the motor
        // may still coast.
        MayCoast
    };

    // The words of 481 and 263 last exchanged with the controller connected
    // now, for the words of a refusal (empty: not exchanged since it was
    // connected).
    struct Report {
        std::optional<int> discovery;
        std::optional<int> speed;
    };

    State state() const { return current; }
    bool mayRun() const { return current != State::Stands; }
    const Report& report() const { return words; }

    // Another port was chosen, or the program started: whatever answers is
    // a controller nothing was heard of.
    void controllerChanged();
    // The controller went silent: what answers next may be another one, or
    // the same one whose motor was turned meanwhile. A discovery's coast
    // still needs its own reads in order; the words are forgotten.
    void controllerLost();

    // A word of 481 or 263 the controller reported by a read.
    void followRead(int address, int word);
    // A word of 481 written and answered.
    void followWritten(int address, int word);
    // A write of 481 went out and no answer came: the controller may have
    // taken the command.
    void discoveryWriteUnanswered();
    // An autotune test ended without seeing the motor stand.
    void discoveryMayRun();

    // The registers a motor discovery changes by itself
    // (DISCOVERY_RESULT_ADDRS) follow every word the device model exchanges
    // with the controller: read, written and answered, or sent with no
    // answer (a non-zero discovery command that may have arrived). Unlike
    // the state above, this outlives a loss and a change of port: it tells
    // which words the controller lost may have changed since it last
    // reported them, when what answers next is compared with its record.
    void followDiscoveryResults(int address, int word);
    // Those of them a discovery may have changed since the controller last
    // reported them (after the discovery ended).
    const QSet<int>& discoveryMayHaveChanged() const { return resultsMayChange; }

private:
    State current = State::NotSeenStanding;
    Report words;
    // While NotSeenStanding: the last read of 263 gave 0.
    bool speedReadZero = false;
    // The last word of the discovery command (481) the device model
    // exchanged is not 0: a discovery may run and change its results.
    bool discoveryCommanded = false;
    QSet<int> resultsMayChange;
};

#endif // MOTORSTATE_H
