/*
 * Builds Modbus exception replies: the request's slave byte, its function code with the high bit
 * set, and the exception code, followed by the local CRC.
 */
#include "ksim_faults.h"

namespace ksim {

namespace {

uint16_t crc16(const std::vector<uint8_t> &bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace

std::vector<uint8_t> exceptionReply(const uint8_t *request, int code)
{
    // The request must hold at least two bytes; its length is not checked here.
    std::vector<uint8_t> reply = {request[0], uint8_t(request[1] | 0x80), uint8_t(code)};
    const uint16_t crc = crc16(reply);
    reply.push_back(uint8_t(crc & 0xFF));
    reply.push_back(uint8_t(crc >> 8));
    return reply;
}

} // namespace ksim
