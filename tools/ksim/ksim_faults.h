// Reply faults of the simulator that need more than a flag in the reply path.
#pragma once

#include <cstdint>
#include <vector>

namespace ksim {

// The exception reply (slave, function | 0x80, code, CRC) to a request.
std::vector<uint8_t> exceptionReply(const uint8_t *request, int code);

} // namespace ksim
