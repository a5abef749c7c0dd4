// ksim: the controller's access-level-3 gate, the write and read traps and the ignored write.

#include "ksim_access.h"

#include "ksim.h"

#include <algorithm>
#include <cstdlib>

namespace ksim {

namespace {

constexpr int kReadHoldingRegisters = 0x03;
constexpr int kWriteMultipleRegisters = 0x10;
constexpr int kRegisterCount = 2048;

// First address and count of a write request; false for anything else.
bool writeRange(const uint8_t *request, int length, int *first, int *count)
{
    // Only function 0x10 counts as a write. Bytes 2-5 hold the first address and the count, high
    // byte first. For example, 01 10 00 11 00 03 gives first 17 and count 3. The length check
    // makes sure those four bytes exist.
    if (!request || length < 6 || request[1] != kWriteMultipleRegisters)
        return false;
    *first = (request[2] << 8) | request[3];
    *count = (request[4] << 8) | request[5];
    return true;
}

// A whole decimal (or 0x hex) number within [low, high].
bool parseBounded(const std::string &text, long low, long high, int *out)
{
    // The text is read as hex only when something follows the 0x prefix, so "0x1FF" gives 511 and
    // a bare "0x" stops at the x and is refused. Any trailing character, and any value outside
    // [low, high], leaves *out untouched.
    if (text.empty())
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    if (!end || *end != '\0' || v < low || v > high)
        return false;
    *out = int(v);
    return true;
}

} // namespace

const std::vector<int> &AccessGate::protectedRegisters()
{
    // The list is built once, on the first call, and then shared by every gate.
    static const std::vector<int> registers = {0, 19, 47, 48, 237, 238};
    return registers;
}

bool AccessGate::refusesWrite(const uint8_t *request, int length, const uint16_t *registers) const
{
    int first = 0;
    int count = 0;
    // A negative code turns the gate off. Reads, and anything else that is not a write, are never
    // refused here.
    if (code < 0 || !registers || !writeRange(request, length, &first, &count))
        return false;
    // The stored code is compared as 16 bits, the width of a register.
    if (registers[kCodeRegister] == uint16_t(code))
        return false;
    const std::vector<int> &locked = protectedRegisters();
    // The written range is half-open, [first, first + count). A write of 3 registers from 17
    // covers 17-19, so it hits 19 and is refused. A count of 0 covers nothing.
    return std::any_of(locked.begin(), locked.end(),
                       [&](int address) { return address >= first && address < first + count; });
}

bool AccessGate::trapsWrite(const uint8_t *request, int length) const
{
    int first = 0;
    int count = 0;
    // The write trap fires only when trapAddress lies inside the write's range, by the same
    // half-open test as the gate.
    return trapAddress >= 0 && writeRange(request, length, &first, &count) && trapAddress >= first
           && trapAddress < first + count;
}

bool AccessGate::trapsRead(const uint8_t *request, int length) const
{
    if (readTrapFirst < 0 || !request || length < 6 || request[1] != kReadHoldingRegisters)
        return false;
    const int first = (request[2] << 8) | request[3];
    const int count = (request[4] << 8) | request[5];
    // A read matches only when it starts exactly at readTrapFirst; a read that merely covers that
    // address does not match. A readTrapCount of 0 matches any count.
    return first == readTrapFirst && (readTrapCount == 0 || count == readTrapCount);
}

int AccessGate::heldBefore(const uint8_t *request, int length, const uint16_t *registers) const
{
    int first = 0;
    int count = 0;
    // The return value is the register's value as it stands before the write. It has to be taken
    // before the write lands, because restoreIgnored puts it back afterwards. A result of -1 means
    // the write does not touch the ignored address.
    if (ignoredAddress < 0 || !registers || !writeRange(request, length, &first, &count)
        || ignoredAddress < first || ignoredAddress >= first + count)
        return -1;
    return registers[ignoredAddress];
}

bool AccessGate::restoreIgnored(int held, uint16_t *registers) const
{
    // A held value of -1 means nothing was saved, so nothing is restored and false comes back.
    if (held < 0 || ignoredAddress < 0 || !registers)
        return false;
    registers[ignoredAddress] = uint16_t(held);
    return true;
}

const char *accessHelpText()
{
    return "access CODE|off     refuse writes to registers 0, 19, 47, 48, 237, 238 (exception 2)\n"
           "                    unless register 509 holds CODE (0-65535); off: accept all\n"
           "trapwrite ADDR|off  stop answering (noreply on) once a write covering ADDR is answered\n"
           "trapread FIRST [COUNT] [unanswered]|off\n"
           "                    stop answering (noreply on) once a read starting at FIRST (of COUNT\n"
           "                    registers) is answered, or from that read on (unanswered); it\n"
           "                    springs once\n"
           "ignorewrite ADDR|off  answer writes covering ADDR as taken but keep its value\n";
}

// On return, *handled says whether words[0] was one of these commands. When it is false the answer
// is empty.
std::string accessCommand(Simulator &sim, const std::vector<std::string> &words, bool *handled)
{
    *handled = false;
    if (words.empty())
        return std::string();
    if (words[0] == "trapread") {
        *handled = true;
        const char *usage = "error: usage: trapread FIRST [COUNT] [unanswered]|off (FIRST 0-2047, COUNT 1-125)";
        // "off" is accepted only as the sole argument.
        if (words.size() == 2 && words[1] == "off") {
            sim.setReadTrap(-1);
            return "ok";
        }
        int first = -1;
        int count = 0;
        bool unanswered = false;
        size_t next = 2;
        if (words.size() < 2 || words.size() > 4 || !parseBounded(words[1], 0, kRegisterCount - 1, &first))
            return usage;
        // An optional COUNT may follow FIRST, unless that word is "unanswered". It must lie within
        // 1-125, the most registers that one read may ask for.
        if (next < words.size() && words[next] != "unanswered") {
            if (!parseBounded(words[next], 1, 125, &count))
                return usage;
            ++next;
        }
        if (next < words.size()) {
            if (words[next] != "unanswered")
                return usage;
            unanswered = true;
            ++next;
        }
        // Any word left over is refused. For example, "trapread 5 unanswered x" stops here.
        if (next != words.size())
            return usage;
        sim.setReadTrap(first, count, unanswered);
        return "ok";
    }
    // Each command takes one number within its range, or "off" (-1).
    struct Command {
        const char *name;
        const char *usage;
        long high;
        void (Simulator::*apply)(int);
    };
    // Each row pairs a command name with the setter it calls. All three take one value within
    // 0..high, where -1 stands for "off".
    static const Command commands[] = {
        {"access", "access CODE|off (CODE 0-65535)", 65535, &Simulator::setAccessCode},
        {"trapwrite", "trapwrite ADDR|off (ADDR 0-2047)", kRegisterCount - 1, &Simulator::setWriteTrap},
        {"ignorewrite", "ignorewrite ADDR|off (ADDR 0-2047)", kRegisterCount - 1, &Simulator::setIgnoredWrite},
    };
    for (const Command &c : commands) {
        if (words[0] != c.name)
            continue;
        *handled = true;
        int value = -1;
        // For "off", value stays at -1, which removes the setting. For example, "access 0x1234"
        // passes 4660.
        if (words.size() != 2 || (words[1] != "off" && !parseBounded(words[1], 0, c.high, &value)))
            return std::string("error: usage: ") + c.usage;
        (sim.*c.apply)(value);
        return "ok";
    }
    return std::string();
}

} // namespace ksim
