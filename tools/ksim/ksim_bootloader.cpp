// ksim: the simulated controller's bootloader (see ksim_bootloader.h).

#include "ksim_bootloader.h"

#include "bootloader_defaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ksim {

namespace {

// Every frame ends with FF FE, or FF FD for an error answer, and an FF inside a frame is sent
// doubled.
constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kEnd = 0xFE;
constexpr uint8_t kErrorEnd = 0xFD;

// The command byte is the last byte of a frame's body, just before the two CRC bytes (see
// handleFrame).
constexpr uint8_t kProbe = 0xD0;
constexpr uint8_t kUnlockStart = 0xD6;
constexpr uint8_t kSeedRequest = 0xDC;
constexpr uint8_t kKey = 0xD4;
constexpr uint8_t kPreErase = 0xD7;
constexpr uint8_t kErase = 0xD1;
constexpr uint8_t kProgram = 0xD5;
constexpr uint8_t kFinish = 0xD8;

// Status words of the error answers.
constexpr uint8_t kNotNow = 0x02;
// Error answers carry the body {00, status, command}.
constexpr uint8_t kBadCrc = 0x03;

// Whole-string unsigned number, decimal or 0x hex.
bool parseNumber(const std::string &text, uint64_t max, uint64_t *out)
{
    // Signs are refused here because strtoull accepts "-1" and wraps it to a huge value.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // "0x" alone, of size 2, is not taken as hex: it is read as decimal and fails at the 'x'.
    // Without the prefix the base is 10, so leading zeros stay decimal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno != 0 || end == text.c_str() + (hex ? 2 : 0) || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

// Program-frame numbers (1 = first after the erase), at least one, from
// words[from] on.
bool parseRecordNumbers(const std::vector<std::string> &words, size_t from, std::set<int> *out)
{
    // At least one word is needed from index from onwards. Each must lie in 1-1000000, duplicates
    // collapse in the set, and *out is written only when every word is valid.
    if (words.size() <= from)
        return false;
    std::set<int> numbers;
    for (size_t i = from; i < words.size(); ++i) {
        uint64_t n = 0;
        if (!parseNumber(words[i], 1000000, &n) || n == 0)
            return false;
        numbers.insert(int(n));
    }
    *out = numbers;
    return true;
}

// 32 hex digits into four big-endian words.
bool parseKey(const std::string &text, uint32_t key[4])
{
    // Exactly 32 hex digits are required, with no prefix.
    if (text.size() != 32)
        return false;
    uint32_t words[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        // Each word takes eight digits, the first digit being the most significant, so digits 0-7
        // make key[0].
        words[i / 8] = (words[i / 8] << 4) | digit;
    }
    // key is written only after all 32 digits have been checked, so an invalid string leaves the
    // caller's array untouched.
    std::copy(words, words + 4, key);
    return true;
}

// The bootloader's half-words are signed: ">> 5" fills with the sign bit.
uint32_t shiftRightSigned5(uint32_t v)
{
    // The arithmetic shift is done by hand on an unsigned value. For example, 0x80000000 gives
    // 0xFC000000, where a plain >> would give 0x04000000.
    return (v >> 5) | ((v & 0x80000000u) ? 0xF8000000u : 0u);
}

uint32_t mix(uint32_t v)
{
    // This is the round mixing used on both halves by encipher and decipher.
    return ((v << 4) ^ shiftRightSigned5(v)) + v;
}

// Thirty-two rounds over the two 32-bit halves, with the high half first. Each update of v0 picks
// the key word by the low two bits of sum, and each update of v1 picks it by bits 11-12 after the
// round constant has been added.
uint64_t encipher(uint64_t block, const uint32_t key[4])
{
    uint32_t v0 = uint32_t(block >> 32);
    uint32_t v1 = uint32_t(block);
    uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        v0 += mix(v1) ^ (sum + key[sum & 3]);
        sum += 0x9E3779B9u;
        v1 += mix(v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    return (uint64_t(v0) << 32) | v1;
}

// This is the exact inverse of encipher. sum starts at 32 times the round constant (wrapping
// modulo 2^32) and the half updates are undone in reverse order, so decipher(encipher(x)) equals x
// for the same key.
uint64_t decipher(uint64_t block, const uint32_t key[4])
{
    uint32_t v0 = uint32_t(block >> 32);
    uint32_t v1 = uint32_t(block);
    uint32_t sum = 0x9E3779B9u * 32u;
    for (int i = 0; i < 32; ++i) {
        v1 -= mix(v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= 0x9E3779B9u;
        v0 -= mix(v1) ^ (sum + key[sum & 3]);
    }
    return (uint64_t(v0) << 32) | v1;
}

// The result always has four upper-case digits, and bits above 16 are ignored. For example,
// hex16(0x3A) gives "0x003A".
std::string hex16(unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        s += digits[(v >> shift) & 0xF];
    return s;
}

std::string hex32(uint32_t v)
{
    // The high half is written with the prefix and the low half without it. For example,
    // 0x00080000 gives "0x00080000".
    return hex16(v >> 16) + hex16(v & 0xFFFF).substr(2);
}

} // namespace

Bootloader::Bootloader()
    : entry(uint16_t(BootloaderDefaults::ENTRY_VALUE))
    , memory(size_t(kSectorCount) * kSectorSize)
{
    // The controller starts with the default key. "boot key" can replace it later through setKey.
    parseKey(BootloaderDefaults::KEY_HEX, key);
    // The application that is on the controller before any update.
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = uint8_t((i * 7u + (i >> 8)) ^ 0x5Au);
}

uint16_t Bootloader::crc16(const std::vector<uint8_t> &bytes)
{
    // The CRC is 16 bits with polynomial 0x1021, initial value 0xFFFF, processed most significant
    // bit first and with no final XOR.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= uint16_t(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::vector<uint8_t> Bootloader::frame(const std::vector<uint8_t> &body, bool errorAnswer)
{
    std::vector<uint8_t> plain = body;
    // The CRC is computed over the unescaped body and appended high byte first. Escaping is
    // applied afterwards to the body and the CRC alike, so a CRC byte of FF is also doubled.
    const uint16_t crc = crc16(body);
    plain.push_back(uint8_t(crc >> 8));
    plain.push_back(uint8_t(crc & 0xFF));
    std::vector<uint8_t> out;
    for (uint8_t b : plain) {
        out.push_back(b);
        if (b == kEscape)
            out.push_back(kEscape);
    }
    // The end pair is never escaped, which is why an FF followed by FE or FD can only be an end in
    // feed.
    out.push_back(kEscape);
    out.push_back(errorAnswer ? kErrorEnd : kEnd);
    return out;
}

uint64_t Bootloader::keyForSeed(uint64_t seed, const uint32_t key[4])
{
    // This is the key the client must send for a given seed: decipher the seed, invert all 64
    // bits, then encipher, using the same four-word key each time.
    return encipher(~decipher(seed, key), key);
}

bool Bootloader::active() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return isActive;
}

void Bootloader::enter(double nowMs)
{
    std::lock_guard<std::mutex> lock(mutex);
    isActive = true;
    // The startup delay in handleFrame is measured from this moment.
    enteredMs = nowMs;
    rx.clear();
    unlockStep = 0;
}

void Bootloader::powerCycle()
{
    std::lock_guard<std::mutex> lock(mutex);
    rx.clear();
    unlockStep = 0;
    // A power cycle leaves the bootloader only if nothing was erased or the update was finished.
    // After an erase without a finish, the controller stays in the bootloader.
    if (erased == 0 || isFinished)
        isActive = false;
}

bool Bootloader::isBootEntry(uint16_t value) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return value == entry;
}

uint16_t Bootloader::entryValue() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return entry;
}

void Bootloader::setEntryValue(uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex);
    entry = value;
}

