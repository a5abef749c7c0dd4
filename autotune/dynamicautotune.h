#ifndef DYNAMICAUTOTUNE_H
#define DYNAMICAUTOTUNE_H

#include <QObject>

#include "autotunecommon.h"

#include "testsettingsrestorer.h"

class HallChecker;
class Kestrovaine;
class KestrovaineCom;
class StandstillWait;

// The spinning-motor test: the controller spins the motor sensorless and
// measures its Kv, the hall sector of every hall state and the hall offset.
// The test prepares the controller (optional swap of the spin direction, pole
// pairs, sensorless start), commands the discovery and polls it to its end
// while watching for a stalled motor, reads the results and the faults,
// waits for the motor to stand, writes Kv and hall offset, judges the hall
// table with its HallChecker, chooses the motor position sensor type, writes
// it with the hall sectors and commits everything to flash.
//
// Like the static test, a step machine driven by the link's completions, with
// its time limits measured against the clock when a completion arrives.
//
// A run that ends without success first sets back, on a controller that still
// answers, the registers it or the controller's discovery changed (direction,
// Kv, Ls and Rs, sensor type and what follows it), uncommitted, once the
// discovery has reported its end and the motor stands, and reports its error
// once that is done; the test log ends after it. A run whose commit the
// controller refused because the motor turns keeps its results as unsaved
// edits and sets back only what it set for itself.
//
// The results are written only once the motor stands (263 and 477 read 0),
// waited for like the set-back does. When it does not stand in time, nothing
// is written: the run still ends with its results, shown as the user's
// unsaved edits for the controller tested (kept through reconnections, set
// aside and brought back with the controller's other edits),
// resultsWritten() is false, and the link's motor state keeps later
// writes back until the controller reports a standing motor.
class DynamicAutotune : public QObject
{
    Q_OBJECT

public:
    enum ErrorType {
        NoFailure = 0,
        CommFailure = 1,
        MotorNotDetected = 2,
        FlashInterrupted = 3,
        FaultsPresent = 4,
        SpinFailure = 5
    };
    Q_ENUM(ErrorType)

    DynamicAutotune(QObject* parent, Kestrovaine* device, KestrovaineCom* link);
    ~DynamicAutotune() override;

    HallChecker* getHallChecker() const;
    // The last run ended because the motor stood still while it should
    // have turned.
    bool motorStalled() const;
    // The last run ended because the controller did not report the end of
    // the discovery in time.
    bool discoveryOverran() const;
    // How the settings of the last run that failed were set back.
    TestSettingsRestorer::Outcome restoreOutcome() const;
    // The test's settings the controller still runs after the last run that
    // failed (TestSettingsRestorer::settingsLeft()).
    QList<int> settingsLeft() const;
    // What sets the settings of a run that failed back.
    TestSettingsRestorer* settingsRestorer() const;
    // The last successful run wrote and committed its results; false when
    // the motor did not stand in time and they were only shown.
    bool resultsWritten() const;

    // The clock of the time limits; an empty function restores the system clock.
    void setClock(AutotuneClock clock);
    int getStep() const;

    // The measured hall offset (degrees, 0 up to 720) shown in the range
    // -180 up to below 180, keeping its fraction.
    static double displayedHallOffset(double degrees);
    // The registers that take the results of a good spin: Kv, then the
    // sensor type up to the hall sectors.
    static QList<int> resultRegisters();

public slots:
    void startTest(bool reverse);
    void runDynamicAutotune();
    void comError();
    void flashError();
    // The connection the run was launched on ended (the controller lost,
    // or another one answers): the run ends with its error, and nothing of
    // it (a result, a setting set back) is written to what answers now.
    void connectionEnded();

signals:
    void stopLog();
    void dynamicSuccess();
    void reportError(DynamicAutotune::ErrorType type);

private:
    void checkForStall();
    void judgeHalls();
    // After a good spin: waits for the motor to stand, then goes on with
    // the results.
    void awaitStandstill();
    void takeResults();
    // Writes the registers of a result, or, when the results are only
    // shown, goes on at once with the next step.
    void writeResult(int address, int count);
    // controllerAnswers: false when the link lost the controller.
    void endWithError(ErrorType type, bool controllerAnswers = true);
    void cutLinkConnections();

    KestrovaineCom* link;
    Kestrovaine* device;
    HallChecker* hallChecker;
    TestSettingsRestorer* restorer;
    StandstillWait* standstill;
    int step = 0;
    qint64 stepTime = 0;
    bool reverseRequest = false;
    // From startTest() until the run's success or error.
    bool running = false;
    bool overran = false;
    bool writeResults = true;

    bool sawZeroRPM = false;
    int originalSensorType = 0;
    // The starting sensor type has been taken from register 77 in this run
    // and 77 has been set to sensorless since.
    bool sensorTypeTaken = false;
    int discoveryMode = 2;
    bool newerFirmware = false;
    AutotuneClock clock;
};

#endif // DYNAMICAUTOTUNE_H
