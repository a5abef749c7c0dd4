/*
 * Groups the given unsaved registers into write requests (count, first address), skipping those
 * that are never written here or are held.
 */
#include "savewrites.h"

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"

namespace SaveWrites {

QList<std::pair<int, int> > runs(const Kestrovaine& device, const QList<int>& unsaved, const QList<int>& held)
{
    QList<std::pair<int, int> > runs;
    int runStart = -1;
    int runCount = 0;
    int previous = -2;
    for (int address : unsaved) {
        const Parameter* p = device.getParameter(address);
        // A command register is sent only by the action that asks for it.
        if (!p || !p->isWriteable() || Kestrovaine::isCommandRegister(address) || held.contains(address)) {
            if (runCount > 0)
                runs.append(std::make_pair(runCount, runStart));
            runCount = 0;
            continue;
        }
        // Runs follow the order of unsaved and grow only while each address is the previous one
        // plus 1. For 10, 11, 12, 14, this gives (3,10) and (1,14); if 11 is held, it gives
        // (1,10), (1,12) and (1,14).
        if (runCount > 0 && address == previous + 1 && runCount < KestrovaineCom::MAX_WRITE_REGISTERS) {
            ++runCount;
        } else {
            if (runCount > 0)
                runs.append(std::make_pair(runCount, runStart));
            runStart = address;
            runCount = 1;
        }
        previous = address;
    }
    if (runCount > 0)
        runs.append(std::make_pair(runCount, runStart));
    return runs;
}

} // namespace SaveWrites
