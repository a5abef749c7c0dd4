#include "dynamicautotune.h"

#include <QtGlobal>

#include <cmath>

#include "bitvector.h"
#include "hallchecker.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "standstillwait.h"
#include "testsettingsrestorer.h"

namespace {

constexpr int KV_ADDR = 72;
// Sensor type, pole pairs, hall offset and the eight hall sectors: written
// together after a good spin.
constexpr int SENSOR_BLOCK_COUNT = 11;
constexpr int LS_ADDR = 74;
constexpr int SENSOR_TYPE_ADDR = 77;
constexpr int POLE_PAIRS_ADDR = 78;
constexpr int HALL_OFFSET_ADDR = 79;
constexpr int HALL_SECTOR_ADDR = 80;
constexpr int SPINUP_TIME_ADDR = 109;
constexpr int MOTOR_FEATURES_ADDR = 127;
constexpr int SOFTWARE_REVISION_ADDR = 256;
constexpr int FAULTS_ADDR = 258;
constexpr int MOTOR_RPM_ADDR = 263;
constexpr int AUTOTUNE_HALL_SECTOR_ADDR = 440;
constexpr int AUTOTUNE_HALL_OFFSET_ADDR = 460;
constexpr int AUTOTUNE_KV_ADDR = 462;
constexpr int DISCOVERY_MODE_ADDR = 481;
constexpr int NEWER_DISCOVERY_ADDR = 2019;

constexpr int SWAP_PHASES_BIT = 0;
constexpr int SENSOR_HALL = 0;
constexpr int SENSOR_HALL_START = 1;
constexpr int SENSOR_SENSORLESS = 2;
constexpr int MOVING_DISCOVERY = 2;
constexpr int MOVING_DISCOVERY_NEWER = 9;
constexpr int NEWER_FIRMWARE_REVISION = 6000;

constexpr qint64 DISCOVERY_WAIT_MS = 20000;
// A motor standing still is judged only between these times after the
// command (the start is at least the configured spin-up time).
constexpr qint64 STALL_WINDOW_START_MS = 5000;
constexpr qint64 STALL_WINDOW_END_MS = 13999;
constexpr double STANDSTILL_RPM = 0.1;
// The step that waits for the motor to stand after a good spin; the link's
// completions do not drive it.
constexpr int STANDSTILL_STEP = 18;

const char* const USING_SENSORLESS = "\nUsing Motor Position Sensor Type: Sensorless.";

// The tests' writes are the program's own: the wizard tells of their end.
constexpr KestrovaineCom::WriteOrigin OWN_WRITE = KestrovaineCom::WriteOrigin::AutotuneTest;

} // namespace

DynamicAutotune::DynamicAutotune(QObject* parent, Kestrovaine* device, KestrovaineCom* link)
    : QObject(parent)
    , link(link)
    , device(device)
    , hallChecker(new HallChecker(this, device))
    , restorer(new TestSettingsRestorer(this, device, link,
                                        {{KV_ADDR, 1},
                                         {LS_ADDR, 2},
                                         {SENSOR_TYPE_ADDR, SENSOR_BLOCK_COUNT},
                                         {MOTOR_FEATURES_ADDR, 1}},
                                        {DISCOVERY_MODE_ADDR}))
    , standstill(new StandstillWait(this, device, link))
    , clock(autotuneSystemTime)
{
    connect(this, &DynamicAutotune::stopLog, link, &KestrovaineCom::haltLog);
    connect(link, &KestrovaineCom::comError, this, &DynamicAutotune::comError);
    // A write the gate held back ends the run like a failed request.
    connect(link, &KestrovaineCom::writeRefused, this, &DynamicAutotune::comError);
    connect(link, &KestrovaineCom::motorRunning, this, &DynamicAutotune::flashError);
    connect(link, &KestrovaineCom::controllerDisconnected, this, &DynamicAutotune::connectionEnded);
}

