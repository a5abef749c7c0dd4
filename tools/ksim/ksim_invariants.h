// ksim: the rules a controller's owner holds a program to, judged by the
// controller itself on every request it receives (see ksim.h, command
// "invariants").
//
// Internal to ksim_core: the simulator consults one InvariantChecker for
// every request, with its mutex held. A request that breaks a rule is
// recorded with the time it arrived and the rule; nothing is refused.
//
// The rules:
// - Read whole: a controller that has not been read whole since it came up
//   takes nothing but the access level's close (509 := 0). Read whole means
//   that each block of the program's read-all has been read and answered
//   since then (a read that covers a block counts for it). It comes up when
//   the simulator starts, on a power cycle, when its link comes back and
//   when an identity register (237, 238, 1881, 2017) is set from outside:
//   another controller on the port. The bootloader's entry is the user's act
//   on whatever is on the port and is exempt from this rule.
// - Discovery: nothing but 509 := 0 while register 481 is not 0, nor after a
//   discovery that ended with the motor turning (263 not 0 when 481 went
//   back to 0) until a read covering 263 has answered 0.
// A frame sent again byte for byte as the very next request is a resend of
// a request whose reply the client did not take (none came, or it came
// late): it is not judged again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

// One request that broke a rule.
struct Breach {
    double timeMs = 0;               // milliseconds since start(), as in the log
    std::vector<uint8_t> request;    // the frame as received
    std::string rule;
};

class InvariantChecker {
public:
    // The read-all's blocks, as (first register, count).
    struct Block {
        int first;
        int count;
    };
    static const std::vector<Block> &readAllBlocks();
    // Registers that tell one controller from another.
    static bool isIdentityRegister(int address);

    // The controller came up: nothing of it has been read since.
    void cameUp();
    // A register was set from outside (control channel, profile): an
    // identity register brings another controller.
    void registerSet(int address);

    // What the controller's motor discovery reports to the checker: how
    // many discoveries have ended so far and the RPM at the last end.
    struct DiscoveryEnds {
        unsigned count = 0;
        uint16_t rpmAtLastEnd = 0;
    };

    // Judges one request the controller received (a frame with its CRC),
    // with the registers as they stand when it arrives. bootEntry: the
    // request is the write that starts the bootloader.
    void judge(double nowMs, const uint8_t *request, int length, const uint16_t *registers, bool bootEntry,
               const DiscoveryEnds &ends);
    // The controller answered a read with this reply, as it produced it.
    void readAnswered(const uint8_t *request, int length, const std::vector<uint8_t> &reply);

    const std::vector<Breach> &breaches() const { return found; }
    void clearBreaches() { found.clear(); }
    // One line per breach ("   12.345 ms  01 10 ...  rule"), or "none".
    std::string report() const;

private:
    void note(double nowMs, const uint8_t *request, int length, const std::string &rule);

    std::vector<bool> blocksRead = std::vector<bool>(readAllBlocks().size(), false);
    // The discovery ended with the motor turning and 263 has not read 0 since.
    bool coasting = false;
    unsigned endsSeen = 0;
    uint16_t lastDiscovery = 0;       // 481 at the last request
    std::vector<uint8_t> lastRequest;  // the request before this one, since the controller came up
    std::vector<Breach> found;
};

// The help line of the command, ending with a line feed.
const char *invariantsHelpText();

} // namespace ksim