void Bootloader::setKey(const uint32_t newKey[4])
{
    std::lock_guard<std::mutex> lock(mutex);
    std::copy(newKey, newKey + 4, key);
}

void Bootloader::setValidMask(uint16_t mask)
{
    std::lock_guard<std::mutex> lock(mutex);
    validMask = mask;
}

void Bootloader::setFixedSeed(uint64_t seed)
{
    std::lock_guard<std::mutex> lock(mutex);
    fixedSeed = seed;
}

void Bootloader::setFaults(const BootFaults &faults)
{
    std::lock_guard<std::mutex> lock(mutex);
    f = faults;
}

BootFaults Bootloader::faults() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return f;
}

std::vector<uint8_t> Bootloader::flash(uint32_t address, size_t length) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < length; ++i) {
        const uint64_t a = uint64_t(address) + i;
        // Reading stops at the first address outside the flash, so the result can be shorter than
        // length, or empty.
        if (a < kFlashBase || a >= kFlashBase + memory.size())
            break;
        out.push_back(memory[size_t(a - kFlashBase)]);
    }
    return out;
}

bool Bootloader::unlocked() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Step 3 is reached only by a key that matched the latest seed.
    return unlockStep == 3;
}

uint16_t Bootloader::erasedMask() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return erased;
}

