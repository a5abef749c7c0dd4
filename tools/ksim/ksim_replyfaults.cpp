/*
 * Spoils a reply so that its CRC still checks but it no longer answers its request, and parses the
 * control command that picks how. spoilReply changes one field of the reply the simulator built,
 * recomputes the CRC and counts faults->replyFaultsLeft down; parseReplyFault sets the kind and
 * that count. A count of -1 means no limit, since only positive counts are lowered, and 0 stops
 * all spoiling.
 */
#include "ksim_replyfaults.h"

#include <cstdlib>

namespace ksim {

namespace {

constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
constexpr uint8_t kExceptionBit = 0x80;
// A reply already from this slave gets the next address instead, so the spoiled address always
// differs from the one it had.
constexpr uint8_t kOtherSlave = 7;

// CRC-16/MODBUS, low byte first on the line.
uint16_t crc16(const uint8_t *bytes, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void renewCrc(std::vector<uint8_t> &frame)
{
    const uint16_t crc = crc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = uint8_t(crc & 0xFF);
    frame[frame.size() - 1] = uint8_t(crc >> 8);
}

} // namespace

std::string spoilReply(Faults *faults, const uint8_t *request, std::vector<uint8_t> &reply)
{
    // Five bytes is the shortest reply (slave, function, one byte, CRC) and covers every byte
    // written below.
    if (faults->replyFault == ReplyFault::None || faults->replyFaultsLeft == 0 || reply.size() < 5)
        return std::string();
    const uint8_t function = request[1];
    if (faults->replyFaultWritesOnly && function != kWriteMultipleRegisters)
        return std::string();
    const bool exception = (reply[1] & kExceptionBit) != 0;
    std::string note;
    switch (faults->replyFault) {
    case ReplyFault::None:
        return std::string();
    case ReplyFault::WrongSlave:
        reply[0] = reply[0] == kOtherSlave ? uint8_t(kOtherSlave + 1) : kOtherSlave;
        note = "reply from slave " + std::to_string(reply[0]);
        break;
    case ReplyFault::Exception:
        if (exception)
            return std::string();
        reply[1] = uint8_t(reply[1] | kExceptionBit);
        note = "reply as exception with data";
        break;
    case ReplyFault::WrongByteCount:
        if (function != kReadHoldingRegisters || exception)
            return std::string();
        // Claims two bytes more than the data holds, wrapping in a byte: 254 becomes 0.
        reply[2] = uint8_t(reply[2] + 2);
        note = "reply byte count " + std::to_string(reply[2]);
        break;
    case ReplyFault::WrongEcho:
        if (function != kWriteMultipleRegisters || exception || reply.size() != 8)
            return std::string();
        // Carries into the high byte: a start of 0x00FF is echoed as 0x0100.
        reply[3] = uint8_t(reply[3] + 1);
        if (reply[3] == 0)
            reply[2] = uint8_t(reply[2] + 1);
        note = "reply echoes another address";
        break;
    }
    // Reached only when a field changed, so no count is spent on a reply left as it was.
    renewCrc(reply);
    if (faults->replyFaultsLeft > 0)
        --faults->replyFaultsLeft;
    return note;
}

bool parseReplyFault(const std::vector<std::string> &words, Faults *faults)
{
    if (words.size() < 2 || words.size() > 3)
        return false;
    ReplyFault kind;
    const std::string &name = words[1];
    if (name == "off")
        kind = ReplyFault::None;
    else if (name == "slave")
        kind = ReplyFault::WrongSlave;
    else if (name == "exception")
        kind = ReplyFault::Exception;
    else if (name == "bytecount")
        kind = ReplyFault::WrongByteCount;
    else if (name == "echo")
        kind = ReplyFault::WrongEcho;
    else
        return false;
    // Stays -1 when no count is given: unlimited. A count must be 1 to 1000000 with nothing after
    // it; "off" takes none.
    int left = -1;
    if (words.size() == 3) {
        if (kind == ReplyFault::None)
            return false;
        char *end = nullptr;
        const long n = std::strtol(words[2].c_str(), &end, 10);
        if (end == words[2].c_str() || *end != '\0' || n < 1 || n > 1000000)
            return false;
        left = int(n);
    }
    faults->replyFault = kind;
    faults->replyFaultsLeft = left;
    return true;
}

} // namespace ksim
