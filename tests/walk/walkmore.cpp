// More states of the walk (walker.h): the rows an editsave step takes
// whose scale is a formula of another register, the close question asked
// while a lost controller runs a word it never committed ("quitmidread ...
// lost"), and Rated System Voltage changed while the controller's voltage
// slider thresholds break the slider's gap and range ("ratedvoltage ...
// slider"), every threshold whose own word fits judged.

#include "walker.h"

#include <QDoubleSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

#include "formulaparser.h"
#include "kestrovaine.h"
#include "mainwindow.h"
#include "parameter.h"

namespace walk {

namespace {

// The voltage slider's range and the gap between neighbouring thresholds
// (volts), and how clearly a threshold must fit them to be judged (the
// words' rounding aside).
constexpr double SLIDER_LOWEST = 19.0;
constexpr double SLIDER_HIGHEST = 90.0;
constexpr double SLIDER_GAP = 0.5;
constexpr double SLIDER_MARGIN = 0.05;
// Two thresholds each shown to a tenth of a volt may show a gap a tenth
// narrower than it is.
constexpr double SHOWN_ROUNDING = 0.1;

// A row the Save or the Dev Screen writes as a number whatever the access
// level: a register's own box (no bit), below level 3.
bool writableNumberRow(const Row& row, Parameter* p)
{
    const QDoubleSpinBox* box = spinOf(row);
    return p && p->isWriteable() && p->getLevel() < 3 && row.bit < 0 && box && !box->isReadOnly();
}

} // namespace

QList<int> Walker::formulaScaledRows() const
{
    // Rows whose scale refers to another register's value (129's to 71's),
    // none of the voltage slider's (its gap rule moves its neighbours).
    QList<int> found;
    for (int i = 0; i < int(rows.size()); ++i) {
        Parameter* p = window->device()->getParameter(rows.at(i).address);
        if (writableNumberRow(rows.at(i), p) && !isVoltageSliderRegister(rows.at(i).address)
            && p->getScaleFormulaString().contains(QLatin1String("p[")))
            found << i;
    }
    return found;
}

int Walker::devWrittenRow(int row) const
{
    // A row a Dev Screen write sets to a number of its own, none whose
    // value scales or holds others' (Rated System Voltage, Features) nor a
    // voltage slider threshold.
    QList<int> found;
    for (int i = 0; i < int(rows.size()); ++i) {
        const int address = rows.at(i).address;
        Parameter* p = window->device()->getParameter(address);
        if (!writableNumberRow(rows.at(i), p) || isVoltageSliderRegister(address) || address == RATED_VOLTAGE_ADDR
            || address == FEATURES_ADDR)
            continue;
        const auto [lo, hi] = rawRange(p);
        if (lo < hi)
            found << i;
    }
    return found.isEmpty() ? row : found.at(row % int(found.size()));
}

QSet<int> Walker::writeRunUncommitted(const QStringList& w)
{
    // The user's Dev Screen write of the row's register, and the controller
    // falls silent once it has answered the write: the commit never goes
    // out, and the controller runs the word its flash does not hold.
    Controller& c = current();
    const Row& row = rows.at(w.at(1).toInt() % rows.size());
    userActLog = c.sim.log().size();
    if (!window->controllerCountsConnected()) {
        steps.back().notes << QStringLiteral("not connected: no write");
        return {};
    }
    simCommand(c, QStringLiteral("trapwrite %1").arg(row.address));
    devScreenWrite({QStringLiteral("devwrite"), w.at(1), w.at(2)});
    const bool sprang = waitFor(QStringLiteral("the Dev Screen's write answered"),
                                [&c]() { return c.sim.faults().noReply; }, 5000);
    simCommand(c, QStringLiteral("trapwrite off"));
    if (!sprang) {
        steps.back().notes << QStringLiteral("no trapped write");
        return {};
    }
    updateReported(c);
    QSet<int> ran;
    const int working = c.sim.reg(row.address);
    if (c.reported.contains(row.address) && quint16(c.reported.value(row.address)) == quint16(working)
        && quint16(working) != quint16(c.sim.flashReg(row.address)))
        ran.insert(row.address);
    // (Nothing run uncommitted: the controller answers again at once.)
    if (ran.isEmpty())
        simCommand(c, QStringLiteral("noreply off"));
    steps.back().notes << (ran.isEmpty() ? QStringLiteral("no word run uncommitted")
                                         : QStringLiteral("register %1 runs the word %2, its flash holds %3")
                                               .arg(row.address)
                                               .arg(working)
                                               .arg(c.sim.flashReg(row.address)));
    return ran;
}

void Walker::ratedVoltageWithSliderBroken(double fractionOfRange)
{
    // "ratedvoltage FRACTION slider": the controller's thresholds of the
    // voltage slider (142, 141, 194, 195) break its gap and its range, and
    // the user's Dev Screen reads of them bring them into view (the program
    // moves them as its own edits); then Rated System Voltage is changed.
    // Besides the step's own judgement of the words it scales, the
    // thresholds keep the slider's range and gap at the new scale, and a
    // threshold whose own word fits there (inside the slider's range and the
    // register's limits, and the gap from its neighbours as they end up)
    // keeps that word: nothing calls for another.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    if (!window->controllerCountsConnected()) {
        steps.back().notes << QStringLiteral("not connected: nothing done");
        return;
    }
    Kestrovaine* device = window->device();
    Parameter* rated = device->getParameter(RATED_VOLTAGE_ADDR);
    const auto [lo, hi] = rawRange(rated);
    const int target = lo + int(std::lround(fractionOfRange * (hi - lo)));
    // The thresholds' volts scale with Rated System Voltage: lowered, a top
    // threshold just above the range at the old scale comes inside it;
    // raised, a bottom one just below it does. Each way a neighbour stands
    // closer than the gap.
    const bool lowered = rated->getValue() > 0 && rated->asValue(target) < rated->getValue();
    Parameter* topRegister = device->getParameter(VOLTAGE_SLIDER_REGISTERS[3]);
    double top = SLIDER_HIGHEST;
    if (topRegister->getMaxFormula() && std::isfinite(topRegister->getMaxFormula()->evaluate()))
        top = std::min(top, topRegister->getMaxFormula()->evaluate());
    const double volts[4] = {lowered ? 30.0 : SLIDER_LOWEST - 0.15, lowered ? 30.2 : 30.0, top - 10.0,
                             lowered ? top + 0.3 : top - 9.8};
    QStringList set;
    for (int i = 0; i < 4; ++i) {
        const int address = VOLTAGE_SLIDER_REGISTERS[i];
        Parameter* p = device->getParameter(address);
        const int word = int(std::lround(volts[i] * p->getScaleFormula()->evaluate()));
        c.sim.setReg(address, quint16(word));
        set << QStringLiteral("%1 := %2 (%3 V)").arg(address).arg(word).arg(volts[i]);
    }
    steps.back().notes << QStringLiteral("the controller's thresholds: ") + set.join(QStringLiteral(", "));
    for (int address : VOLTAGE_SLIDER_REGISTERS) {
        devScreenReadOf(address);
        if (!failure.isEmpty())
            return;
    }
    updateReported(c);
    QStringList shownBefore;
    for (int address : VOLTAGE_SLIDER_REGISTERS)
        shownBefore << QStringLiteral("%1: %2").arg(address).arg(device->getParameter(address)->getRegisterValue());
    steps.back().notes << QStringLiteral("shown after the reads: ") + shownBefore.join(QStringLiteral(", "));
    changeRatedVoltage(fractionOfRange);
    if (!failure.isEmpty())
        return;
    if (rated->getRegisterValue() != target) {
        steps.back().notes << QStringLiteral("Rated System Voltage not set");
        return;
    }
    double shown[4];
    QStringList shownAfter;
    for (int i = 0; i < 4; ++i) {
        Parameter* p = device->getParameter(VOLTAGE_SLIDER_REGISTERS[i]);
        shown[i] = p->getValue();
        shownAfter << QStringLiteral("%1: %2 (%3 V)").arg(VOLTAGE_SLIDER_REGISTERS[i]).arg(p->getRegisterValue())
                          .arg(shown[i]);
    }
    steps.back().notes << QStringLiteral("shown after the change: ") + shownAfter.join(QStringLiteral(", "));
    // The thresholds as they end up keep the slider's range and gap (the
    // thresholds set leave room for both), each shown to a tenth of a volt.
    for (int i = 0; i < 4; ++i) {
        const bool inRange = shown[i] >= SLIDER_LOWEST - SLIDER_MARGIN && shown[i] <= SLIDER_HIGHEST + SLIDER_MARGIN;
        const bool gapKept = i == 0 || shown[i] - shown[i - 1] >= SLIDER_GAP - SHOWN_ROUNDING - SLIDER_MARGIN;
        if (inRange && gapKept)
            continue;
        fail(QStringLiteral("Rated System Voltage changed to the word %1 while the voltage slider's thresholds broke "
                            "its gap or range, and the thresholds end up %2: register %3 %4")
                 .arg(target)
                 .arg(shownAfter.join(QStringLiteral(", ")))
                 .arg(VOLTAGE_SLIDER_REGISTERS[i])
                 .arg(inRange ? QStringLiteral("stands closer than the gap to the one below")
                              : QStringLiteral("lies outside the slider's range")));
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const int address = VOLTAGE_SLIDER_REGISTERS[i];
        Parameter* p = device->getParameter(address);
        if (!c.reported.contains(address))
            continue;
        const int own = c.reported.value(address);
        const double ownVolts = p->asValueWithoutLimits(own);
        double low = SLIDER_LOWEST;
        double high = SLIDER_HIGHEST;
        if (p->getMinFormula() && std::isfinite(p->getMinFormula()->evaluate()))
            low = std::max(low, p->getMinFormula()->evaluate());
        if (p->getMaxFormula() && std::isfinite(p->getMaxFormula()->evaluate()))
            high = std::min(high, p->getMaxFormula()->evaluate());
        const auto [ownLo, ownHi] = rawRange(p);
        const bool fits = own >= ownLo && own <= ownHi && ownVolts >= low + SLIDER_MARGIN
                          && ownVolts <= high - SLIDER_MARGIN
                          && (i == 0 || ownVolts - shown[i - 1] >= SLIDER_GAP + SLIDER_MARGIN)
                          && (i == 3 || shown[i + 1] - ownVolts >= SLIDER_GAP + SLIDER_MARGIN);
        if (!fits || p->getRegisterValue() == own)
            continue;
        fail(QStringLiteral("Rated System Voltage changed to the word %1 while the voltage slider's thresholds broke "
                            "its gap or range, and register %2 shows the word %3 (%4 V), although its own word %5 "
                            "(%6 V) fits the slider's range, its limits (%7 to %8 V) and the gap from its "
                            "neighbours (%9)")
                 .arg(target)
                 .arg(address)
                 .arg(p->getRegisterValue())
                 .arg(p->getValue())
                 .arg(own)
                 .arg(ownVolts)
                 .arg(low)
                 .arg(high)
                 .arg(QStringLiteral("%1 V below, %2 V above")
                          .arg(i == 0 ? std::numeric_limits<double>::quiet_NaN() : shown[i - 1])
                          .arg(i == 3 ? std::numeric_limits<double>::quiet_NaN() : shown[i + 1])));
        return;
    }
}

} // namespace walk