bool Bootloader::finished() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return isFinished;
}

int Bootloader::programFrames() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
}

uint64_t Bootloader::nextSeed()
{
    // A fixed seed of 0 means that no fixed seed is set.
    if (fixedSeed != 0)
        return fixedSeed;
    // xorshift64: a fresh, never zero seed for each request.
    seedState ^= seedState << 13;
    seedState ^= seedState >> 7;
    seedState ^= seedState << 17;
    return seedState;
}

std::vector<BootExchange> Bootloader::feed(const uint8_t *bytes, size_t count, double nowMs)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<BootExchange> out;
    // While the bootloader is not active, incoming bytes are not buffered at all.
    if (!isActive || count == 0)
        return out;
    // Bytes after a pause belong to a new frame: what was left over is noise
    // (a Modbus request sent to the bootloader, a frame cut short).
    if (!rx.empty() && nowMs - lastByteMs > kFrameGapMs) {
        // Leftover bytes older than the gap are reported as one exchange with no reply and the
        // note "noise dropped".
        BootExchange dropped;
        dropped.request = rx;
        dropped.note = "noise dropped";
        out.push_back(dropped);
        rx.clear();
    }
    lastByteMs = nowMs;
    // A frame may arrive split over several feed calls, so the bytes are appended to whatever is
    // still waiting.
    rx.insert(rx.end(), bytes, bytes + count);

    // An FF starts a pair: FF FF is a data FF, FF FE and FF FD end a frame.
    size_t i = 0;
    while (i < rx.size()) {
        if (rx[i] != kEscape) {
            ++i;
            continue;
        }
        if (i + 1 >= rx.size())
            break;   // the pair's second byte is still on its way
        const uint8_t next = rx[i + 1];
        if (next == kEnd || next == kErrorEnd) {
            // The frame passed on includes its end pair, and handleFrame strips it again.
            const std::vector<uint8_t> raw(rx.begin(), rx.begin() + long(i + 2));
            rx.erase(rx.begin(), rx.begin() + long(i + 2));
            // The scan restarts at 0 because the buffer has shifted. Several frames in one chunk
            // each give their own exchange, in arrival order.
            i = 0;
            out.push_back(handleFrame(raw, nowMs));
            continue;
        }
        // Stepping over both bytes keeps a doubled FF from being read as the start of a new pair.
        // For example, FF FF FE is a data FF followed by FE, not an end.
        i += 2;   // FF FF, or a broken pair that fails the CRC
    }
    return out;
}