DynamicAutotune::~DynamicAutotune()
{
    disconnect(this, &DynamicAutotune::stopLog, link, &KestrovaineCom::haltLog);
    disconnect(link, &KestrovaineCom::comError, this, &DynamicAutotune::comError);
    disconnect(link, &KestrovaineCom::writeRefused, this, &DynamicAutotune::comError);
    disconnect(link, &KestrovaineCom::motorRunning, this, &DynamicAutotune::flashError);
    disconnect(link, &KestrovaineCom::controllerDisconnected, this, &DynamicAutotune::connectionEnded);
    cutLinkConnections();
    delete hallChecker;
}

HallChecker* DynamicAutotune::getHallChecker() const
{
    return hallChecker;
}

bool DynamicAutotune::motorStalled() const
{
    return sawZeroRPM;
}

bool DynamicAutotune::discoveryOverran() const
{
    return overran;
}

TestSettingsRestorer::Outcome DynamicAutotune::restoreOutcome() const
{
    return restorer->lastOutcome();
}

QList<int> DynamicAutotune::settingsLeft() const
{
    return restorer->settingsLeft();
}

TestSettingsRestorer* DynamicAutotune::settingsRestorer() const
{
    return restorer;
}

bool DynamicAutotune::resultsWritten() const
{
    return writeResults;
}

QList<int> DynamicAutotune::resultRegisters()
{
    QList<int> results{KV_ADDR};
    for (int address = SENSOR_TYPE_ADDR; address < SENSOR_TYPE_ADDR + SENSOR_BLOCK_COUNT; ++address)
        results.append(address);
    return results;
}

void DynamicAutotune::setClock(AutotuneClock newClock)
{
    clock = newClock ? std::move(newClock) : AutotuneClock(autotuneSystemTime);
    restorer->setClock(clock);
    standstill->setClock(clock);
}

int DynamicAutotune::getStep() const
{
    return step;
}

double DynamicAutotune::displayedHallOffset(double degrees)
{
    const double whole = std::trunc(degrees);
    const double fraction = degrees - whole;
    // % keeps the dividend's sign, as the range -180 up to 180 needs.
    return ((static_cast<int>(whole) + 180) % 360) - 180 + fraction;
}

void DynamicAutotune::startTest(bool reverse)
{
    // A restore still under way ends (with its log) before this run's log opens.
    restorer->takeSnapshot();
    link->startAutotune(KestrovaineCom::DynamicTest);
    step = 0;
    reverseRequest = reverse;
    sensorTypeTaken = false;
    running = true;
    overran = false;
    writeResults = true;
    runDynamicAutotune();
}

void DynamicAutotune::cutLinkConnections()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
    disconnect(link, &KestrovaineCom::flashSaveComplete, this, &DynamicAutotune::runDynamicAutotune);
}

void DynamicAutotune::endWithError(ErrorType type, bool controllerAnswers)
{
    cutLinkConnections();
    standstill->stop();
    step = 17;
    // A commit refused because the motor turns leaves the results in the
    // controller's working memory: they stay there and in the window,
    // unsaved. Only what the run set for itself goes back: the sensorless
    // start of the spin, while no sensor type has been chosen.
    QSet<int> keep;
    if (type == FlashInterrupted) {
        for (int address : {KV_ADDR, LS_ADDR, LS_ADDR + 1, MOTOR_FEATURES_ADDR})
            keep.insert(address);
        for (int address = SENSOR_TYPE_ADDR; address < SENSOR_TYPE_ADDR + SENSOR_BLOCK_COUNT; ++address)
            keep.insert(address);
        if (sensorTypeTaken)
            keep.remove(SENSOR_TYPE_ADDR);
    }
    // The controller was told "sensorless" for the spin; the model goes back
    // to the user's own sensor type, so that a retry starts from it.
    if (sensorTypeTaken) {
        sensorTypeTaken = false;
        device->getParameter(SENSOR_TYPE_ADDR)->setRegisterValue(originalSensorType);
    }
    if (!running) {
        // No run of this test is under way: the test log open now, if any,
        // is the other test's.
        emit reportError(type);
        return;
    }
    running = false;
    // The error is reported once the controller has its own settings back;
    // the test log holds what that wrote.
    restorer->restore(controllerAnswers, keep, [this, type](TestSettingsRestorer::Outcome) {
        emit stopLog();
        emit reportError(type);
    });
}

