#include "voltagecutoffslider.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "formulaparser.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "registerbinding.h"

namespace {

// Thumbs 1 to 4, bottom to top.
constexpr int THUMB_REGISTERS[4] = {142, 141, 194, 195};
constexpr int LABEL_HEIGHTS[4] = {0, -40, -70, -107};
constexpr int MAX_GAP_NESTING = 32;
// Tolerance of comparisons between thumb positions (doubles from scene y).
constexpr double EPSILON = 1e-9;

} // namespace

VoltageCutoffSlider::VoltageCutoffSlider(QWidget* parent)
    : MultiSlider(parent)
    , m_binding(new RegisterBinding(this))
{
    scale(0.9, 0.85);
    setMinimumSize(80, 400);
    m_rangeMin = 19;
    m_rangeMax = 90;
    m_gap = 0.5;
}

SliderThumb* VoltageCutoffSlider::thumb(int number) const
{
    return (number >= 1 && number <= 4) ? m_thumbs[number - 1] : nullptr;
}

MultiSliderShading* VoltageCutoffSlider::band(int index) const
{
    return (index >= 0 && index < 5) ? m_bands[index] : nullptr;
}

void VoltageCutoffSlider::initialize(Kestrovaine* device)
{
    if (!device || m_thumbs[0])
        return;
    m_device = device;
    m_binding->attach(device, [this] { workOutValues(); });
    setRange(m_rangeMin, m_rangeMax, QStringLiteral("V"));

    for (int k = 0; k < 4; ++k)
        m_thumbs[k] = addThumb(m_rangeMin + k * m_gap);
    for (int k = 0; k < 4; ++k)
        addThumbLine(m_thumbs[k], LABEL_HEIGHTS[k], true);

    const QColor red(255, 0, 0, 100);
    const QColor orange(255, 165, 0, 100);
    const QColor green(0, 255, 0, 100);
    m_bands[0] = addShading(m_rangeMin, m_thumbs[0]->getPosition(), red);
    m_bands[1] = addShading(m_thumbs[0]->getPosition(), m_thumbs[1]->getPosition(), orange);
    m_bands[2] = addShading(m_thumbs[1]->getPosition(), m_thumbs[2]->getPosition(), green);
    m_bands[3] = addShading(m_thumbs[2]->getPosition(), m_thumbs[3]->getPosition(), orange);
    m_bands[4] = addShading(m_thumbs[3]->getPosition(), m_rangeMax, red);

    using Slot = void (VoltageCutoffSlider::*)();
    const Slot valueSlots[4] = {&VoltageCutoffSlider::updateThumb1Value, &VoltageCutoffSlider::updateThumb2Value,
                                &VoltageCutoffSlider::updateThumb3Value, &VoltageCutoffSlider::updateThumb4Value};
    const Slot paramSlots[4] = {&VoltageCutoffSlider::updateThumb1Param, &VoltageCutoffSlider::updateThumb2Param,
                                &VoltageCutoffSlider::updateThumb3Param, &VoltageCutoffSlider::updateThumb4Param};
    for (int n = 1; n <= 4; ++n) {
        connect(registerOf(n), &Parameter::valueChanged, this, valueSlots[n - 1]);
        connect(m_thumbs[n - 1], &SliderThumb::positionChanged, this, paramSlots[n - 1]);
    }
    connect(m_thumbs[0], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateLowerRedShading);
    connect(m_thumbs[0], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateLowerOrangeShading);
    connect(m_thumbs[1], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateLowerOrangeShading);
    connect(m_thumbs[1], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateGreenShading);
    connect(m_thumbs[2], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateGreenShading);
    connect(m_thumbs[2], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateUpperOrangeShading);
    connect(m_thumbs[3], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateUpperOrangeShading);
    connect(m_thumbs[3], &SliderThumb::positionChanged, this, &VoltageCutoffSlider::updateUpperRedShading);
}

Parameter* VoltageCutoffSlider::registerOf(int number) const
{
    if (!m_device || number < 1 || number > 4)
        return nullptr;
    return m_device->getParameter(THUMB_REGISTERS[number - 1]);
}

int VoltageCutoffSlider::numberOf(const SliderThumb* thumb) const
{
    for (int k = 0; k < 4; ++k) {
        if (thumb && m_thumbs[k] == thumb)
            return k + 1;
    }
    return 0;
}

