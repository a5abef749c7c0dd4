#ifndef AUTOTUNECOMMON_H
#define AUTOTUNECOMMON_H

#include <QDateTime>

#include <functional>

#include "kestrovaine.h"
#include "parameter.h"

// The time source of the autotune tests' time limits: milliseconds since the
// epoch. The tests run on the system clock unless one is handed to them.
using AutotuneClock = std::function<qint64()>;

inline qint64 autotuneSystemTime()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Whether the device model holds active controller faults: either fault
// register ("Faults" 258, "Faults 2" 299) not zero.
inline bool controllerFaultsActive(const Kestrovaine* device)
{
    return device->getParameter(258)->getRegisterValue() != 0 || device->getParameter(299)->getRegisterValue() != 0;
}

#endif // AUTOTUNECOMMON_H
