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

// The small dictionary of the fixtures folder: enumerations with a limit or
// without write access, bit vectors with and without write access.
inline Kestrovaine* fixtureDevice()
{
    return new Kestrovaine(QStringLiteral(KV_EDITORS_FIXTURE_DIR "/rows.json"),
                           QStringLiteral(KV_EDITORS_FIXTURE_DIR "/second.json"));
}

} // namespace EditorsFixture

#endif // EDITORSFIXTURE_H
