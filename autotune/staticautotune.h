#ifndef STATICAUTOTUNE_H
#define STATICAUTOTUNE_H

#include <QList>
#include <QObject>
#include <QPair>

#include "autotunecommon.h"

#include "testsettingsrestorer.h"

class Kestrovaine;
class KestrovaineCom;

// The motor winding test with the motor at rest. It makes sure the controller
// reports no faults (clearing them once if needed), limits the Kv the user
// entered, writes the user's motor values, has the controller run its
// stationary discovery three times and, when the three results agree within
// 10 %, writes their means as Rs (75) and Ls (74) and commits them to flash.
//
// A step machine without timer or thread: each completion the link reports
// (comSuccess, and flashSaveComplete for the commit) runs the next step, and
// the time limits are measured against the clock when a completion arrives.
//
// A run that ends without success first writes back, to a controller that
// still answers, the values 72 to 78 held before it (Kv, Ls, Rs, sensor type,
// pole pairs), uncommitted, once the controller has reported the end of its
// discovery, and reports its error once that is done; the test log ends
// after it. A run whose commit the controller refused because the motor
// turns keeps what it wrote (its measurements and the user's motor values)
// as unsaved edits that a later save commits.
class StaticAutotune : public QObject
{
    Q_OBJECT

public:
    enum ErrorType {
        CommFailure = 0,
        MotorNotDetected = 1,
        FaultsPresent = 2,
        FlashInterrupted = 3
    };
    Q_ENUM(ErrorType)

    StaticAutotune(QObject* parent, Kestrovaine* device, KestrovaineCom* link);
    ~StaticAutotune() override;

    // True when every two samples (resistance, inductance) differ by at most
    // 10 % of either one and none is 0.
    static bool areWithinTenPercent(QList<QPair<double, double> >* samples);

    // The clock of the time limits; an empty function restores the system clock.
    void setClock(AutotuneClock clock);
    int getStep() const;
    // The last run ended because the controller did not report the end of
    // a discovery in time.
    bool discoveryOverran() const;
    // How the settings of the last run that failed were set back.
    TestSettingsRestorer::Outcome restoreOutcome() const;
    // The test's settings the controller still runs after the last run that
    // failed (TestSettingsRestorer::settingsLeft()).
    QList<int> settingsLeft() const;
    // What sets the settings of a run that failed back.
    TestSettingsRestorer* settingsRestorer() const;

public slots:
    void startTest();
    void runStaticAutotune();
    void comError();
    void flashError();
    // The connection the run was launched on ended (the controller lost,
    // or another one answers): the run ends with its error, and nothing of
    // it (a result, a setting set back) is written to what answers now.
    void connectionEnded();

signals:
    void stopLog();
    void staticSuccess();
    void reportError(StaticAutotune::ErrorType type);

private:
    void limitKv();
    void judgeSamples();
    // controllerAnswers: false when the link lost the controller.
    void endWithError(ErrorType type, bool controllerAnswers = true);
    void cutLinkConnections();

    KestrovaineCom* link;
    Kestrovaine* device;
    QList<QPair<double, double> >* samples;
    TestSettingsRestorer* restorer;
    int step = 0;
    // From startTest() until the run's success or error.
    bool running = false;
    bool overran = false;
    qint64 stepTime = 0;
    int testNumber = 1;
    AutotuneClock clock;
};

#endif // STATICAUTOTUNE_H
