// ksim: the simulated controller's bootloader.
//
// A write of the boot-entry value to register 510 is acknowledged by the
// Modbus slave and then switches the simulator into its bootloader: from then
// on the bytes on the line are no Modbus frames but bootloader frames, parsed
// here byte by byte.
//
// Frames, both ways: body, CRC-16/CCITT-FALSE of the body (high byte first),
// every FF of body and CRC sent twice, then the end marker FF FE. A request's
// body is its data followed by the command byte; a reply's body is laid out
// the same way (reply data, then the command it answers). Error answers end
// in FF FD instead of FF FE.
//
//   D0 probe            reply: D0 (the probe frame itself)
//   D6 unlock start     reply: 00 00 D6
//   DC seed request     reply: 8 seed bytes, DC (needs D6 first)
//   D4 key (8 bytes)    reply: 00 00 D4 unlocked, 00 01 D4 wrong key
//   D7 pre-erase        reply: 00 00 D7
//   D1 erase (2 bytes)  reply: 00 00 D1 erased, 00 01 D1 a sector of the mask
//                       may not be erased; an error answer when still locked
//   D5 program          data: [upper address (2)] address (2) record data
//                       (16 or 32 bytes, which tells whether the upper address
//                       is there; without it the last one stays);
//                       reply: status (2), address (2), result (2), D5 with
//                       status 00 01 for a refused record and result 00 02
//                       when the flash was not erased under it
//   D8 finish           reply: 00 00 D8 (00 01 D8 when refused by the
//                       "boot finish" fault; the bootloader then stays, as
//                       it does when the finish goes unanswered)
// A frame with a bad CRC, an unknown command or one the bootloader cannot take
// in its state gets an error answer: 00 03 (bad CRC) or 00 02, the command,
// CRC, FF FD.
//
// Flash model: 16 sectors of 16 KiB from 0x08000000; bit i of the erase mask
// is sector i. Sector 0 holds the bootloader itself, so the mask of erasable
// sectors is 0x00FE by default. Erasing fills sectors with FF; programming can
// only clear bits.
//
// Link target: ksim_core. Every public method is thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ksim {

// How the bootloader answers the finish command.
enum class FinishAnswer {
    Acknowledge,   // 00 00 D8: the update is complete
    Refuse,        // 00 01 D8: not complete, the bootloader stays
    Silent         // no answer, the bootloader stays
};

// What the bootloader made of one frame, or of bytes it dropped.
struct BootExchange {
    std::vector<uint8_t> request;   // raw bytes as received, escapes and marker included
    std::vector<uint8_t> reply;     // raw bytes to send back; empty: stay silent
    std::string note;
    int delayMs = 0;                // send the reply this late ...
    std::vector<size_t> cuts;       // ... in pieces cut after these byte counts ...
    int gapMs = 0;                  // ... with this gap between the pieces
};

struct BootFaults {
    int errorAnswers = 0;           // answer the next N frames with an error answer (FF FD)
    int silentFrames = 0;           // ignore the next N frames
    bool mute = false;              // ignore every frame
    int badCrcReplies = 0;          // corrupt the CRC of the next N replies
    std::vector<size_t> splitAt;    // send every reply in pieces cut after these byte counts
    int splitGapMs = 0;
    std::set<int> refusedRecords;   // program frames (1 = first after the erase) answered 00 01
    std::set<uint8_t> failedCommands;   // commands always answered with an error answer
    int startupDelayMs = 0;         // frames are ignored this long after boot entry
    int delayMs = 0;                // answer this late
    std::set<int> lateRecords;      // program frames (1 = first after the erase) answered ...
    int lateRecordMs = 0;           // ... this late
    int babbleBytes = 0;            // answer every frame with this many bytes and no end marker ...
    int babbleGapMs = 0;            // ... one at a time, this far apart
    bool twice = false;             // send every reply twice in a row
    FinishAnswer finish = FinishAnswer::Acknowledge;
};

class Bootloader {
public:
    static constexpr uint32_t kFlashBase = 0x08000000u;
    static constexpr uint32_t kSectorSize = 0x4000u;
    static constexpr int kSectorCount = 16;
    static constexpr uint16_t kDefaultValidMask = 0x00FE;
    // Bytes that arrive this long after the last ones start a new frame.
    static constexpr double kFrameGapMs = 200.0;

    Bootloader();

    bool active() const;
    // Starts the bootloader (as after the boot-entry write) at time nowMs.
    void enter(double nowMs);
    // Power is cut and restored: the application starts again, unless an
    // erase has left it incomplete (no finish since); then the bootloader
    // comes back.
    void powerCycle();

    // Whether a write of this value to register 510 starts the bootloader.
    bool isBootEntry(uint16_t value) const;
    uint16_t entryValue() const;
    void setEntryValue(uint16_t value);
    // The unlock key, four 32-bit words.
    void setKey(const uint32_t key[4]);
    void setValidMask(uint16_t mask);
    // 0 gives a new seed for each request.
    void setFixedSeed(uint64_t seed);

    void setFaults(const BootFaults &faults);
    BootFaults faults() const;

    // Takes bytes from the line and returns what became of each complete frame.
    std::vector<BootExchange> feed(const uint8_t *bytes, size_t count, double nowMs);

    // Flash contents from address (absolute, e.g. 0x0800E000).
    std::vector<uint8_t> flash(uint32_t address, size_t length) const;
    bool unlocked() const;
    uint16_t erasedMask() const;
    bool finished() const;
    int programFrames() const;      // program frames taken since the last erase

    // The "boot ..." commands of the control channel (words[0] == "boot").
    std::string command(const std::vector<std::string> &words);
    static const char *helpText();

    // Key value that answers a seed: XTEA with the unlock key, deciphered,
    // inverted, enciphered.
    static uint64_t keyForSeed(uint64_t seed, const uint32_t key[4]);
    // CRC-16/CCITT-FALSE.
    static uint16_t crc16(const std::vector<uint8_t> &bytes);
    // Body + CRC, escaped, with the end marker (FF FE, or FF FD for an error answer).
    static std::vector<uint8_t> frame(const std::vector<uint8_t> &body, bool errorAnswer = false);

private:
    BootExchange handleFrame(const std::vector<uint8_t> &raw, double nowMs);
    std::vector<uint8_t> program(const std::vector<uint8_t> &data, std::string *note);
    uint64_t nextSeed();

    mutable std::mutex mutex;
    bool isActive = false;
    double enteredMs = 0;
    std::vector<uint8_t> rx;
    double lastByteMs = 0;
    uint16_t entry;
    uint32_t key[4];
    uint16_t validMask = kDefaultValidMask;
    uint64_t fixedSeed = 0;
    uint64_t seedState = 0x2545F4914F6CDD1Dull;
    int unlockStep = 0;             // 1 after D6, 2 after the seed, 3 unlocked
    uint64_t expectedKey = 0;
    uint16_t erased = 0;
    bool isFinished = false;
    int frames = 0;
    uint32_t upper = 0;
    std::vector<uint8_t> memory;
    BootFaults f;
};

} // namespace ksim