// The thumb's value as its register would show it (rounded to its decimals).
double VoltageCutoffSlider::shownValue(int number) const
{
    const double position = m_thumbs[number - 1]->getPosition();
    Parameter* p = registerOf(number);
    return p ? p->roundValue(position) : position;
}

namespace {

double registerMax(Parameter* p)
{
    if (!p || !p->getMaxFormula())
        return std::numeric_limits<double>::infinity();
    const double max = p->getMaxFormula()->evaluate();
    return std::isfinite(max) ? max : std::numeric_limits<double>::infinity();
}

double registerMin(Parameter* p)
{
    if (!p || !p->getMinFormula())
        return -std::numeric_limits<double>::infinity();
    const double min = p->getMinFormula()->evaluate();
    return std::isfinite(min) ? min : -std::numeric_limits<double>::infinity();
}

} // namespace

double VoltageCutoffSlider::upperLimit(int number) const
{
    const SliderThumb* t = thumb(number);
    if (!t)
        return m_rangeMax;
    double limit = std::min(t->getMax(), registerMax(registerOf(number)));
    if (number < 4)
        limit = std::min(limit, upperLimit(number + 1) - m_gap);
    return limit;
}

double VoltageCutoffSlider::lowerLimit(int number) const
{
    const SliderThumb* t = thumb(number);
    if (!t)
        return m_rangeMin;
    double limit = std::max(t->getMin(), registerMin(registerOf(number)));
    if (number > 1)
        limit = std::max(limit, lowerLimit(number - 1) + m_gap);
    return limit;
}

void VoltageCutoffSlider::ensureGap(SliderThumb* lower, SliderThumb* upper, double gap, bool pushUpper)
{
    if (!lower || !upper)
        return;
    const int lo = numberOf(lower);
    const int up = numberOf(upper);
    const double lowerShown = lo ? shownValue(lo) : lower->getPosition();
    const double upperShown = up ? shownValue(up) : upper->getPosition();
    if (upperShown - lowerShown >= gap - EPSILON)
        return;

    if (m_nesting >= MAX_GAP_NESTING)
        return;
    ++m_nesting;
    m_deepestNesting = std::max(m_deepestNesting, m_nesting);
    if (pushUpper) {
        const double top = up ? upperLimit(up) : upper->getMax();
        if (lower->getPosition() + gap > top + EPSILON) {
            upper->setPosition(top);
            lower->setPosition(top - gap);
        } else {
            upper->setPosition(lower->getPosition() + gap);
        }
    } else {
        const double bottom = lo ? lowerLimit(lo) : lower->getMin();
        if (bottom > upper->getPosition() - gap + EPSILON) {
            lower->setPosition(bottom);
            upper->setPosition(bottom + gap);
        } else {
            lower->setPosition(upper->getPosition() - gap);
        }
    }
    --m_nesting;
}

void VoltageCutoffSlider::updateThumbValue(int number)
{
    if (!registerOf(number) || !thumb(number))
        return;
    // A register the rule moves, or a word stored from a reply, only moves
    // its thumb.
    if (m_workingOut || m_binding->isStoringReply()) {
        placeThumbs();
        return;
    }
    workOutValues(m_device->singleUsersChange() ? number : 0);
}

void VoltageCutoffSlider::updateThumbParam(int number)
{
    // While a reply is stored the thumbs only show the values read; thumbs
    // being placed only show their registers' values.
    if (m_binding->isStoringReply() || m_placing)
        return;
    Parameter* p = registerOf(number);
    SliderThumb* t = thumb(number);
    if (!p || !t)
        return;
    if (!RegisterBinding::sameValue(t->getPosition(), p->getValue()))
        m_binding->write(p, t->getPosition());
    workOutValues(number);
}

