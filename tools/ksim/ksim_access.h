// ksim: the controller's access-level-3 gate, the write and read traps and
// the ignored write (see ksim.h).
//
// Internal to ksim_core: the simulator consults an AccessGate while it holds
// its mutex; the text commands "access" and "trapwrite" are parsed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

class Simulator;

struct AccessGate {
    // Register that must hold the code before a protected register takes a write.
    static constexpr int kCodeRegister = 509;
    // The protected registers: the two POST test windows (47, 48) and the
    // registers the program's one-time device repairs change (0 current
    // rating, 19 BMS gain, 237 hardware version, 238 serial number).
    static const std::vector<int> &protectedRegisters();

    int code = -1;          // -1: the gate is open for everyone
    int trapAddress = -1;   // -1: no trap
    int ignoredAddress = -1;  // -1: every write is stored
    // The read trap: a read starting at readTrapFirst (of readTrapCount
    // registers; 0: of any count) silences the controller once, answered
    // first or (readTrapUnanswered) not; -1: no trap.
    int readTrapFirst = -1;
    int readTrapCount = 0;
    bool readTrapUnanswered = false;

    // A write request (function 0x10, frame without CRC check) that touches a
    // protected register while the code register does not hold the code.
    bool refusesWrite(const uint8_t *request, int length, const uint16_t *registers) const;
    // A write request whose range covers the trap address: once it has been
    // answered, the simulator stops answering (as "noreply on").
    bool trapsWrite(const uint8_t *request, int length) const;
    // A read request (function 0x03) that the read trap is set for.
    bool trapsRead(const uint8_t *request, int length) const;
    // Before a write is stored: the value of the ignored register when the
    // write covers it, else -1. After it: restoreIgnored puts that value back
    // and returns true when it did.
    int heldBefore(const uint8_t *request, int length, const uint16_t *registers) const;
    bool restoreIgnored(int held, uint16_t *registers) const;
};

// The help lines of the two commands, each ending with a line feed.
const char *accessHelpText();

// Handles "access CODE|off", "trapwrite ADDR|off", "trapread FIRST [COUNT]
// [unanswered]|off" and "ignorewrite ADDR|off"; *handled is false for
// any other command (the answer is then empty).
std::string accessCommand(Simulator &sim, const std::vector<std::string> &words, bool *handled);

} // namespace ksim
