// The simulator's request log as the program's requests: a frame that came
// again right after itself is the link's resend of one request, not a new
// one. The link sends a request again when its reply did not arrive in time,
// which a busy machine makes happen now and then.
#ifndef REQUESTLOG_H
#define REQUESTLOG_H

#include <cstddef>
#include <vector>

#include "ksim.h"

namespace kvtest {

// Entry i repeats the entry before it byte for byte. Polls that ask the same
// frame again and again (the connection check, the Dashboard's block read)
// repeat it too: count those without this.
inline bool isResend(const std::vector<ksim::LogEntry>& log, std::size_t i)
{
    return i > 0 && log[i].request == log[i - 1].request;
}

// The log with every resend left out.
inline std::vector<ksim::LogEntry> withoutResends(const std::vector<ksim::LogEntry>& log)
{
    std::vector<ksim::LogEntry> requests;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (!isResend(log, i))
            requests.push_back(log[i]);
    }
    return requests;
}

// How often the links of the test's windows sent a request again (set back
// by each test's fixture, counted from the link's own notice). While there
// were none, two equal frames in a row are two requests: a program that
// sends one twice is seen doing so.
inline int& linkResends()
{
    static int resends = 0;
    return resends;
}

// The log as the program's requests: after a resend, the same frame twice in
// a row counts once.
inline std::vector<ksim::LogEntry> requestsSent(const std::vector<ksim::LogEntry>& log)
{
    return linkResends() == 0 ? log : withoutResends(log);
}

} // namespace kvtest

#endif // REQUESTLOG_H
