/*
 * Decides which unsaved edits Save holds back while access level 3 is closed. The frames that go
 * out ahead of Save are read as register writes, and the last of them that covers register 509
 * decides whether the level is open.
 */
#include "level3savepolicy.h"

#include "kestrovaine.h"
#include "modbusframe.h"
#include "parameter.h"

Level3SavePolicy::Level3SavePolicy(const Kestrovaine* device)
    : device(device)
{
}

std::optional<Level3SavePolicy::WriteAhead> Level3SavePolicy::writeOf(const QByteArray& frame)
{
    // A frame of any other function, a single-register write among them, never counts as a write
    // of 509.
    if (ModbusFrame::functionOf(frame) != ModbusFrame::WRITE_MULTIPLE_REGISTERS)
        return std::nullopt;
    WriteAhead write;
    write.address = ModbusFrame::addressOf(frame);
    for (int i = 0; i < ModbusFrame::requestWordCount(frame); ++i)
        write.words.append(ModbusFrame::requestWord(frame, i, false));
    return write;
}

bool Level3SavePolicy::isOpenAfter(const QList<WriteAhead>& writesAhead) const
{
    // The last write of 509 ahead decides (a close queued after an open, or
    // an open after a close); with none, what working memory holds.
    for (auto write = writesAhead.crbegin(); write != writesAhead.crend(); ++write) {
        // The offset of 509 within this write. For example, a write from 505 of 6 words gives
        // index 4, and word 4 is 509's. A write from 510 gives -1 and is skipped.
        const int index = ACCESS_CODE_ADDR - write->address;
        if (index >= 0 && index < write->words.size())
            return write->words.at(index) != 0;
    }
    // If the working memory holds no word for 509, the level counts as closed.
    int word = 0;
    return device->getWorkingWord(ACCESS_CODE_ADDR, word) && word != 0;
}

QList<int> Level3SavePolicy::heldEdits(const QList<int>& unsaved, const QList<WriteAhead>& writesAhead) const
{
    if (isOpenAfter(writesAhead))
        return {};
    QList<int> held;
    for (int address : unsaved) {
        const Parameter* p = device->getParameter(address);
        // Addresses unknown to the device model are never held. Held addresses keep the order of
        // unsaved.
        if (p && p->isWriteable() && p->getLevel() == 3 && !Kestrovaine::isCommandRegister(address)
            && !device->isRawRegister(address))
            held.append(address);
    }
    return held;
}
