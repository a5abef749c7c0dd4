// ksim: the controller's access-level-3 gate and the write trap.

#include "ksim_access.h"

#include "ksim.h"

#include <algorithm>
#include <cstdlib>

namespace ksim {

namespace {

constexpr int kWriteMultipleRegisters = 0x10;
constexpr int kRegisterCount = 2048;

// First address and count of a write request; false for anything else.
bool writeRange(const uint8_t *request, int length, int *first, int *count)
{
    if (!request || length < 6 || request[1] != kWriteMultipleRegisters)
        return false;
    *first = (request[2] << 8) | request[3];
    *count = (request[4] << 8) | request[5];
    return true;
}

// A whole decimal (or 0x hex) number within [low, high].
bool parseBounded(const std::string &text, long low, long high, int *out)
{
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
    static const std::vector<int> registers = {0, 19, 47, 48, 237, 238};
    return registers;
}

bool AccessGate::refusesWrite(const uint8_t *request, int length, const uint16_t *registers) const
{
    int first = 0;
    int count = 0;
    if (code < 0 || !registers || !writeRange(request, length, &first, &count))
        return false;
    if (registers[kCodeRegister] == uint16_t(code))
        return false;
    const std::vector<int> &locked = protectedRegisters();
    return std::any_of(locked.begin(), locked.end(),
                       [&](int address) { return address >= first && address < first + count; });
}

bool AccessGate::trapsWrite(const uint8_t *request, int length) const
{
    int first = 0;
    int count = 0;
    return trapAddress >= 0 && writeRange(request, length, &first, &count) && trapAddress >= first
           && trapAddress < first + count;
}

const char *accessHelpText()
{
    return "access CODE|off     refuse writes to registers 0, 19, 47, 48, 237, 238 (exception 2)\n"
           "                    unless register 509 holds CODE (0-65535); off: accept all\n"
           "trapwrite ADDR|off  stop answering (noreply on) once a write covering ADDR is answered\n";
}

std::string accessCommand(Simulator &sim, const std::vector<std::string> &words, bool *handled)
{
    *handled = false;
    if (words.empty())
        return std::string();
    const std::string &cmd = words[0];
    if (cmd == "access") {
        *handled = true;
        int code = -1;
        if (words.size() != 2 || (words[1] != "off" && !parseBounded(words[1], 0, 65535, &code)))
            return "error: usage: access CODE|off (CODE 0-65535)";
        sim.setAccessCode(code);
        return "ok";
    }
    if (cmd == "trapwrite") {
        *handled = true;
        int address = -1;
        if (words.size() != 2 || (words[1] != "off" && !parseBounded(words[1], 0, kRegisterCount - 1, &address)))
            return "error: usage: trapwrite ADDR|off (ADDR 0-2047)";
        sim.setWriteTrap(address);
        return "ok";
    }
    return std::string();
}

} // namespace ksim