void VoltageCutoffSlider::workOutValues(int anchor)
{
    if (!m_thumbs[0] || m_workingOut)
        return;
    // While a reply is stored, or the values in view may be another
    // controller's edits over this one's words, the thumbs only show them.
    if (m_binding->isStoringReply() || m_device->awaitsIdentification()) {
        placeThumbs();
        return;
    }
    m_workingOut = true;
    // Each register's own word held to its limits, then to the slider's
    // range. The register the user just set shows what was set.
    int own[4];
    double values[4];
    bool fixed[4];
    double low[4];
    double high[4];
    for (int n = 1; n <= 4; ++n) {
        Parameter* p = registerOf(n);
        const int address = THUMB_REGISTERS[n - 1];
        const std::optional<int> word = n == anchor ? std::nullopt : m_device->ownWord(address);
        own[n - 1] = p->limitedRegisterValue(word.value_or(p->getRegisterValue()));
        values[n - 1] = std::clamp(p->asValue(own[n - 1]), double(m_rangeMin), double(m_rangeMax));
        fixed[n - 1] = n == anchor || m_device->isUsersValue(address);
        low[n - 1] = lowerLimit(n);
        high[n - 1] = upperLimit(n);
    }
    // The gap rule: a pair closer than the gap pushes its upper value up (as
    // far as the room above allows), then its lower value down. The values
    // the user set stay where they are while moving the others makes room,
    // and the one the user is setting stays longest; only then are they
    // moved too.
    const auto broken = [&](int lower) { return values[lower + 1] - values[lower] < m_gap - EPSILON; };
    // level 0: the program's values move; 1: the user's too; 2: every one.
    const auto movable = [&](int index, int level) {
        return level >= 2 || (index + 1 != anchor && (level >= 1 || !fixed[index]));
    };
    const auto sweep = [&](int level) {
        for (int lower = 0; lower < 3; ++lower) {
            if (broken(lower) && movable(lower + 1, level))
                values[lower + 1] = std::min(values[lower] + m_gap, high[lower + 1]);
        }
        for (int lower = 2; lower >= 0; --lower) {
            if (broken(lower) && movable(lower, level))
                values[lower] = std::max(values[lower + 1] - m_gap, low[lower]);
        }
    };
    for (int level = 0; level <= 2 && (level == 0 || broken(0) || broken(1) || broken(2)); ++level)
        sweep(level);
    const bool usersChange = anchor != 0 && m_device->singleUsersChange();
    for (int n = 1; n <= 4; ++n) {
        Parameter* p = registerOf(n);
        const bool moved = std::fabs(values[n - 1] - p->asValue(own[n - 1])) > EPSILON;
        const int shown = moved ? p->registerValueFor(values[n - 1]) : own[n - 1];
        if (p->getRegisterValue() == shown)
            continue;
        // Where the rule moves the value the user is setting, the user set
        // the nearest value allowed; the neighbours that value pushes are
        // the user's changes too, so that a later working out keeps them
        // (their own words then keep the gaps) rather than moving the value
        // the user set. Every other value the rule moves is the program's.
        if (usersChange && (n == anchor || moved))
            p->setRegisterValue(shown);
        else
            m_device->showWorkedOutValue(THUMB_REGISTERS[n - 1], shown);
    }
    m_workingOut = false;
    placeThumbs();
}

void VoltageCutoffSlider::placeThumbs()
{
    const bool before = std::exchange(m_placing, true);
    for (int n = 1; n <= 4; ++n) {
        Parameter* p = registerOf(n);
        if (p && !RegisterBinding::sameValue(m_thumbs[n - 1]->getPosition(), p->getValue()))
            m_thumbs[n - 1]->setPosition(p->getValue());
    }
    m_placing = before;
}

void VoltageCutoffSlider::updateThumb1Value() { updateThumbValue(1); }
void VoltageCutoffSlider::updateThumb1Param() { updateThumbParam(1); }
void VoltageCutoffSlider::updateThumb2Value() { updateThumbValue(2); }
void VoltageCutoffSlider::updateThumb2Param() { updateThumbParam(2); }
void VoltageCutoffSlider::updateThumb3Value() { updateThumbValue(3); }
void VoltageCutoffSlider::updateThumb3Param() { updateThumbParam(3); }
void VoltageCutoffSlider::updateThumb4Value() { updateThumbValue(4); }
void VoltageCutoffSlider::updateThumb4Param() { updateThumbParam(4); }

void VoltageCutoffSlider::updateLowerRedShading()
{
    m_bands[0]->setEnd(m_thumbs[0]->getPosition());
}

void VoltageCutoffSlider::updateLowerOrangeShading()
{
    m_bands[1]->setStart(m_thumbs[0]->getPosition());
    m_bands[1]->setEnd(m_thumbs[1]->getPosition());
}

void VoltageCutoffSlider::updateGreenShading()
{
    m_bands[2]->setStart(m_thumbs[1]->getPosition());
    m_bands[2]->setEnd(m_thumbs[2]->getPosition());
}

void VoltageCutoffSlider::updateUpperOrangeShading()
{
    m_bands[3]->setStart(m_thumbs[2]->getPosition());
    m_bands[3]->setEnd(m_thumbs[3]->getPosition());
}

void VoltageCutoffSlider::updateUpperRedShading()
{
    m_bands[4]->setStart(m_thumbs[3]->getPosition());
}
