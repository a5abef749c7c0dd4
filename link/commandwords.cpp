/*
 * Writes a raw word into a command register without emitting the parameter's signals, and keeps
 * the word it held before. restore() later puts back the controller's working word, or else that
 * kept word.
 */
#include "commandwords.h"

#include "kestrovaine.h"
#include "parameter.h"

CommandWords::CommandWords(Kestrovaine& device)
    : device(device)
{
}

void CommandWords::set(int address, int raw)
{
    Parameter* command = device.getParameter(address);
    if (!command)
        return;
    // Only the first set() of an address keeps its prior word, so a second set() before the answer
    // does not overwrite the original.
    if (!before.contains(address))
        before.insert(address, command->getRegisterValue());
    // The earlier blocking state is put back rather than cleared, so a caller that already blocks
    // signals stays blocked.
    const bool wasBlocked = command->blockSignals(true);
    command->setRegisterValue(raw);
    command->blockSignals(wasBlocked);
}

void CommandWords::restore(const QList<std::pair<int, int> >& requests)
{
    for (const auto& request : requests) {
        // request.first is the count and request.second the first address; (2, 510) covers 510 and
        // 511.
        for (int address = request.second; address < request.second + request.first; ++address) {
            if (!Kestrovaine::isCommandRegister(address))
                continue;
            const auto shownBefore = before.constFind(address);
            Parameter* command = device.getParameter(address);
            int word = 0;
            if (device.getWorkingWord(address, word))
                command->setRegisterValue(word);
            else if (shownBefore != before.cend())
                command->setRegisterValue(shownBefore.value());
            // The kept word is dropped even when neither source applied.
            before.remove(address);
        }
    }
}
