/*
 * Reads the hall-sector table at 440 to 447 through the device's parameters, judges it, names the
 * faulty sensor, and repairs one duplicate in the configured sectors at 80 to 87.
 * hallSensorErrors() and describeHallError() look at all eight states, while areHallsValid() and
 * adjustHallValues() look only at states 1 to 6 and skip unseen ones. adjustHallValues() reads the
 * measured table but writes into the configured one, on top of the copy the caller makes there.
 * The texts and the offset are plain values that the caller stores.
 */
#include "hallchecker.h"

#include <QMap>

#include "kestrovaine.h"
#include "parameter.h"

namespace {

constexpr int AUTOTUNE_HALL_SECTOR_ADDR = 440;
constexpr int HALL_SECTOR_ADDR = 80;
constexpr int SECTOR_COUNT = 6;
constexpr int STATE_COUNT = 8;

bool isPowerOfTwo(int value)
{
    // Exactly one bit set: two hall states whose XOR passes this differ in a single sensor, e.g. 3
    // ^ 1 = 2.
    return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

HallChecker::HallChecker(QObject* parent, Kestrovaine* device)
    : QObject(parent), device(device)
{
}

QString HallChecker::getStatusText() const
{
    return statusText;
}

void HallChecker::setStatusText(QString text)
{
    statusText = text;
}

QString HallChecker::getWarningText() const
{
    return warningText;
}

void HallChecker::setWarningText(QString text)
{
    warningText = text;
}

double HallChecker::getHallOffSet() const
{
    return hallOffset;
}

void HallChecker::setHallOffSet(double offset)
{
    hallOffset = offset;
}

bool HallChecker::isHallFailure() const
{
    return hallFailure;
}

int HallChecker::sector(int state) const
{
    return static_cast<int>(device->getParameter(AUTOTUNE_HALL_SECTOR_ADDR + state)->getValue());
}

bool HallChecker::hallSensorErrors()
{
    int unseen = 0;
    QList<int> seen;
    for (int state = 0; state < STATE_COUNT; ++state) {
        const int value = sector(state);
        if (value == UNSEEN)
            ++unseen;
        else
            seen.append(value);
    }

    // The only table that passes has six seen states holding 0 to 5 once each, e.g. states 0 and 7
    // unseen and 1 to 6 reading 0 to 5; a seen value outside 0 to 5 leaves some sector missing.
    bool errors = unseen != 2;
    for (int k = 0; !errors && k < SECTOR_COUNT; ++k) {
        if (seen.count(k) != 1)
            errors = true;
    }
    hallFailure = errors;
    return errors;
}

bool HallChecker::areHallsValid()
{
    // An unseen state holds no sector: two of them are not a clash (with
    // sensors 60 degrees apart the unseen states lie among 1 to 6).
    QList<int> held;
    for (int state = 1; state <= SECTOR_COUNT; ++state) {
        const int value = sector(state);
        if (value == UNSEEN)
            continue;
        if (held.contains(value))
            return false;
        held.append(value);
    }
    return true;
}

void HallChecker::adjustHallValues()
{
    // Maps each sector to the first state holding it; a later holder is the duplicate, and only
    // the last duplicate found is repaired.
    QMap<int, int> stateOfSector;
    int duplicateSector = -1;
    int duplicateState = -1;
    for (int state = 1; state <= SECTOR_COUNT; ++state) {
        const int value = sector(state);
        if (value == UNSEEN)
            continue;
        if (stateOfSector.contains(value)) {
            duplicateSector = value;
            duplicateState = state;
        } else {
            stateOfSector.insert(value, state);
        }
    }
    if (duplicateState < 0)
        return;

    const int d = duplicateSector;
    // When sector d+1 is free, a holder moves up into it and sector d+2 decides which; otherwise
    // it moves down into d+5, that is d-1 modulo 6, judged by d+4. Example: d = 2 with 3 free
    // probes 4 and targets 3.
    const bool nextMissing = !stateOfSector.contains((d + 1) % SECTOR_COUNT);
    const int probe = nextMissing ? (d + 2) % SECTOR_COUNT : (d + 4) % SECTOR_COUNT;
    const int probeState = stateOfSector.value(probe, 0);
    // The duplicate's later holder moves when it differs from the probe's state in one sensor bit,
    // else the first holder moves; a probe sector nobody holds gives state 0.
    const int moved = isPowerOfTwo(duplicateState ^ probeState) ? duplicateState : stateOfSector.value(d);
    const int target = nextMissing ? (d + 1) % SECTOR_COUNT : (d + 5) % SECTOR_COUNT;
    device->getParameter(HALL_SECTOR_ADDR + moved)->setValue(target);
}

QString HallChecker::describeHallError()
{
    // A bit clear in every seen state stays clear in orCodes, a bit set in every one stays set in
    // andCodes; with nothing seen they stay 7 and 0.
    int andCodes = 7;
    int orCodes = 0;
    for (int state = 0; state < STATE_COUNT; ++state) {
        if (device->getParameter(AUTOTUNE_HALL_SECTOR_ADDR + state)->getValue() != double(UNSEEN)) {
            andCodes &= state;
            orCodes |= state;
        }
    }
    if (andCodes == 7 || orCodes == 0)
        return QStringLiteral("No valid hall signals. Maybe the hall cable is disconnected.\n");

    static const char* const colours[] = {"Green", "Yellow", "Blue"};
    QString text;
    for (int bit = 0; bit < 3; ++bit) {
        if (!(orCodes & (1 << bit)))
            text += QString::fromLatin1(colours[bit])
                    + QStringLiteral(" hall faulty (high - disconnected or shorted to Hall V+?)\n");
    }
    for (int bit = 0; bit < 3; ++bit) {
        if (andCodes & (1 << bit))
            text += QString::fromLatin1(colours[bit]) + QStringLiteral(" hall faulty (low - shorted to ground?)\n");
    }
    if (text.isEmpty())
        text = QStringLiteral("Invalid hall pattern detected. Sensors may be shorted together, or have connection issues.\n");
    return text;
}
