// ksim: the simulated controller's motor discovery (register 481).
//
// A write of 1 to register 481 starts the stationary discovery: 481 stays 1
// for a while, then the measured winding resistance and inductance appear in
// 425 and 426 and 481 returns to 0. A write of 2 or 9 starts the spinning
// discovery: 481 keeps the command and 263 shows the motor's RPM for a while,
// then the measured hall sectors (440-447), hall offset (460) and Kv times the
// rated voltage (462) appear, command 9 also leaves new Ls and Rs in 74 and
// 75, 481 returns to 0 and the RPM runs down.
//
// Everything happens on the simulator's clock, judged whenever a request
// arrives or a register is read through the simulator's interface, so a
// discovery ends exactly as late as a real one would be seen by the client.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ksim {

struct AutotuneConfig {
    // Stationary discovery (481 = 1).
    int stationaryMs = 300;
    // Raw (425 Rs, 426 Ls) of one run each, taken in turn and then from the
    // start again.
    std::vector<std::pair<uint16_t, uint16_t>> samples = {{105, 420}};

    // Spinning discovery (481 = 2 or 9).
    int spinMs = 1200;
    uint16_t spinRpm = 240;            // 263 while the motor turns
    int decayMs = 600;                 // RPM runs down to 0 over this time (at least 500 ms)
    // Measured sector of hall states 0 to 7 (0-5, 15 for a state not seen);
    // 440 + s receives sector * 4096.
    std::array<uint16_t, 8> sectors = {{15, 2, 4, 3, 0, 1, 5, 15}};
    uint16_t hallOffsetRaw = 2731;     // 460, 30.0 degrees at 91.0222 per degree
    uint16_t kvTimesVolts = 528;       // 462: Kv * rated voltage (11 RPM/V at 48 V)
    uint16_t lsAfterSpin = 415;        // 74 after command 9
    uint16_t rsAfterSpin = 104;        // 75 after command 9

    // Scenarios.
    // A blocked motor: 263 stays 0 while the controller tries to spin it,
    // the spin lasts until 1.5 s past the larger of 5 s and the spin-up time
    // (109), and it ends with no hall state seen, offset 0 and Kv 0.
    bool stall = false;
    bool hang = false;                 // 481 never returns to 0
    int overrunMs = 0;                 // a discovery ends this much later than it would
    uint16_t faultsAfterSpin = 0;      // 258 bits set when a spin ends
    uint16_t faults2AfterSpin = 0;     // 299 bits set when a spin ends
    uint16_t stickyFaults = 0;         // 258 bits that no fault clear removes
    uint16_t stickyFaults2 = 0;        // 299 bits that no fault clear removes

    // Ends every scenario: all but the motor's own settings (the stationary
    // and spinning runs, samples, sectors, offset, Kv, Ls and Rs) go back to
    // their built-in values, so a scenario added above is ended too.
    // AutotuneEngine::endScenarios() also ends what they left running.
    void endScenarios();
};

// The discovery's state; owned by the simulator and used with its lock held.
class AutotuneEngine {
public:
    AutotuneConfig config;

    // Register 481 has just been written with value (a discovery command).
    void commandWritten(uint16_t *regs, uint16_t value, double nowMs);
    // Brings the registers up to the time nowMs.
    void tick(uint16_t *regs, double nowMs);
    // "autotune ..." on the control channel; words[0] is "autotune".
    std::string command(const std::vector<std::string> &words, uint16_t *regs, double nowMs);
    // Ends every scenario (AutotuneConfig::endScenarios) and what they left:
    // a discovery that a stall, a hang or an overrun holds ends at once with
    // nothing measured (481 back to 0, a turning motor runs down), and the
    // bits the scenarios set in 258 and 299 are cleared. A discovery no
    // scenario holds runs on to its measurement.
    void endScenarios(uint16_t *regs, double nowMs);
    // The controller's own fault clear (508) has cleared 258 and 299.
    void faultsCleared();
    // How many discoveries have ended (measured or given up) and the RPM
    // (263) at the moment the last one did.
    unsigned endings() const { return endCount; }
    uint16_t rpmAtLastEnd() const { return endRpm; }

    static const char *helpText();

private:
    enum class Phase { Idle, Stationary, Spinning };

    void finishStationary(uint16_t *regs);
    void finishSpin(uint16_t *regs, double nowMs);
    // Ends the running discovery without a measurement.
    void abandon(uint16_t *regs, double nowMs);
    void startRunDown(uint16_t *regs, double nowMs);
    // 481 is back to 0: one more discovery has ended.
    void noteEnd(const uint16_t *regs);
    std::string describe() const;

    Phase phase = Phase::Idle;
    int runningCommand = 0;
    // The running discovery started under a stall, a hang or an overrun.
    bool scenarioRun = false;
    // 258 and 299 bits set by scenarios (sticky, spinfaults) since the last
    // fault clear.
    uint16_t scenarioFaults = 0;
    uint16_t scenarioFaults2 = 0;
    double endsAtMs = 0;
    size_t nextSample = 0;
    // RPM run-down after a spin.
    bool decaying = false;
    double decayStartMs = 0;
    uint16_t decayFromRpm = 0;
    unsigned endCount = 0;
    uint16_t endRpm = 0;
};

} // namespace ksim
