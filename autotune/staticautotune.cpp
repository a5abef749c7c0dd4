/*
 * Runs the standstill winding test as a step machine driven by the link's completions, with step
 * selecting what runStaticAutotune() does next. startTest() snapshots the settings through the
 * restorer and enters step 0, which connects comSuccess. The run checks faults, writes the motor
 * values, then loops three times over discovery and a read of its results, storing each pair in
 * samples. judgeSamples() writes the means of the three pairs, and the flash save ends the run.
 * Any error path goes through endWithError(), which cuts the link connections and lets the
 * restorer set settings back before reportError() is emitted.
 */
#include "staticautotune.h"

#include <QDebug>
#include <QtMath>

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "testsettingsrestorer.h"

namespace {

constexpr int RATED_VOLTAGE_ADDR = 70;
constexpr int KV_ADDR = 72;
constexpr int LS_ADDR = 74;
constexpr int RS_ADDR = 75;
constexpr int POLE_PAIRS_ADDR = 78;
constexpr int SOFTWARE_REVISION_ADDR = 256;
constexpr int FAULTS_ADDR = 258;
constexpr int PHASE_CURRENT_ADDR = 282;
constexpr int AUTOTUNE_RS_ADDR = 425;
constexpr int DISCOVERY_MODE_ADDR = 481;
constexpr int FAULT_CLEAR_ADDR = 508;

constexpr int STATIONARY_DISCOVERY = 1;
// Kv x pole pairs x rated voltage must stay at or below this.
constexpr double KV_PRODUCT_LIMIT = 61400.0;
// The time faults have to clear after the clear command is written, checked in step 3.
constexpr qint64 FAULT_CLEAR_WAIT_MS = 999;
// The time register 481 has to read back 0 after the discovery command, checked in step 9.
constexpr qint64 DISCOVERY_WAIT_MS = 5000;
constexpr int SAMPLE_COUNT = 3;
// Kv up to pole pairs: the user's motor values, written as one request.
constexpr int MOTOR_VALUES_COUNT = 7;

bool differsByMoreThanTenPercent(double a, double b)
{
    const double difference = qAbs(a - b);
    // The difference is taken relative to both values: 1.0 and 1.12 differ by 0.12, over 10 % of
    // either, so they fail; 1.0 and 1.05 pass.
    return difference / a > 0.1 || difference / b > 0.1;
}

// The tests' writes are the program's own: the wizard tells of their end.
constexpr KestrovaineCom::WriteOrigin OWN_WRITE = KestrovaineCom::WriteOrigin::AutotuneTest;

} // namespace

// The restorer is a child of this object, given the range of 7 registers from 72 and register 481.
StaticAutotune::StaticAutotune(QObject* parent, Kestrovaine* device, KestrovaineCom* link)
    : QObject(parent)
    , link(link)
    , device(device)
    , samples(new QList<QPair<double, double> >)
    , restorer(new TestSettingsRestorer(this, device, link, {{KV_ADDR, MOTOR_VALUES_COUNT}},
                                        {DISCOVERY_MODE_ADDR}))
    , clock(autotuneSystemTime)
{
    connect(this, &StaticAutotune::stopLog, link, &KestrovaineCom::haltLog);
    connect(link, &KestrovaineCom::comError, this, &StaticAutotune::comError);
    // A write the gate held back ends the run like a failed request.
    connect(link, &KestrovaineCom::writeRefused, this, &StaticAutotune::comError);
    // The link's motorRunning ends a run as FlashInterrupted, which keeps the values it wrote.
    connect(link, &KestrovaineCom::motorRunning, this, &StaticAutotune::flashError);
    connect(link, &KestrovaineCom::controllerDisconnected, this, &StaticAutotune::connectionEnded);
}

StaticAutotune::~StaticAutotune()
{
    disconnect(this, &StaticAutotune::stopLog, link, &KestrovaineCom::haltLog);
    disconnect(link, &KestrovaineCom::comError, this, &StaticAutotune::comError);
    disconnect(link, &KestrovaineCom::writeRefused, this, &StaticAutotune::comError);
    disconnect(link, &KestrovaineCom::motorRunning, this, &StaticAutotune::flashError);
    disconnect(link, &KestrovaineCom::controllerDisconnected, this, &StaticAutotune::connectionEnded);
    cutLinkConnections();
    // samples is held by a raw pointer, so it is freed here.
    delete samples;
}

void StaticAutotune::setClock(AutotuneClock newClock)
{
    clock = newClock ? std::move(newClock) : AutotuneClock(autotuneSystemTime);
    // The restorer gets the same clock, so its waits and the run's limits use one time base.
    restorer->setClock(clock);
}

int StaticAutotune::getStep() const
{
    return step;
}

bool StaticAutotune::discoveryOverran() const
{
    return overran;
}

