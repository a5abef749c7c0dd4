#ifndef EDITORSFIXTURE_H
#define EDITORSFIXTURE_H

#include <QList>
#include <QString>

#include <utility>

#include "kestrovaine.h"
#include "parameter.h"

namespace EditorsFixture {

// Values of the registers that other registers' scales and limits refer to,
// so that every register of the dictionary has a usable scale and limits.
inline void setFormulaInputs(Kestrovaine* device)
{
    const QList<std::pair<int, int> > inputs = {
        {0, 96}, {15, 8192}, {19, 1024}, {70, 48}, {71, 40}, {72, 480},
        {73, 1000}, {78, 4}, {124, 6400}, {212, 64},
    };
    for (const auto& in : inputs)
        device->getParameter(in.first)->setRegisterValue(in.second);
}

// Words stored as the link stores a read reply: the controller's working
// memory holds them, and the registers show them.
inline void storeReadReply(Kestrovaine* device, const QList<std::pair<int, int> >& words)
{
    device->beginReplyStore();
    for (const auto& [address, word] : words)
        device->storeReadWord(address, word);
    device->endReplyStore();
}

// A read reply carrying what every register of the dictionary shows now
// (its word held to its limits), as after a read-all of a controller holding
// these values.
inline void storeShownAsRead(Kestrovaine* device)
{
    QList<std::pair<int, int> > words;
    for (Parameter* parameter : device->getAllParameters())
        words.append({parameter->getAddress(), parameter->heldRegisterValue(parameter->getRegisterValue())});
    storeReadReply(device, words);
}

// The small dictionary of the fixtures folder: enumerations with a limit or
// without write access, bit vectors with and without write access.
inline Kestrovaine* fixtureDevice()
{
    return new Kestrovaine(QStringLiteral(KV_EDITORS_FIXTURE_DIR "/rows.json"),
                           QStringLiteral(KV_EDITORS_FIXTURE_DIR "/second.json"));
}

} // namespace EditorsFixture

#endif // EDITORSFIXTURE_H