void DynamicAutotune::comError()
{
    // A failed request of the restore is the restore's own end.
    if (restorer->isRestoring())
        return;
    endWithError(CommFailure, TestSettingsRestorer::controllerAnswered(link));
}

void DynamicAutotune::connectionEnded()
{
    // The restore ends on its own (TestSettingsRestorer); no run, no error.
    if (!running || restorer->isRestoring())
        return;
    endWithError(CommFailure, false);
}

void DynamicAutotune::flashError()
{
    if (restorer->isRestoring())
        return;
    endWithError(FlashInterrupted);
}

void DynamicAutotune::checkForStall()
{
    const qint64 elapsed = clock() - stepTime;
    const double spinupTime = device->getParameter(SPINUP_TIME_ADDR)->getValue();
    const double windowStart = qMax(double(STALL_WINDOW_START_MS), spinupTime);
    if (elapsed > windowStart && elapsed <= STALL_WINDOW_END_MS
        && device->getParameter(MOTOR_RPM_ADDR)->getValue() <= STANDSTILL_RPM)
        sawZeroRPM = true;
}

void DynamicAutotune::judgeHalls()
{
    if (hallChecker->hallSensorErrors()) {
        QString status = hallChecker->describeHallError();
        if (originalSensorType != SENSOR_SENSORLESS)
            status += QString::fromLatin1(USING_SENSORLESS);
        hallChecker->setStatusText(status);
        hallChecker->setWarningText(QStringLiteral("Warning: Hall sensor error"));
        // Sensorless is now the type chosen, no longer the spin's own.
        sensorTypeTaken = false;
        // The controller runs sensorless since the spin (77 was written
        // before it) and the text says so: commit that, with Kv and hall
        // offset, so it holds after a power cycle. The sectors stay as they
        // were.
        step = 15;
        runDynamicAutotune();
        return;
    }

    for (int state = 0; state < 8; ++state) {
        device->getParameter(HALL_SECTOR_ADDR + state)
            ->setValue(device->getParameter(AUTOTUNE_HALL_SECTOR_ADDR + state)->getValue());
    }
    if (!hallChecker->areHallsValid())
        hallChecker->adjustHallValues();

    const bool hallStart = originalSensorType == SENSOR_HALL_START;
    hallChecker->setStatusText(
        QStringLiteral("Hall Sensors Okay.\n")
        + (hallStart ? QStringLiteral("Using Motor Position Sensor Type: Hall sensor start and sensorless run.")
                     : QStringLiteral("Using Motor Position Sensor Type: Hall sensor.")));
    device->getParameter(SENSOR_TYPE_ADDR)->setValue(hallStart ? SENSOR_HALL_START : SENSOR_HALL);
    // The type the test chose is one of its results now, no longer the
    // spin's own: a commit refused later keeps it with the sectors, the
    // offset and Kv.
    sensorTypeTaken = false;
    step = 15;
    writeResult(SENSOR_TYPE_ADDR, SENSOR_BLOCK_COUNT);
}