BootExchange Bootloader::handleFrame(const std::vector<uint8_t> &raw, double nowMs)
{
    BootExchange ex;
    ex.request = raw;
    // Frames in this window get an exchange with an empty reply. The checks go in order (startup,
    // then mute, then silent), so the silentFrames count is used only by frames that pass the
    // first two.
    if (nowMs - enteredMs < f.startupDelayMs) {
        ex.note = "starting up: ignored";
        return ex;
    }
    if (f.mute) {
        ex.note = "mute";
        return ex;
    }
    if (f.silentFrames > 0) {
        --f.silentFrames;
        ex.note = "silenced";
        return ex;
    }

    std::vector<uint8_t> plain;
    // The loop unescapes everything except the final two marker bytes. For example, raw 12 FF FF
    // 34 FF FE gives plain 12 FF 34.
    for (size_t i = 0; i + 2 < raw.size(); ++i) {
        plain.push_back(raw[i]);
        if (raw[i] == kEscape && raw[i + 1] == kEscape)
            ++i;
    }
    // Frames shorter than three plain bytes get command 0 and fail the CRC check.
    const uint8_t command = plain.size() >= 3 ? plain[plain.size() - 3] : 0;
    std::vector<uint8_t> body;
    bool crcGood = false;
    if (plain.size() >= 3) {
        body.assign(plain.begin(), plain.end() - 2);
        // The received CRC is read high byte first, the same order that frame writes it.
        const uint16_t received = uint16_t((plain[plain.size() - 2] << 8) | plain.back());
        crcGood = crc16(body) == received;
    }

    bool errorAnswer = false;
    std::vector<uint8_t> reply;
    // Precedence runs as follows: injected error answers first, even for a frame with a bad CRC,
    // then the bad CRC, then failures injected for one command, then normal handling.
    if (f.errorAnswers > 0) {
        --f.errorAnswers;
        errorAnswer = true;
        reply = {0x00, kNotNow, command};
        ex.note = "error answer (injected)";
    } else if (!crcGood) {
        errorAnswer = true;
        reply = {0x00, kBadCrc, command};
        ex.note = "bad crc";
    } else if (f.failedCommands.count(command)) {
        errorAnswer = true;
        reply = {0x00, kNotNow, command};
        ex.note = "error answer (injected for the command)";
    } else {
        // data is the body without its command byte, that is, the command's arguments.
        const std::vector<uint8_t> data(body.begin(), body.end() - 1);
        auto status = [&](uint8_t word) { reply = {0x00, word, command}; };
        auto notNow = [&](const char *why) {
            errorAnswer = true;
            status(kNotNow);
            ex.note = why;
        };
        switch (command) {
        case kProbe:
            // The probe answer is the command byte alone, with no status word.
            reply = {kProbe};
            ex.note = "probe";
            break;
        case kUnlockStart:
            // Unlock start returns to step 1 from any state, so even an unlocked bootloader is
            // locked again.
            unlockStep = 1;
            status(0x00);
            ex.note = "unlock start";
            break;
        case kSeedRequest: {
            // The unlock must go D6, then DC, then D4. Each seed request makes a new expected key,
            // so only the key for the latest seed is accepted.
            if (unlockStep < 1) {
                notNow("seed before unlock start");
                break;
            }
            const uint64_t seed = nextSeed();
            expectedKey = keyForSeed(seed, key);
            unlockStep = 2;
            // The seed is sent as eight bytes, most significant first, followed by the command
            // byte, with no leading 00 or status word.
            for (int shift = 56; shift >= 0; shift -= 8)
                reply.push_back(uint8_t(seed >> shift));
            reply.push_back(command);
            ex.note = "seed";
            break;
        }
        case kKey: {
            uint64_t given = 0;
            // The key is read big-endian from the data, and it must be exactly eight bytes long.
            for (uint8_t b : data)
                given = (given << 8) | b;
            if (unlockStep == 2 && data.size() == 8 && given == expectedKey) {
                unlockStep = 3;
                status(0x00);
                ex.note = "unlocked";
            } else {
                // A wrong key drops the unlock completely, and the client must start again from
                // D6.
                unlockStep = 0;
                status(0x01);
                ex.note = "key refused";
            }
            break;
        }
        // Pre-erase is acknowledged in any state and changes nothing.
        case kPreErase:
            status(0x00);
            ex.note = "pre-erase";
            break;
        case kErase: {
            if (unlockStep != 3) {
                notNow("erase while locked");
                break;
            }
            // The mask is two data bytes, big-endian, and any other length gives 0, which is
            // refused. Bit s names sector s. For example, with validMask 0x000E, mask 0x0006 is
            // accepted and 0x0001 refused.
            const uint16_t mask = data.size() == 2 ? uint16_t((data[0] << 8) | data[1]) : 0;
            if (mask == 0 || (mask & ~validMask) != 0) {
                status(0x01);
                ex.note = "erase refused: mask " + hex16(mask);
                break;
            }
            for (int s = 0; s < kSectorCount; ++s) {
                if (mask & (1u << s))
                    std::fill_n(memory.begin() + long(s) * kSectorSize, kSectorSize, uint8_t(0xFF));
            }
            // erased is replaced, not ORed, so program only accepts the sectors named by the
            // latest erase.
            erased = mask;
            isFinished = false;
            frames = 0;
            // Records with a two-byte address land in the flash base's 64 KiB window until a
            // four-byte record sets a different upper half.
            upper = kFlashBase >> 16;
            status(0x00);
            ex.note = "erased " + hex16(mask);
            break;
        }
        case kProgram:
            // A program frame is accepted only when the bootloader is unlocked and at least one
            // sector is erased.
            if (unlockStep != 3 || erased == 0) {
                notNow("program before erase");
                break;
            }
            reply = program(data, &ex.note);
            break;
        case kFinish:
            // A silent finish returns here with no reply, so none of the reply faults below apply
            // to it.
            if (f.finish == FinishAnswer::Silent) {
                ex.note = "finish: unanswered (injected)";
                return ex;
            }
            if (f.finish == FinishAnswer::Refuse) {
                status(0x01);
                ex.note = "finish: refused (injected)";
                break;
            }
            // A finish without an earlier erase is acknowledged but does not mark the update
            // finished.
            if (erased != 0)
                isFinished = true;
            status(0x00);
            ex.note = "finish";
            break;
        default:
            notNow("unknown command");
            break;
        }
    }

    ex.reply = frame(reply, errorAnswer);
    if (f.badCrcReplies > 0) {
        --f.badCrcReplies;
        // The CRC's low byte sits before the marker, doubled when it is FF.
        const size_t at = ex.reply.size() - 3;
        const uint8_t corrupted = ex.reply[at] == 0x00 ? 0x01 : 0x00;
        if (ex.reply[at] == kEscape)
            ex.reply.erase(ex.reply.begin() + long(at));
        ex.reply[ex.reply.size() - 3] = corrupted;
        ex.note += "; reply crc corrupted";
    }
    // The exchange carries the delay and the split points along with the reply.
    ex.delayMs = f.delayMs;
    ex.cuts = f.splitAt;
    ex.gapMs = f.splitGapMs;
    // program has already counted this frame, so late frames use the same 1-based numbers as "boot
    // refuse".
    if (command == kProgram && crcGood && f.lateRecords.count(frames)) {
        ex.delayMs = f.lateRecordMs;
        ex.note += "; late";
    }
    if (f.twice) {
        const std::vector<uint8_t> once = ex.reply;
        // The whole framed reply is repeated, end markers included.
        ex.reply.insert(ex.reply.end(), once.begin(), once.end());
        ex.note += "; sent twice";
    }
    if (f.babbleBytes > 0) {
        // A line that never stops: bytes, none of them an end.
        ex.reply.assign(size_t(f.babbleBytes), 0x55);
        ex.cuts.clear();
        for (int i = 1; i < f.babbleBytes; ++i)
            ex.cuts.push_back(size_t(i));
        ex.gapMs = f.babbleGapMs;
        ex.note += "; babbling";
    }
    return ex;
}

