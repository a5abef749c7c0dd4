// ksim: the simulated controller's motor discovery (see ksim_autotune.h).

#include "ksim_autotune.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace ksim {

namespace {

// Each constant here is an index into the regs array that the simulator passes in, and the
// functions below write through it directly, so regs must reach at least index 481. 481 holds the
// running discovery's command and goes back to 0 when that discovery ends.
constexpr int kDiscoveryRegister = 481;
constexpr int kLsRegister = 74;
constexpr int kRsRegister = 75;
constexpr int kFaultsRegister = 258;
constexpr int kFaults2Register = 299;
constexpr int kRpmRegister = 263;
constexpr int kAutotuneRsRegister = 425;
constexpr int kAutotuneLsRegister = 426;
constexpr int kHallSectorRegister = 440;
constexpr int kHallOffsetRegister = 460;
constexpr int kRatedKvRegister = 462;
// A sector s is stored in 440 + state as s * 4096. For example, sector 3 becomes 12288 and the
// unseen value 15 becomes 61440, which still fits in 16 bits.
constexpr int kSectorScale = 4096;
constexpr uint16_t kUnseenSector = 15;
// tick divides by the larger of this and config.decayMs, so the run-down span is never shorter
// than 500 ms, even if decayMs was set lower without going through the command parser.
constexpr int kMinDecayMs = 500;
constexpr int kSpinupTimeRegister = 109;   // ms, scale 1
// A controller that cannot get a blocked motor to turn keeps trying through
// its start-up attempts: at least this long after the command, and past the
// spin-up time by this margin, before it gives the discovery up.
constexpr int kStalledAttemptMs = 5000;
// Worked example: with 109 = 3000 a stalled spin runs max(5000, 3000) + 1500 = 6500 ms, and with
// 109 = 8000 it runs 9500 ms. Either way it runs longer if config.spinMs is larger.
constexpr int kStalledMarginMs = 1500;

// Command 1 starts the stationary discovery. Commands 2 and 9 both start the spinning one, and
// only 9 also leaves new Ls and Rs in finishSpin.
constexpr uint16_t kStationaryCommand = 1;
constexpr uint16_t kMovingCommand = 2;
constexpr uint16_t kMovingCommandNewer = 9;

// A whole word as a number in [lo, hi]: decimal or 0x hex.
bool number(const std::string &word, long lo, long hi, long *out)
{
    if (word.empty())
        return false;
    // errno is reset so that a stale ERANGE from an earlier call is not taken for an overflow of
    // this one.
    errno = 0;
    char *end = nullptr;
    // Base 0 lets strtol read "0x" hex, and it also reads a leading 0 as octal, so "010" gives 8.
    // A leading sign is accepted and left to the range check.
    const long v = std::strtol(word.c_str(), &end, 0);
    // This rejects an overflow, a word with no digits at all, trailing text such as "12ms", and
    // any value outside [lo, hi].
    if (errno != 0 || end == word.c_str() || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool word16(const std::string &word, uint16_t *out)
{
    long v = 0;
    // Values such as "-1" or "65536" fail here instead of wrapping into the register.
    if (!number(word, 0, 65535, &v))
        return false;
    *out = uint16_t(v);
    return true;
}

bool milliseconds(const std::string &word, int *out)
{
    long v = 0;
    // Durations are limited to 0 through 600000 ms.
    if (!number(word, 0, 600000, &v))
        return false;
    *out = int(v);
    return true;
}

bool onOff(const std::string &word, bool *out)
{
    // Only these four spellings are accepted. Anything else, for example "yes", fails, and the
    // caller answers with its usage line.
    if (word == "on" || word == "1")
        *out = true;
    else if (word == "off" || word == "0")
        *out = false;
    else
        return false;
    return true;
}

// Hall tables the control channel knows by name (sector of states 0 to 7).
bool namedHalls(const std::string &name, std::array<uint16_t, 8> *out)
{
    // Each table is indexed by the three-bit hall state and gives the sector 0-5 that the state
    // marks, or 15 where the state never occurs. For bafang, state 1 is sector 2. A match replaces
    // config.sectors whole.
    if (name == "bafang")
        *out = {{15, 2, 4, 3, 0, 1, 5, 15}};
    else if (name == "ezee")
        *out = {{15, 3, 1, 2, 5, 4, 0, 15}};
    else if (name == "60deg")
        // Sensors 60 degrees apart: states 0 and 7 occur, 2 and 5 never.
        *out = {{0, 1, 15, 2, 5, 15, 4, 3}};
    else if (name == "unseen")
        *out = {{15, 15, 15, 15, 15, 15, 15, 15}};
    else
        return false;
    return true;
}

} // namespace

void AutotuneConfig::endScenarios()
{
    // The copy starts from a default-built config and takes over only the motor's own settings, so
    // stall, hang, overrun and both kinds of fault bits fall back to their defaults without being
    // named here.
    AutotuneConfig plain;
    plain.stationaryMs = stationaryMs;
    plain.samples = samples;
    plain.spinMs = spinMs;
    plain.spinRpm = spinRpm;
    plain.decayMs = decayMs;
    plain.sectors = sectors;
    plain.hallOffsetRaw = hallOffsetRaw;
    plain.kvTimesVolts = kvTimesVolts;
    plain.lsAfterSpin = lsAfterSpin;
    plain.rsAfterSpin = rsAfterSpin;
    *this = plain;
}

const char *AutotuneEngine::helpText()
{
    return "autotune                     show the motor discovery settings\n"
           "autotune reset               back to the built-in settings; the scenarios end as on clear\n"
           "autotune stationary MS       how long 481 = 1 runs\n"
           "autotune samples RS:LS ...   raw 425/426 of each stationary run, in turn\n"
           "autotune spin MS RPM         how long 481 = 2 or 9 runs and the RPM it shows\n"
           "autotune decay MS            RPM run-down after a spin (at least 500)\n"
           "autotune sectors S0 ... S7   measured sector of each hall state (15 = not seen)\n"
           "autotune halls bafang|ezee|60deg|unseen\n"
           "autotune offset RAW          raw 460 (91.0222 per degree)\n"
           "autotune kv RAW              raw 462 (Kv times rated voltage)\n"
           "autotune lsrs LS RS          raw 74 and 75 after command 9\n"
           "autotune stall on|off        the motor is blocked: a spin shows 0 RPM and runs at least\n"
           "                             1.5 s past the larger of 5 s and the spin-up time (109)\n"
           "autotune hang on|off         481 never returns to 0\n"
           "autotune overrun MS          a discovery ends MS later than it would (0 = on time)\n"
           "autotune spinfaults F F2     258 and 299 bits set when a spin ends\n"
           "autotune sticky F F2         258 and 299 bits that a fault clear leaves set\n"
           "autotune run 1|2|9           start that discovery as a write of 481 would (the controller's\n"
           "                             own display or another program: no client sees it asked)";
}

void AutotuneEngine::commandWritten(uint16_t *regs, uint16_t value, double nowMs)
{
    // 481 itself is already written by the caller: either the simulator's register write or
    // "autotune run", which sets it just before calling this.
    if (value == kStationaryCommand) {
        phase = Phase::Stationary;
        endsAtMs = nowMs + std::max(0, config.stationaryMs);
    } else if (value == kMovingCommand || value == kMovingCommandNewer) {
        phase = Phase::Spinning;
        int runMs = std::max(0, config.spinMs);
        // The stall only lengthens the run and never shortens it. If spinMs is already longer than
        // the stalled attempt time, spinMs stands.
        if (config.stall)
            runMs = std::max(runMs, std::max(kStalledAttemptMs, int(regs[kSpinupTimeRegister])) + kStalledMarginMs);
        endsAtMs = nowMs + runMs;
        // A new spin cancels any run-down still left from the previous spin; otherwise tick would
        // keep overwriting 263 with the old decay.
        decaying = false;
        // The RPM appears at once, with no ramp. It is 0 under stall because the motor is blocked.
        regs[kRpmRegister] = config.stall ? 0 : config.spinRpm;
    } else {
        // Any other value stops nothing and starts nothing; the register
        // simply holds it.
        return;
    }
    // The overrun is added after either kind is chosen. For example, stationary 300 ms with
    // overrun 200 ends at nowMs + 500.
    endsAtMs += std::max(0, config.overrunMs);
    runningCommand = value;
    // This is recorded at the start so that endScenarios can still recognise a run held by a
    // scenario.
    scenarioRun = config.stall || config.hang || config.overrunMs > 0;
}

void AutotuneEngine::finishStationary(uint16_t *regs)
{
    if (!config.samples.empty()) {
        // The samples are used in rotation. With two samples A and B, the runs get A, B, A and so
        // on, because nextSample keeps counting and the modulo picks the entry. With an empty
        // list, 425 and 426 keep their old values.
        const auto &sample = config.samples[nextSample % config.samples.size()];
        regs[kAutotuneRsRegister] = sample.first;
        regs[kAutotuneLsRegister] = sample.second;
        ++nextSample;
    }
    // 481 going back to 0 is what marks the end. The measured values are written before it, so a
    // client that sees 0 also sees the new 425 and 426.
    regs[kDiscoveryRegister] = 0;
    phase = Phase::Idle;
    noteEnd(regs);
}

void AutotuneEngine::noteEnd(const uint16_t *regs)
{
    ++endCount;
    // For a spin this runs before startRunDown, so it records the full spin RPM (0 under stall)
    // and not a value already run down.
    endRpm = regs[kRpmRegister];
}

void AutotuneEngine::finishSpin(uint16_t *regs, double nowMs)
{
    // A motor that never turned showed no hall state and no back EMF.
    for (int s = 0; s < 8; ++s) {
        // Under stall every state reads 15, which is stored as 61440.
        const uint16_t sector = config.stall ? kUnseenSector : config.sectors[size_t(s)];
        regs[kHallSectorRegister + s] = uint16_t(sector * kSectorScale);
    }
    regs[kHallOffsetRegister] = config.stall ? 0 : config.hallOffsetRaw;
    regs[kRatedKvRegister] = config.stall ? 0 : config.kvTimesVolts;
    // runningCommand decides this, not 481, because 481 is set to 0 a few lines below.
    if (runningCommand == kMovingCommandNewer) {
        regs[kLsRegister] = config.lsAfterSpin;
        regs[kRsRegister] = config.rsAfterSpin;
    }
    // The bits are ORed in so that bits already set are kept. The same bits are noted in
    // scenarioFaults so that endScenarios can remove exactly those.
    regs[kFaultsRegister] |= config.faultsAfterSpin;
    regs[kFaults2Register] |= config.faults2AfterSpin;
    scenarioFaults |= config.faultsAfterSpin;
    scenarioFaults2 |= config.faults2AfterSpin;
    regs[kDiscoveryRegister] = 0;
    phase = Phase::Idle;
    noteEnd(regs);
    // tick passes endsAtMs as nowMs, so the run-down starts when the spin was due to end. A late
    // tick therefore already shows a partly run-down RPM.
    startRunDown(regs, nowMs);
}

void AutotuneEngine::startRunDown(uint16_t *regs, double nowMs)
{
    decaying = true;
    decayStartMs = nowMs;
    decayFromRpm = regs[kRpmRegister];
}

void AutotuneEngine::abandon(uint16_t *regs, double nowMs)
{
    // A stationary discovery has no RPM to run down, so only a spin starts a run-down here.
    if (phase == Phase::Spinning)
        startRunDown(regs, nowMs);
    regs[kDiscoveryRegister] = 0;
    phase = Phase::Idle;
    noteEnd(regs);
}

void AutotuneEngine::endScenarios(uint16_t *regs, double nowMs)
{
    // The tick comes first so that a discovery already due ends with its measurement instead of
    // being abandoned.
    tick(regs, nowMs);
    // Only a run held by a scenario is abandoned. A plain discovery runs on to its measurement.
    if (phase != Phase::Idle && (scenarioRun || config.stall || config.hang))
        abandon(regs, nowMs);
    // Only the bits that scenarios set since the last fault clear are removed. Other bits in 258
    // and 299 are left untouched.
    regs[kFaultsRegister] &= uint16_t(~scenarioFaults);
    regs[kFaults2Register] &= uint16_t(~scenarioFaults2);
    scenarioFaults = 0;
    scenarioFaults2 = 0;
    // The config is reset last, because the tick and abandon above must still see the scenario
    // settings.
    config.endScenarios();
}

void AutotuneEngine::faultsCleared()
{
    // Sticky bits come back with the next tick and are noted again.
    scenarioFaults = 0;
    scenarioFaults2 = 0;
}

void AutotuneEngine::tick(uint16_t *regs, double nowMs)
{
    // The sticky bits are ORed back on every tick, so after the controller's fault clear wipes 258
    // and 299, they are set again at the next request.
    regs[kFaultsRegister] |= config.stickyFaults;
    regs[kFaults2Register] |= config.stickyFaults2;
    scenarioFaults |= config.stickyFaults;
    scenarioFaults2 |= config.stickyFaults2;

    // Under hang the phase never ends. Once hang is turned off, the next tick ends a discovery
    // that is past endsAtMs at once.
    if (phase == Phase::Stationary && !config.hang && nowMs >= endsAtMs)
        finishStationary(regs);
    else if (phase == Phase::Spinning && !config.hang && nowMs >= endsAtMs)
        finishSpin(regs, endsAtMs);

    if (decaying) {
        const double span = std::max(kMinDecayMs, config.decayMs);
        // The run-down is linear. With decayFromRpm 240 and a span of 600 ms: 300 ms after the
        // start, left is 0.5 and 263 shows 120; at 600 ms it is 0 and the run-down stops. Adding
        // 0.5 rounds to the nearest RPM.
        const double left = 1.0 - (nowMs - decayStartMs) / span;
        if (left <= 0) {
            regs[kRpmRegister] = 0;
            decaying = false;
        } else {
            regs[kRpmRegister] = uint16_t(decayFromRpm * left + 0.5);
        }
    }
}

std::string AutotuneEngine::describe() const
{
    std::ostringstream out;
    // The same text answers a bare "autotune". It covers every setting, and its last line names
    // the running command or "nothing".
    out << "stationary " << config.stationaryMs << " ms, samples";
    for (const auto &s : config.samples)
        out << ' ' << s.first << ':' << s.second;
    out << "\nspin " << config.spinMs << " ms at " << config.spinRpm << " RPM, decay " << config.decayMs
        << " ms\nsectors";
    for (uint16_t s : config.sectors)
        out << ' ' << s;
    out << "\noffset " << config.hallOffsetRaw << ", kv " << config.kvTimesVolts << ", lsrs "
        << config.lsAfterSpin << ' ' << config.rsAfterSpin << "\nstall " << (config.stall ? "on" : "off")
        << ", hang " << (config.hang ? "on" : "off") << ", overrun " << config.overrunMs << " ms, spinfaults " << config.faultsAfterSpin << ' '
        << config.faults2AfterSpin << ", sticky " << config.stickyFaults << ' ' << config.stickyFaults2
        << "\nrunning: "
        << (phase == Phase::Idle ? std::string("nothing") : "command " + std::to_string(runningCommand));
    return out.str();
}

std::string AutotuneEngine::command(const std::vector<std::string> &w, uint16_t *regs, double nowMs)
{
    // The state is brought up to now before anything is shown or changed, so describe and the new
    // settings act on the current registers.
    tick(regs, nowMs);
    auto usage = [](const char *form) { return std::string("error: usage: autotune ") + form; };
    if (w.size() == 1)
        return describe();
    const std::string &what = w[1];
    // Edits go to a copy. Every usage error returns before the copy is committed, so a bad command
    // leaves config unchanged.
    AutotuneConfig c = config;
    if (what == "reset" && w.size() == 2) {
        // The scenarios end as on "clear", and then the motor's settings.
        endScenarios(regs, nowMs);
        // endScenarios has already ended what was running. The full default set built here, the
        // motor's settings included, is committed below.
        c = AutotuneConfig();
    } else if (what == "stationary") {
        if (w.size() != 3 || !milliseconds(w[2], &c.stationaryMs))
            return usage("stationary MS");
    } else if (what == "samples") {
        // "samples" replaces the whole list. A command with no pairs at all is refused further
        // down.
        c.samples.clear();
        for (size_t i = 2; i < w.size(); ++i) {
            // Each word must be RS:LS. For example, "105:420" gives Rs 105 and Ls 420. A second
            // colon makes the Ls part fail word16.
            const auto colon = w[i].find(':');
            uint16_t rs = 0, ls = 0;
            if (colon == std::string::npos || !word16(w[i].substr(0, colon), &rs)
                || !word16(w[i].substr(colon + 1), &ls))
                return usage("samples RS:LS [RS:LS ...]");
            c.samples.emplace_back(rs, ls);
        }
        if (c.samples.empty())
            return usage("samples RS:LS [RS:LS ...]");
    } else if (what == "spin") {
        if (w.size() != 4 || !milliseconds(w[2], &c.spinMs) || !word16(w[3], &c.spinRpm))
            return usage("spin MS RPM");
    } else if (what == "decay") {
        // This lower bound is the same as kMinDecayMs.
        if (w.size() != 3 || !milliseconds(w[2], &c.decayMs) || c.decayMs < kMinDecayMs)
            return usage("decay MS (500 or more)");
    } else if (what == "sectors") {
        // Ten words means "autotune", "sectors" and the eight values.
        if (w.size() != 10)
            return usage("sectors S0 S1 S2 S3 S4 S5 S6 S7");
        for (size_t s = 0; s < 8; ++s) {
            long v = 0;
            // Any value from 0 to 15 is accepted, not only 0-5 and 15.
            if (!number(w[2 + s], 0, 15, &v))
                return usage("sectors S0 S1 S2 S3 S4 S5 S6 S7 (each 0-15)");
            c.sectors[s] = uint16_t(v);
        }
    } else if (what == "halls") {
        if (w.size() != 3 || !namedHalls(w[2], &c.sectors))
            return usage("halls bafang|ezee|60deg|unseen");
    } else if (what == "offset") {
        if (w.size() != 3 || !word16(w[2], &c.hallOffsetRaw))
            return usage("offset RAW");
    } else if (what == "kv") {
        if (w.size() != 3 || !word16(w[2], &c.kvTimesVolts))
            return usage("kv RAW");
    } else if (what == "lsrs") {
        if (w.size() != 4 || !word16(w[2], &c.lsAfterSpin) || !word16(w[3], &c.rsAfterSpin))
            return usage("lsrs LS RS");
    } else if (what == "stall") {
        if (w.size() != 3 || !onOff(w[2], &c.stall))
            return usage("stall on|off");
    } else if (what == "hang") {
        if (w.size() != 3 || !onOff(w[2], &c.hang))
            return usage("hang on|off");
    } else if (what == "overrun") {
        if (w.size() != 3 || !milliseconds(w[2], &c.overrunMs))
            return usage("overrun MS");
    } else if (what == "spinfaults") {
        if (w.size() != 4 || !word16(w[2], &c.faultsAfterSpin) || !word16(w[3], &c.faults2AfterSpin))
            return usage("spinfaults F F2");
    } else if (what == "sticky") {
        if (w.size() != 4 || !word16(w[2], &c.stickyFaults) || !word16(w[3], &c.stickyFaults2))
            return usage("sticky F F2");
    } else if (what == "run") {
        uint16_t run = 0;
        if (w.size() != 3 || !word16(w[2], &run)
            || (run != kStationaryCommand && run != kMovingCommand && run != kMovingCommandNewer))
            return usage("run 1|2|9");
        // Unlike the other settings, this returns before config is committed. It starts the
        // discovery as if 481 had been written, directly on the registers.
        regs[kDiscoveryRegister] = run;
        commandWritten(regs, run, nowMs);
        return "ok";
    } else {
        return "error: unknown autotune setting \"" + what + "\" (try help)";
    }
    // The new settings take effect at once. For example, turning hang off lets a discovery already
    // past its end finish in this same command.
    config = c;
    tick(regs, nowMs);
    return "ok";
}

} // namespace ksim