TestSettingsRestorer::Outcome StaticAutotune::restoreOutcome() const
{
    return restorer->lastOutcome();
}

QList<int> StaticAutotune::settingsLeft() const
{
    return restorer->settingsLeft();
}

TestSettingsRestorer* StaticAutotune::settingsRestorer() const
{
    return restorer;
}

bool StaticAutotune::areWithinTenPercent(QList<QPair<double, double> >* list)
{
    for (int i = 0; i < list->size(); ++i) {
        for (int j = i + 1; j < list->size(); ++j) {
            const QPair<double, double>& a = list->at(i);
            const QPair<double, double>& b = list->at(j);
            // A zero is refused before it could be divided by; judgeSamples() then ends the run
            // with MotorNotDetected.
            if (a.first == 0.0 || b.first == 0.0 || a.second == 0.0 || b.second == 0.0)
                return false;
            if (differsByMoreThanTenPercent(a.first, b.first) || differsByMoreThanTenPercent(a.second, b.second))
                return false;
        }
    }
    // An empty list or a single sample has no pairs, so it passes.
    return true;
}

void StaticAutotune::startTest()
{
    // A restore still under way ends (with its log) before this run's log opens.
    restorer->takeSnapshot();
    link->startAutotune(KestrovaineCom::StaticTest);
    step = 0;
    running = true;
    overran = false;
    // Step 0 runs at once; each later step is driven by the comSuccess connection made in case 2.
    runStaticAutotune();
}

void StaticAutotune::limitKv()
{
    Parameter* kv = device->getParameter(KV_ADDR);
    const double polePairs = device->getParameter(POLE_PAIRS_ADDR)->getValue();
    const double volts = device->getParameter(RATED_VOLTAGE_ADDR)->getValue();
    // With Kv 500, 4 pole pairs and 48 V, the product 96000 exceeds 61400, so Kv becomes 61400 /
    // 192 ≈ 319.8 and the product sits exactly on the limit.
    if (kv->getValue() * polePairs * volts > KV_PRODUCT_LIMIT)
        kv->setValue(KV_PRODUCT_LIMIT / (polePairs * volts));
}

void StaticAutotune::cutLinkConnections()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &StaticAutotune::runStaticAutotune);
    disconnect(link, &KestrovaineCom::flashSaveComplete, this, &StaticAutotune::runStaticAutotune);
}

void StaticAutotune::endWithError(ErrorType type, bool controllerAnswers)
{
    // The connections are cut first, so completions of requests still queued, including the
    // restore's own, no longer drive the step machine.
    cutLinkConnections();
    step = 0;
    if (!running) {
        // No run of this test is under way: the test log open now, if any,
        // is the other test's.
        emit reportError(type);
        return;
    }
    running = false;
    // A commit refused because the motor turns leaves what the run wrote in
    // the controller's working memory: the measurements and the user's motor
    // values stay there and in the window, unsaved.
    QSet<int> keep;
    // Registers 72 to 78 stay as written; 72 + 7 is the first address not kept.
    if (type == FlashInterrupted) {
        for (int address = KV_ADDR; address < KV_ADDR + MOTOR_VALUES_COUNT; ++address)
            keep.insert(address);
    }
    // The error is reported once the controller has its own values back;
    // the test log holds what that wrote.
    restorer->restore(controllerAnswers, keep, [this, type](TestSettingsRestorer::Outcome) {
        emit stopLog();
        emit reportError(type);
    });
}

void StaticAutotune::comError()
{
    // A failed request of the restore is the restore's own end.
    if (restorer->isRestoring())
        return;
    // Whether the controller answered decides whether the restorer writes to it.
    endWithError(CommFailure, TestSettingsRestorer::controllerAnswered(link));
}

void StaticAutotune::connectionEnded()
{
    // The restore ends on its own (TestSettingsRestorer); no run, no error.
    if (!running || restorer->isRestoring())
        return;
    endWithError(CommFailure, false);
}

void StaticAutotune::flashError()
{
    if (restorer->isRestoring())
        return;
    endWithError(FlashInterrupted);
}

void StaticAutotune::judgeSamples()
{
    if (!areWithinTenPercent(samples)) {
        qDebug() << "10 percent BOUND FAIL";
        step = 0;
        endWithError(MotorNotDetected);
        return;
    }
    double rs = 0.0;
    double ls = 0.0;
    for (const QPair<double, double>& sample : *samples) {
        rs += sample.first;
        ls += sample.second;
    }
    // These are the means of the samples: Rs from the first value of each pair (425), Ls from the
    // second (426).
    device->getParameter(RS_ADDR)->setValue(rs / samples->size());
    device->getParameter(LS_ADDR)->setValue(ls / samples->size());
    step = 11;
    // One request of 2 registers from 74 writes Ls and Rs together, and its completion enters step
    // 11.
    link->oneWrite(LS_ADDR, 2, OWN_WRITE);
}