std::vector<uint8_t> Bootloader::program(const std::vector<uint8_t> &data, std::string *note)
{
    ++frames;
    // The reply body is 00, status, the two low address bytes, 00, a flag and the command. The
    // flag byte becomes 02 when the target bytes were not blank.
    std::vector<uint8_t> body = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, kProgram};
    // The record data is 16 or 32 bytes; what is left is the (upper) address.
    size_t head;
    // The header length is taken from the data size. It is 4 bytes (upper and low address) when
    // size - 4 is a positive multiple of 16, otherwise 2 (low address only). For example, 20 bytes
    // gives head 4 with 16 data bytes, 34 gives head 2 with 32, and 36 gives head 4 with 32. Both
    // cannot match at once because the two sizes differ by 2.
    if (data.size() >= 4 + 16 && (data.size() - 4) % 16 == 0)
        head = 4;
    else if (data.size() >= 2 + 16 && (data.size() - 2) % 16 == 0)
        head = 2;
    else {
        body[1] = 0x01;
        *note = "program: malformed record";
        return body;
    }
    // upper persists between frames, so a two-byte record uses the upper half of the last
    // four-byte record since the erase.
    if (head == 4)
        upper = uint32_t((data[0] << 8) | data[1]);
    const uint32_t low = uint32_t((data[head - 2] << 8) | data[head - 1]);
    body[2] = uint8_t(low >> 8);
    body[3] = uint8_t(low);
    const uint32_t address = (upper << 16) | low;
    const size_t length = data.size() - head;
    *note = "program " + hex32(address) + " " + std::to_string(length) + " bytes";

    // The refusal is checked after the frame is counted, so a refused frame still takes its
    // number.
    if (f.refusedRecords.count(frames)) {
        body[1] = 0x01;
        *note += ": refused (injected)";
        return body;
    }
    const uint64_t end = uint64_t(address) + length;
    // Every byte must lie in the flash and in an erased sector. The first one that does not
    // refuses the whole record, and nothing is written.
    for (uint64_t a = address; a < end; a += 1) {
        const bool inFlash = a >= kFlashBase && a < kFlashBase + memory.size();
        if (!inFlash || !(erased & (1u << ((a - kFlashBase) / kSectorSize)))) {
            body[1] = 0x01;
            *note += ": outside the erased sectors";
            return body;
        }
    }
    bool blank = true;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t old = memory[size_t(address - kFlashBase) + i];
        const uint8_t wanted = data[head + i];
        // Programming can only clear bits, so the stored byte is old AND wanted. For example, old
        // 0xF0 with wanted 0x0F stores 0x00 and marks the record as not blank. The record is still
        // written and the status stays 00.
        if ((old & wanted) != wanted)
            blank = false;
        memory[size_t(address - kFlashBase) + i] = uint8_t(old & wanted);
    }
    if (!blank) {
        body[5] = 0x02;
        *note += ": not erased";
    }
    return body;
}

