// ksim: a simulated motor controller on a pseudo-terminal.
//
// The simulator opens a pty pair, serves Modbus RTU (slave 1, functions 0x03
// and 0x10, 2048 holding registers) on the master end with libmodbus, and keeps
// its own handle on the slave end so that a client may open and close the
// slave path for every request without hang-ups. It runs on a thread of its
// own; every public method is thread-safe.
//
// Link target: ksim_core (static library). Header: "ksim.h".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ksim_autotune.h"
#include "ksim_invariants.h"

namespace ksim {

class Bootloader;   // ksim_bootloader.h

// One line of the request log: what the client sent and what the simulator
// answered (reply empty when it stayed silent).
struct LogEntry {
    double timeMs = 0;                 // milliseconds since start()
    std::vector<uint8_t> request;      // raw bytes received (one frame)
    std::vector<uint8_t> reply;        // raw bytes written back, after faults
    bool answered = false;
    std::string note;                  // e.g. "bad crc", "wrong slave", "baud mismatch", "silenced"
};

enum class CommitMode {
    Normal,        // 32767 -> 511 makes 511 read 4096 and copies the image to flash
    MotorRunning,  // 511 stays 0, 477 reads non-zero
    FlashFail      // 511 stays 0, 477 reads 0
};

// Replies with a good CRC that still do not answer the request
// (ksim_replyfaults.cpp).
enum class ReplyFault {
    None,
    WrongSlave,      // sent as slave 7
    Exception,       // the function code with its exception bit (0x83, 0x90), data kept
    WrongByteCount,  // read replies: a byte count 2 above the data (frame length kept)
    WrongEcho        // write replies: the echo names the next address
};

struct Faults {
    bool noReply = false;        // never answer
    bool badCrc = false;         // answer with a corrupted CRC
    bool truncate = false;       // drop the last bytes of the reply
    int extraBytes = 0;          // append N trailing bytes to the reply
    int delayMs = 0;             // wait N ms before answering
    int fragments = 0;           // split the reply into N pieces ...
    int fragmentGapMs = 0;       // ... with this gap between them
    int silentRequests = 0;      // ignore the next N requests (counts down)
    bool gone = false;           // the port disappears: link removed, requests ignored
                                 // (the pty stays; clearing it recreates the link)
    int exceptionCode = 0;       // answer every request with this exception code (1-255) ...
    int exceptionAddress = -1;   // ... or only those whose registers include this address
    bool exceptionWritesOnly = false;  // ... and of those only the writes
    ReplyFault replyFault = ReplyFault::None;
    int replyFaultsLeft = -1;    // replies still to spoil (counts down); -1: every one
    bool replyFaultWritesOnly = false;  // spoil only the replies to writes
};

class Simulator {
public:
    Simulator();
    ~Simulator();                                  // stops the thread
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Opens the pty and starts serving. linkPath, when not empty, is a symlink
    // created to the slave device (replaced if it exists). Returns false and
    // fills *error when something fails.
    bool start(const std::string &linkPath = std::string(), std::string *error = nullptr);
    void stop();
    bool isRunning() const;

    // The path a client opens: the link path when one was given, else the
    // slave device (/dev/pts/N).
    std::string portPath() const;
    std::string slaveDevice() const;

    // Register image (live values) and the flash copy.
    uint16_t reg(int address) const;
    void setReg(int address, uint16_t value);
    void setRegs(int address, const std::vector<uint16_t> &values);
    uint16_t flashReg(int address) const;
    // Sets the register in the image and in flash alike: a value the
    // controller keeps over a power cycle, as a profile line sets it.
    void setRegAndFlash(int address, uint16_t value);
    // Lines "address value" (decimal, or 0x hex; value may be negative for
    // signed registers); '#' starts a comment. Sets both image and flash, over
    // what earlier profiles set; a file with an unknown key (not a number), an
    // address outside the register map or a bad value changes nothing and its
    // error names the file and line ("path:line: ...").
    bool loadProfile(const std::string &path, std::string *error = nullptr);

    // Copies flash into the image (uncommitted values are lost).
    void powerCycle();

