#include "voltagecutoffslider.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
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
    std::fill(std::begin(m_placedScales), std::end(m_placedScales), std::numeric_limits<double>::quiet_NaN());
}

SliderThumb* VoltageCutoffSlider::thumb(int number) const
{
    return (number >= 1 && number <= 4) ? m_thumbs[number - 1] : nullptr;
}

MultiSliderShading* VoltageCutoffSlider::band(int index) const
{
    return (index >= 0 && index < 5) ? m_bands[index] : nullptr;
}

VoltageCutoffSlider::ValueSlot VoltageCutoffSlider::valueSlot(int number) const
{
    switch (number) {
    case 1: return &VoltageCutoffSlider::updateThumb1Value;
    case 2: return &VoltageCutoffSlider::updateThumb2Value;
    case 3: return &VoltageCutoffSlider::updateThumb3Value;
    default: return &VoltageCutoffSlider::updateThumb4Value;
    }
}

void VoltageCutoffSlider::initialize(Kestrovaine* device)
{
    if (!device || m_thumbs[0])
        return;
    m_device = device;
    m_binding->attach(device, [this] { applyReadCorrections(); });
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

    const ValueSlot paramSlots[4] = {&VoltageCutoffSlider::updateThumb1Param, &VoltageCutoffSlider::updateThumb2Param,
                                     &VoltageCutoffSlider::updateThumb3Param, &VoltageCutoffSlider::updateThumb4Param};
    for (int n = 1; n <= 4; ++n) {
        connect(registerOf(n), &Parameter::valueChanged, this, valueSlot(n));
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
    Parameter* p = registerOf(number);
    SliderThumb* t = thumb(number);
    if (!p || !t)
        return;
    const double placedScale = m_placedScales[number - 1];
    if (m_rescaling || (!std::isnan(placedScale) && !RegisterBinding::sameValue(scaleOf(number), placedScale))) {
        // A change of scale: while the registers settle on it (one after
        // another, each as its limits allow), the thumbs only follow them;
        // then the four are judged together.
        placeThumbs();
        if (!std::exchange(m_rescaling, true))
            QMetaObject::invokeMethod(this, &VoltageCutoffSlider::judgeNewScale, Qt::QueuedConnection);
        return;
    }
    // Set otherwise than by a change of scale (the user, a read, a file):
    // the word is the register's own, never undone.
    const std::optional<ScaleCorrection>& correction = m_scaleCorrections[number - 1];
    if (correction && !m_correctingScale && p->getRegisterValue() != correction->written)
        m_scaleCorrections[number - 1].reset();
    forgetCorrectionsOfAnotherController();
    // The other thumbs follow first, so that this one is judged against
    // neighbours as their registers show them now.
    placeThumbs(number);
    m_placedScales[number - 1] = scaleOf(number);
    t->setPosition(p->getValue());
    writeBackUnshown(number);
}

void VoltageCutoffSlider::judgeNewScale()
{
    m_rescaling = false;
    if (!m_thumbs[0])
        return;
    placeThumbs();
    // A change of scale changes no word: only a gap that is really broken
    // at the new scale moves one.
    forgetCorrectionsOfAnotherController();
    if (m_binding->isStoringReply() || !judgesGaps())
        return;
    undoScaleCorrections();
    int judged[4];
    int own[4];
    for (int n = 1; n <= 4; ++n) {
        Parameter* p = registerOf(n);
        judged[n - 1] = p->getRegisterValue();
        own[n - 1] = p->wordBeforeLimit().value_or(judged[n - 1]);
    }
    const bool before = std::exchange(m_correctingScale, true);
    keepGapsBetweenRegisters();
    m_correctingScale = before;
    // What the gap rule moved is recorded with the register's own word
    // (the one a limit held back, if any), or keeps its first record.
    for (int n = 1; n <= 4; ++n) {
        Parameter* p = registerOf(n);
        const int word = p->getRegisterValue();
        if (word == judged[n - 1])
            continue;
        std::optional<ScaleCorrection>& correction = m_scaleCorrections[n - 1];
        if (correction)
            correction->written = word;
        else
            correction = ScaleCorrection{own[n - 1], word};
    }
}

void VoltageCutoffSlider::forgetCorrectionsOfAnotherController()
{
    // The words recorded may be another controller's.
    if (!judgesGaps()) {
        for (std::optional<ScaleCorrection>& correction : m_scaleCorrections)
            correction.reset();
    }
}

void VoltageCutoffSlider::undoScaleCorrections()
{
    // One word given back may make room for its neighbour's.
    bool undone = true;
    while (undone) {
        undone = false;
        for (int n = 4; n >= 1; --n) {
            std::optional<ScaleCorrection>& correction = m_scaleCorrections[n - 1];
            Parameter* p = registerOf(n);
            // A corrected word the controller holds now (saved) is its own.
            if (correction && !m_device->getUnsavedValues().contains(THUMB_REGISTERS[n - 1]))
                correction.reset();
            if (!correction || p->wordBeforeLimit().value_or(p->getRegisterValue()) != correction->written
                || !wordFits(n, correction->before))
                continue;
            const int word = correction->before;
            correction.reset();
            p->setRegisterValue(word);
            undone = true;
        }
    }
}

bool VoltageCutoffSlider::wordFits(int number, int word) const
{
    Parameter* p = registerOf(number);
    if (p->heldRegisterValue(word) != word)
        return false;
    const double value = p->asValue(word);
    if (number > 1 && value - registerOf(number - 1)->getValue() < m_gap - EPSILON)
        return false;
    if (number < 4 && registerOf(number + 1)->getValue() - value < m_gap - EPSILON)
        return false;
    return true;
}

double VoltageCutoffSlider::scaleOf(int number) const
{
    Parameter* p = registerOf(number);
    Formula* scale = p ? p->getScaleFormula() : nullptr;
    return scale ? scale->evaluate() : std::numeric_limits<double>::quiet_NaN();
}

void VoltageCutoffSlider::writeBackUnshown(int number)
{
    // Written back only when the thumb could not show the value.
    Parameter* p = registerOf(number);
    const ValueSlot slot = valueSlot(number);
    const bool linked = disconnect(p, &Parameter::valueChanged, this, slot);
    m_binding->writeBack(p, m_thumbs[number - 1]->getPosition());
    if (linked)
        connect(p, &Parameter::valueChanged, this, slot);
}

void VoltageCutoffSlider::placeThumbs(int skip)
{
    const bool before = std::exchange(m_placing, true);
    for (int n = 1; n <= 4; ++n) {
        Parameter* p = registerOf(n);
        if (n == skip || !p)
            continue;
        m_placedScales[n - 1] = scaleOf(n);
        if (!RegisterBinding::sameValue(m_thumbs[n - 1]->getPosition(), p->getValue()))
            m_thumbs[n - 1]->setPosition(p->getValue());
    }
    m_placing = before;
}

void VoltageCutoffSlider::keepGapsBetweenRegisters()
{
    for (int n = 1; n < 4; ++n) {
        const double lower = registerOf(n)->getValue();
        const double upper = registerOf(n + 1)->getValue();
        if (upper - lower < m_gap - EPSILON)
            ensureGap(m_thumbs[n - 1], m_thumbs[n], m_gap, true);
    }
}

bool VoltageCutoffSlider::judgesGaps() const
{
    return m_device && !m_device->awaitsIdentification();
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
    switch (number) {
    case 1:
        ensureGap(m_thumbs[0], m_thumbs[1], m_gap, true);
        break;
    case 2:
        ensureGap(m_thumbs[0], m_thumbs[1], m_gap, false);
        ensureGap(m_thumbs[1], m_thumbs[2], m_gap, true);
        break;
    case 3:
        ensureGap(m_thumbs[1], m_thumbs[2], m_gap, false);
        ensureGap(m_thumbs[2], m_thumbs[3], m_gap, true);
        break;
    case 4:
        ensureGap(m_thumbs[2], m_thumbs[3], m_gap, false);
        break;
    default:
        break;
    }
}

void VoltageCutoffSlider::applyReadCorrections()
{
    if (!m_thumbs[0])
        return;
    placeThumbs();
    for (int n = 1; n <= 4; ++n)
        writeBackUnshown(n);
    ensureGap(m_thumbs[0], m_thumbs[1], m_gap, true);
    ensureGap(m_thumbs[1], m_thumbs[2], m_gap, true);
    ensureGap(m_thumbs[2], m_thumbs[3], m_gap, true);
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