void StaticAutotune::runStaticAutotune()
{
    switch (step) {
    case 0:
    case 1:
        testNumber = 1;
        samples->clear();
        Q_FALLTHROUGH();
    case 2:
        // UniqueConnection keeps a later pass through case 2 from doubling the connection.
        connect(link, &KestrovaineCom::comSuccess, this, &StaticAutotune::runStaticAutotune,
                Qt::UniqueConnection);
        step = 3;
        if (controllerFaultsActive(device)) {
            // The command word is set before the write, so the write sends 1 to 508; step 3 then
            // checks the faults again on each completion.
            link->setCommandWord(FAULT_CLEAR_ADDR, 1);
            link->oneWrite(FAULT_CLEAR_ADDR, 1, OWN_WRITE);
            stepTime = clock();
            break;
        }
        Q_FALLTHROUGH();
    case 3:
        if (controllerFaultsActive(device)) {
            // Within 999 ms of the clear, the fault block (42 registers from 258) is read again
            // and its completion re-enters this step. Past that, the run fails: cleared at 2000,
            // it reads at 2999 and fails at 3000.
            if (clock() - FAULT_CLEAR_WAIT_MS <= stepTime)
                link->oneRead(FAULTS_ADDR, 42);
            else
                endWithError(FaultsPresent);
            break;
        }
        // Step 6 is set before the write, so the write's completion starts the discovery.
        step = 6;
        limitKv();
        link->oneWrite(KV_ADDR, MOTOR_VALUES_COUNT, OWN_WRITE);
        break;
    case 4:
        step = 5;
        // Between samples, 44 registers from 256 are read, including the fault register 258,
        // before step 5 checks the faults.
        link->oneRead(SOFTWARE_REVISION_ADDR, 44);
        break;
    case 5:
        if (controllerFaultsActive(device)) {
            endWithError(FaultsPresent);
            break;
        }
        step = 6;
        Q_FALLTHROUGH();
    case 6:
        // Stored as the raw command: the value goes out exactly as written.
        device->getParameter(DISCOVERY_MODE_ADDR)->setRegisterValue(STATIONARY_DISCOVERY);
        step = 7;
        link->oneWrite(DISCOVERY_MODE_ADDR, 1, OWN_WRITE);
        // Starts the discovery timer that step 9 checks.
        stepTime = clock();
        break;
    case 7:
        step = 8;
        // Steps 8 and 9 alternate, reading phase currents 282 to 284 and then 481, until 481 reads
        // 0.
        link->oneRead(PHASE_CURRENT_ADDR, 3);
        break;
    case 8:
        step = 9;
        link->oneRead(DISCOVERY_MODE_ADDR, 1);
        break;
    case 9:
        if (static_cast<int>(device->getParameter(DISCOVERY_MODE_ADDR)->getValue()) != 0) {
            // Written at 1000 ms, a nonzero read at 6001 ms ends the run as overran; at 6000 ms it
            // polls again.
            if (clock() - DISCOVERY_WAIT_MS > stepTime) {
                overran = true;
                endWithError(CommFailure);
            } else {
                step = 8;
                link->oneRead(PHASE_CURRENT_ADDR, 3);
            }
            break;
        }
        step = 10;
        // The discovery's results are in 425 and 426.
        link->oneRead(AUTOTUNE_RS_ADDR, 2);
        break;
    case 10:
        samples->append(qMakePair(device->getParameter(AUTOTUNE_RS_ADDR)->getValue(),
                                  device->getParameter(AUTOTUNE_RS_ADDR + 1)->getValue()));
        // testNumber counts the samples: after the third, 3 < 3 is false, so the three are judged.
        if (testNumber < SAMPLE_COUNT) {
            // The reread of 425 and 426 is answered by a completion that enters step 4, which
            // checks faults again and repeats the discovery.
            step = 4;
            ++testNumber;
            link->oneRead(AUTOTUNE_RS_ADDR, 2);
        } else {
            judgeSamples();
        }
        break;
    case 11:
        step = 12;
        // The flash save reports through flashSaveComplete, not comSuccess, so the step machine
        // switches signals before starting it.
        disconnect(link, &KestrovaineCom::comSuccess, this, &StaticAutotune::runStaticAutotune);
        connect(link, &KestrovaineCom::flashSaveComplete, this, &StaticAutotune::runStaticAutotune,
                Qt::UniqueConnection);
        link->flashSaveAutotune();
        break;
    case 12:
        step = 0;
        running = false;
        cutLinkConnections();
        emit stopLog();
        emit staticSuccess();
        break;
    default:
        break;
    }
}