const char *Bootloader::helpText()
{
    return "boot enter|leave     switch into or out of the bootloader now\n"
           "boot status         mode, unlock, erased sectors, program frames\n"
           "boot key HEX32      the unlock key (32 hex digits)\n"
           "boot entryvalue N   the value of the register 510 write that starts it\n"
           "boot validmask N    the sectors an erase may name\n"
           "boot seed N         a fixed seed (0: a new one each time)\n"
           "boot errors N       answer the next N frames with an error answer (FF FD)\n"
           "boot silent N       ignore the next N frames\n"
           "boot mute on|off    ignore every frame\n"
           "boot badcrc N       corrupt the CRC of the next N replies\n"
           "boot split GAPMS OFFSET...  send replies in pieces cut after OFFSET bytes\n"
           "boot refuse K...    refuse program frames K (1 = first after the erase); none clears\n"
           "boot fail CMD...    answer these commands (e.g. 0xD1) with error answers; none clears\n"
           "boot startup MS     ignore frames for MS after boot entry\n"
           "boot delay MS       answer MS late\n"
           "boot laterecord MS K...  answer program frames K (1 = first after the erase) MS late; none clears\n"
           "boot babble N GAPMS answer every frame with N bytes without end marker, GAPMS apart\n"
           "boot twice on|off   send every reply twice in a row\n"
           "boot finish ok|refuse|silent  acknowledge the finish, refuse it (00 01) or leave it unanswered\n"
           "boot clear          clear the bootloader faults\n"
           "boot dump ADDR LEN  flash bytes in hex";
}