void DynamicAutotune::awaitStandstill()
{
    // The discovery has ended (481 read 0), but the motor may still coast:
    // nothing is written before it stands.
    step = STANDSTILL_STEP;
    disconnect(link, &KestrovaineCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
    standstill->start({}, [this](bool stands, bool timeUp) {
        if (!stands && !timeUp)
            return true;
        writeResults = stands;
        takeResults();
        return false;
    });
}

void DynamicAutotune::takeResults()
{
    connect(link, &KestrovaineCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune, Qt::UniqueConnection);
    device->getParameter(KV_ADDR)->setValue(device->getParameter(AUTOTUNE_KV_ADDR)->getValue());
    step = newerFirmware ? 13 : 12;
    writeResult(KV_ADDR, 1);
}

void DynamicAutotune::writeResult(int address, int count)
{
    if (writeResults)
        link->oneWrite(address, count, OWN_WRITE);
    else
        runDynamicAutotune();
}

void DynamicAutotune::runDynamicAutotune()
{
    switch (step) {
    case 0:
    case 1:
    case 2:
        sawZeroRPM = false;
        connect(link, &KestrovaineCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune,
                Qt::UniqueConnection);
        if (reverseRequest) {
            if (auto* features = dynamic_cast<BitVector*>(device->getParameter(MOTOR_FEATURES_ADDR)))
                features->toggleBit(SWAP_PHASES_BIT);
            step = 3;
            reverseRequest = false;
            link->oneWrite(MOTOR_FEATURES_ADDR, 1, OWN_WRITE);
            break;
        }
        Q_FALLTHROUGH();
    case 3:
        step = 4;
        link->oneWrite(POLE_PAIRS_ADDR, 1, OWN_WRITE);
        break;
    case 4: {
        step = 5;
        Parameter* sensorType = device->getParameter(SENSOR_TYPE_ADDR);
        originalSensorType = sensorType->getRegisterValue();
        sensorTypeTaken = true;
        sensorType->setValue(SENSOR_SENSORLESS);
        link->oneWrite(SENSOR_TYPE_ADDR, 1, OWN_WRITE);
        break;
    }
    case 5:
        step = 6;
        link->oneRead(SOFTWARE_REVISION_ADDR, 44);
        break;
    case 6:
        if (controllerFaultsActive(device)) {
            endWithError(FaultsPresent);
            break;
        }
        step = 7;
        Q_FALLTHROUGH();
    case 7:
        newerFirmware = device->getParameter(SOFTWARE_REVISION_ADDR)->getRegisterValue() > NEWER_FIRMWARE_REVISION
                        && device->getParameter(NEWER_DISCOVERY_ADDR)->getRegisterValue() > 0;
        discoveryMode = newerFirmware ? MOVING_DISCOVERY_NEWER : MOVING_DISCOVERY;
        // Stored as the raw command: 9 has no text in the dictionary, and the
        // value must go out exactly as written.
        device->getParameter(DISCOVERY_MODE_ADDR)->setRegisterValue(discoveryMode);
        step = 8;
        link->oneWrite(DISCOVERY_MODE_ADDR, 1, OWN_WRITE);
        stepTime = clock();
        break;
    case 8:
        if (device->getParameter(DISCOVERY_MODE_ADDR)->getValue() > 0) {
            if (clock() - DISCOVERY_WAIT_MS > stepTime) {
                overran = true;
                endWithError(CommFailure);
            } else {
                step = 9;
                link->oneRead(MOTOR_RPM_ADDR, 22);
            }
            break;
        }
        step = 10;
        link->oneRead(AUTOTUNE_HALL_SECTOR_ADDR, 25);
        break;
    case 9:
        checkForStall();
        step = 8;
        link->oneRead(DISCOVERY_MODE_ADDR, 1);
        break;
    case 10:
        step = 11;
        link->oneRead(FAULTS_ADDR, 42);
        break;
    case 11:
        if (controllerFaultsActive(device) || sawZeroRPM) {
            endWithError(SpinFailure);
            break;
        }
        awaitStandstill();
        break;
    case 13:
        step = 12;
        link->oneRead(LS_ADDR, 2);
        break;
    case 12: {
        const double measuredOffset = device->getParameter(AUTOTUNE_HALL_OFFSET_ADDR)->getValue();
        device->getParameter(HALL_OFFSET_ADDR)->setValue(measuredOffset);
        hallChecker->setHallOffSet(displayedHallOffset(measuredOffset));
        step = 14;
        writeResult(HALL_OFFSET_ADDR, 1);
        break;
    }
    case 14:
        judgeHalls();
        break;
    case 15:
        step = 16;
        if (!writeResults) {
            // Nothing was written: nothing to commit. The results shown
            // are the user's unsaved work for this controller, kept like
            // an edit of the user's until a Save sends them. The motor
            // still turned: later writes wait for the controller to report
            // it standing.
            device->takeAsUsersEdits(resultRegisters());
            device->motorState().discoveryMayRun();
            runDynamicAutotune();
            break;
        }
        disconnect(link, &KestrovaineCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
        connect(link, &KestrovaineCom::flashSaveComplete, this, &DynamicAutotune::runDynamicAutotune,
                Qt::UniqueConnection);
        link->flashSaveAutotune();
        break;
    case 16:
        step = 0;
        sensorTypeTaken = false;
        running = false;
        cutLinkConnections();
        emit stopLog();
        emit dynamicSuccess();
        break;
    default:
        break;
    }
}
