// ksim: the rules the controller judges every request by (see ksim_invariants.h).

#include "ksim_invariants.h"

#include "ksim.h"

#include <cstdio>

namespace ksim {

namespace {

constexpr int kReadHoldingRegisters = 0x03;
constexpr int kWriteMultipleRegisters = 0x10;
constexpr int kAccessCodeRegister = 509;
constexpr int kDiscoveryRegister = 481;
constexpr int kRpmRegister = 263;
// Breaches kept at most; a walk that finds one stops long before.
constexpr size_t kMaxBreaches = 10000;

// First register and count of a read or write request.
bool requestRange(const uint8_t *request, int length, int *first, int *count)
{
    // Both fields are big-endian; for example 10 01 FD 00 01 gives first 509 and count 1.
    if (!request || length < 6)
        return false;
    *first = (request[2] << 8) | request[3];
    *count = (request[4] << 8) | request[5];
    return true;
}

// The access level's close: one register, 509, word 0.
bool closesAccessLevel(const uint8_t *request, int length)
{
    int first = 0;
    int count = 0;
    // Byte 6 is the write's byte count: exactly one register holding the word 00 00.
    return requestRange(request, length, &first, &count) && first == kAccessCodeRegister && count == 1
           && length >= 9 && request[6] == 2 && request[7] == 0 && request[8] == 0;
}

} // namespace

// The ranges a full read of the controller covers; each one counts as read only when a single
// reply spans all of it.
const std::vector<InvariantChecker::Block> &InvariantChecker::readAllBlocks()
{
    static const std::vector<Block> blocks = {
        {0, 125}, {125, 125}, {250, 125}, {375, 125}, {500, 11}, {1683, 1}, {1880, 2}, {1919, 107},
    };
    return blocks;
}

bool InvariantChecker::isIdentityRegister(int address)
{
    return address == 237 || address == 238 || address == 1881 || address == 2017;
}

void InvariantChecker::cameUp()
{
    // Every block is marked unread again, and the last request is forgotten so the next one cannot
    // pass as a resend.
    blocksRead.assign(readAllBlocks().size(), false);
    lastRequest.clear();
}

void InvariantChecker::registerSet(int address)
{
    // A write that lands on an identity register counts as the controller coming up again.
    if (isIdentityRegister(address))
        cameUp();
}

void InvariantChecker::note(double nowMs, const uint8_t *request, int length, const std::string &rule)
{
    // Breaches past the cap are dropped silently.
    if (found.size() >= kMaxBreaches)
        return;
    found.push_back({nowMs, std::vector<uint8_t>(request, request + length), rule});
}

void InvariantChecker::judge(double nowMs, const uint8_t *request, int length, const uint16_t *registers,
                             bool bootEntry, const DiscoveryEnds &ends)
{
    // What the discovery did since the last request.
    if (ends.count != endsSeen) {
        endsSeen = ends.count;
        if (ends.rpmAtLastEnd != 0)
            coasting = true;
    } else if (lastDiscovery != 0 && registers[kDiscoveryRegister] == 0 && registers[kRpmRegister] != 0) {
        // 481 set back from outside while the motor turns.
        coasting = true;
    }
    lastDiscovery = registers[kDiscoveryRegister];

    const std::vector<uint8_t> frame(request, request + length);
    // A request byte-identical to the previous one is taken as a retry and not judged again.
    const bool resend = frame == lastRequest;
    lastRequest = frame;
    // Only write-multiple requests are judged, and the write that closes the access level is
    // exempt from every rule.
    if (resend || length < 2 || request[1] != kWriteMultipleRegisters || closesAccessLevel(request, length))
        return;

    bool whole = true;
    for (bool read : blocksRead)
        whole = whole && read;
    // The boot-entry write skips only the whole-read rule; the discovery rules still apply to it.
    if (!whole && !bootEntry)
        note(nowMs, request, length, "written before the controller was read whole since it came up");
    // A running discovery is reported in place of coasting, so one write yields at most two
    // breaches.
    if (registers[kDiscoveryRegister] != 0)
        note(nowMs, request, length,
             "written while a motor discovery runs (481 = " + std::to_string(registers[kDiscoveryRegister]) + ")");
    else if (coasting)
        note(nowMs, request, length, "written before 263 read 0 after a discovery ended with the motor turning");
}

void InvariantChecker::readAnswered(const uint8_t *request, int length, const std::vector<uint8_t> &reply)
{
    int first = 0;
    int count = 0;
    // The reply must hold 3 header bytes plus 2 per register; a read of 125 registers needs 253
    // bytes.
    if (length < 2 || request[1] != kReadHoldingRegisters || !requestRange(request, length, &first, &count)
        || reply.size() < size_t(3 + 2 * count) || reply[1] != kReadHoldingRegisters)
        return;
    const std::vector<Block> &blocks = readAllBlocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        // For example, a read of 500 with count 11 covers the block {500, 11}, but a read of 500
        // with count 10 does not.
        if (first <= blocks[i].first && blocks[i].first + blocks[i].count <= first + count)
            blocksRead[i] = true;
    }
    if (first <= kRpmRegister && kRpmRegister < first + count) {
        // For a read starting at 250, register 263 sits at byte 3 + 2 * 13 = 29.
        const size_t at = size_t(3 + 2 * (kRpmRegister - first));
        if (reply[at] == 0 && reply[at + 1] == 0)
            coasting = false;
    }
}

std::string InvariantChecker::report() const
{
    if (found.empty())
        return "none";
    std::string out;
    for (const Breach &b : found) {
        char stamp[32];
        // Times are right-aligned in ten places with three decimals, for example "  1234.500 ms".
        std::snprintf(stamp, sizeof stamp, "%10.3f ms", b.timeMs);
        if (!out.empty())
            out += '\n';
        out += stamp;
        out += "  ";
        out += toHex(b.request);
        out += "  ";
        out += b.rule;
    }
    return out;
}

const char *invariantsHelpText()
{
    return "invariants [clear]  the requests that broke the controller's rules (nothing but 509 := 0\n"
           "                    before it was read whole since it came up, while 481 is not 0, or\n"
           "                    after a discovery that ended with the motor turning until 263 read 0),\n"
           "                    one a line, or none; clear empties the list (the command clear does not)\n";
}

} // namespace ksim