std::string Bootloader::command(const std::vector<std::string> &w)
{
    auto usage = [](const char *form) { return std::string("error: usage: boot ") + form; };
    if (w.size() < 2)
        return usage("enter|leave|status|key|entryvalue|validmask|seed|errors|silent|mute|badcrc|split|"
                     "refuse|startup|delay|laterecord|babble|twice|finish|clear|dump ...");
    const std::string &sub = w[1];
    uint64_t n = 0;
    // The number must be the last word. It is parsed into the shared n that the callers below
    // read.
    auto number = [&](size_t index, uint64_t max) {
        return w.size() == index + 1 && parseNumber(w[index], max, &n);
    };

    if (sub == "enter") {
        std::lock_guard<std::mutex> lock(mutex);
        isActive = true;
        enteredMs = -1e12;   // no start-up delay when switched by hand
        rx.clear();
        unlockStep = 0;
        return "ok";
    }
    if (sub == "leave") {
        std::lock_guard<std::mutex> lock(mutex);
        isActive = false;
        rx.clear();
        unlockStep = 0;
        // Leaving keeps the erased sectors, the frame count and the finished flag. Only the
        // receive buffer and the unlock are reset.
        return "ok";
    }
    if (sub == "status") {
        std::lock_guard<std::mutex> lock(mutex);
        return std::string("mode ") + (isActive ? "bootloader" : "normal") + " unlocked "
               + (unlockStep == 3 ? "yes" : "no") + " erased " + hex16(erased) + " frames "
               + std::to_string(frames) + " finished " + (isFinished ? "yes" : "no");
    }
    if (sub == "key") {
        uint32_t k[4];
        if (w.size() != 3 || !parseKey(w[2], k))
            return usage("key HEX32");
        setKey(k);
        return "ok";
    }
    if (sub == "entryvalue") {
        if (!number(2, 0xFFFF))
            return usage("entryvalue N (0-65535)");
        setEntryValue(uint16_t(n));
        return "ok";
    }
    if (sub == "validmask") {
        if (!number(2, 0xFFFF))
            return usage("validmask N (0-0xFFFF)");
        setValidMask(uint16_t(n));
        return "ok";
    }
    if (sub == "seed") {
        if (!number(2, UINT64_MAX))
            return usage("seed N");
        setFixedSeed(n);
        return "ok";
    }
    if (sub == "dump") {
        uint64_t address = 0;
        // A dump reads at most 4096 bytes from any 32-bit start address.
        if (w.size() != 4 || !parseNumber(w[2], 0xFFFFFFFFu, &address) || !parseNumber(w[3], 4096, &n))
            return usage("dump ADDR LEN (LEN up to 4096)");
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (uint8_t b : flash(uint32_t(address), size_t(n))) {
            if (!out.empty())
                out += ' ';
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
        // An empty result means the start lies outside the flash or LEN is 0.
        return out.empty() ? std::string("error: outside the flash") : out;
    }

    // The fault settings are edited on a copy and stored only at the end, so a usage error leaves
    // them unchanged.
    BootFaults faults = this->faults();
    if (sub == "clear") {
        if (w.size() != 2)
            return usage("clear");
        faults = BootFaults();
    } else if (sub == "errors") {
        if (!number(2, 1000000))
            return usage("errors N");
        faults.errorAnswers = int(n);
    } else if (sub == "silent") {
        if (!number(2, 1000000))
            return usage("silent N");
        faults.silentFrames = int(n);
    } else if (sub == "mute") {
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off"))
            return usage("mute on|off");
        faults.mute = w[2] == "on";
    } else if (sub == "badcrc") {
        if (!number(2, 1000000))
            return usage("badcrc N");
        faults.badCrcReplies = int(n);
    } else if (sub == "split") {
        if (w.size() == 3 && w[2] == "off") {
            faults.splitAt.clear();
        } else {
            uint64_t gap = 0;
            // The gap may be up to 60000 ms. Offsets must be 1-4096 and are sorted, and duplicates
            // are kept.
            if (w.size() < 4 || !parseNumber(w[2], 60000, &gap))
                return usage("split GAPMS OFFSET... | split off");
            std::vector<size_t> cuts;
            for (size_t i = 3; i < w.size(); ++i) {
                if (!parseNumber(w[i], 4096, &n) || n == 0)
                    return usage("split GAPMS OFFSET... | split off");
                cuts.push_back(size_t(n));
            }
            std::sort(cuts.begin(), cuts.end());
            faults.splitAt = cuts;
            faults.splitGapMs = int(gap);
        }
    } else if (sub == "refuse") {
        if (w.size() == 3 && w[2] == "none") {
            faults.refusedRecords.clear();
        } else {
            std::set<int> records;
            if (!parseRecordNumbers(w, 2, &records))
                return usage("refuse K... | refuse none");
            // Refusals are added to the existing set. Only "none" clears it.
            faults.refusedRecords.insert(records.begin(), records.end());
        }
    } else if (sub == "fail") {
        if (w.size() == 3 && w[2] == "none") {
            faults.failedCommands.clear();
        } else {
            if (w.size() < 3)
                return usage("fail CMD... | fail none");
            for (size_t i = 2; i < w.size(); ++i) {
                if (!parseNumber(w[i], 0xFF, &n))
                    return usage("fail CMD... | fail none");
                // Failing commands also add up across calls until "fail none".
                faults.failedCommands.insert(uint8_t(n));
            }
        }
    } else if (sub == "startup") {
        if (!number(2, 60000))
            return usage("startup MS (0-60000)");
        faults.startupDelayMs = int(n);
    } else if (sub == "delay") {
        if (!number(2, 60000))
            return usage("delay MS (0-60000)");
        faults.delayMs = int(n);
    } else if (sub == "laterecord") {
        if (w.size() == 3 && w[2] == "none") {
            faults.lateRecords.clear();
        } else {
            uint64_t ms = 0;
            if (!parseNumber(w.size() > 2 ? w[2] : std::string(), 60000, &ms)
                || !parseRecordNumbers(w, 3, &faults.lateRecords))
                return usage("laterecord MS K... | laterecord none");
            faults.lateRecordMs = int(ms);
        }
    } else if (sub == "twice") {
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off"))
            return usage("twice on|off");
        faults.twice = w[2] == "on";
    } else if (sub == "finish") {
        if (w.size() != 3 || (w[2] != "ok" && w[2] != "refuse" && w[2] != "silent"))
            return usage("finish ok|refuse|silent");
        faults.finish = w[2] == "refuse"   ? FinishAnswer::Refuse
                        : w[2] == "silent" ? FinishAnswer::Silent
                                           : FinishAnswer::Acknowledge;
    } else if (sub == "babble") {
        uint64_t gap = 0;
        // N = 0 stops babbling, since handleFrame only babbles when babbleBytes is greater than 0.
        if (w.size() != 4 || !parseNumber(w[2], 4096, &n) || !parseNumber(w[3], 60000, &gap))
            return usage("babble N GAPMS (N up to 4096, 0 stops)");
        faults.babbleBytes = int(n);
        faults.babbleGapMs = int(gap);
    } else {
        return "error: unknown command \"boot " + sub + "\" (try help)";
    }
    setFaults(faults);
    return "ok";
}

} // namespace ksim
