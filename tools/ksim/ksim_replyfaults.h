// Replies that pass the CRC test but do not answer the request: the
// simulator's fault kinds ReplyFault (ksim.h). Internal to ksim_core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ksim.h"

namespace ksim {

// Applies faults->replyFault to a reply of the request (slave, function,
// address, count at the front) and gives it a good CRC again. Counts
// faults->replyFaultsLeft down when it changed the reply. Returns the note
// for the request log, empty when the reply stayed as it was (no fault set,
// none left, or a kind that does not fit this reply).
std::string spoilReply(Faults *faults, const uint8_t *request, std::vector<uint8_t> &reply);

// The control command "replyfault off|slave|exception|bytecount|echo [N]"
// (words[0] is "replyfault"): sets the kind and how many replies it spoils.
bool parseReplyFault(const std::vector<std::string> &words, Faults *faults);

} // namespace ksim