    void setCommitMode(CommitMode mode);
    CommitMode commitMode() const;

    // The controller's own line rate; requests sent at another rate are ignored.
    // 0 accepts any rate.
    void setBaud(int baud);
    int baud() const;

    // The access-level-3 gate: with a code (0-65535) set, writes to the
    // protected registers 0, 19, 47, 48, 237 and 238 are refused with
    // exception 2 unless register 509 holds that code; -1 accepts every write.
    void setAccessCode(int code);
    int accessCode() const;
    // Once a write covering address has been answered, stop answering (as
    // Faults::noReply); -1 removes the trap.
    void setWriteTrap(int address);
    // Once a read starting at first (of count registers; 0: any count) has
    // been answered, or from that read on (unanswered: it gets no answer),
    // stop answering (as Faults::noReply); the trap is spent then. first -1
    // removes it.
    void setReadTrap(int first, int count = 0, bool unanswered = false);
    // Writes covering address are answered as taken, but the register keeps
    // its value (firmware that ignores the write); -1 removes it.
    void setIgnoredWrite(int address);

    void setFaults(const Faults &faults);
    Faults faults() const;
    // The Faults only; clearEveryFault() (the "clear" command) ends the
    // others too.
    void clearFaults();
    // Every fault: the Faults, the commit's fault modes, both write traps,
    // the motor discovery's scenarios with what they left (their fault bits,
    // a discovery they hold: AutotuneEngine::endScenarios) and the
    // bootloader's faults. The
    // controller's settings stay: its rate, its access code, the motor's
    // settings and the bootloader's key, entry value, sectors and seed.
    void clearEveryFault();

    std::vector<LogEntry> log() const;
    // The entries from the first one given on (none when there are no more).
    std::vector<LogEntry> logSince(size_t first) const;
    void clearLog();
    // Blocks until at least n log entries exist or timeoutMs passes.
    bool waitForLog(size_t n, int timeoutMs) const;

    // The requests that broke the controller's rules (ksim_invariants.h),
    // kept until clearInvariantBreaches() ("invariants clear"; the command
    // "clear" keeps them); the report is one line per breach, or "none".
    std::vector<Breach> invariantBreaches() const;
    std::string invariantReport() const;
    void clearInvariantBreaches();

    // Text commands, as accepted on the control channel (one per line):
    //   set ADDR VALUE | get ADDR | mode normal|running|flashfail | powercycle
    //   baud N | noreply on|off | badcrc on|off | truncate on|off | extra N
    //   delay MS | fragments N GAPMS | silent N | gone on|off | exception CODE [ADDR [writes]]
    //   clear (every fault: see clearEveryFault)
    //   log | help | clearlog | access CODE|off | trapwrite ADDR|off | ignorewrite ADDR|off
    //   trapread FIRST [COUNT] [unanswered]|off
    //   invariants [clear]
    //   replyfault off|slave|exception|bytecount|echo [N]
    //   autotune ... (see ksim_autotune.h) | boot ... (ksim_bootloader.h)
    // Returns the answer text ("ok", a value, or "error: ..."); "log" and
    // "help" answer several lines.
    std::string command(const std::string &line);

    // Motor discovery behaviour (register 481); see ksim_autotune.h.
    void setAutotune(const AutotuneConfig &config);
    AutotuneConfig autotune() const;

    // The bootloader that a write of its entry value to register 510 starts
    // (ksim_bootloader.h); commands "boot ...".
    Bootloader &bootloader();

    // Optional control channel: a Unix socket at path accepting the commands above.
    // Every command line gets its answer followed by a line end.
    bool openControlSocket(const std::string &path, std::string *error = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Hex text of bytes, "01 03 00 00 00 7D 85 EB" style (upper case, single blanks).
std::string toHex(const std::vector<uint8_t> &bytes);

// One log line: "   12.345 ms  req: 01 03 ...  rep: 01 03 ...  (note)"; "rep: -"
// when the simulator stayed silent.
std::string formatLogEntry(const LogEntry &entry);

} // namespace ksim
