/*
 * Shows the throttle curve as six nodes along the voltage axis and the brake line as two more. It
 * keeps them in step with the throttle start, maximum, deadband and fault range and the brake
 * start and maximum. Nodes 1 and 4 stand for the start and the maximum. Nodes 2 and 3 sit one
 * deadband inside them and nodes 0 and 5 one fault range outside, so each of these four depends on
 * two registers, and setThrottleNodeBounds computes their bounds from the registers. Register
 * slots place nodes and write only where a register breaks its own limit. Moved slots write a
 * dragged node unless m_placing marks a programmatic move, and drag flags pause writes and
 * corrections.
 */
#include "throttlegraph.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "bitvector.h"
#include "constants.h"
#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Register addresses of the throttle and brake values.
constexpr int THROTTLE_DEADBAND = 151;
constexpr int THROTTLE_FAULT_RANGE = 152;
constexpr int THROTTLE_MAX = 213;
constexpr int THROTTLE_START = 214;
constexpr int BRAKE_MAX = 215;
constexpr int BRAKE_START = 216;

// Right end of the voltage axis; the maximum register is also held to it.
constexpr double DOMAIN_VOLTS = 5.0;
// Gaps this close to the minimum count as kept (rounding of the values).
constexpr double GAP_TOLERANCE = 1e-3;
// Volts closer than this count as equal in the throttle limits: far below a
// display step, far above the rounding of doubles.
constexpr double LIMIT_SLACK = 1e-6;

} // namespace

void sanitizeNodePair(DraggableGraphNode* lower, DraggableGraphNode* upper, double gap)
{
    if (!lower || !upper)
        return;
    if (gap - GAP_TOLERANCE > upper->getX() - lower->getX()) {
        if (upper->getXMax() > lower->getX() + gap) {
            upper->setXPosition(lower->getX() + gap);
        } else {
            const double top = upper->getXMax();
            upper->setXPosition(top);
            lower->setXPosition(top - gap);
        }
    }
}

ThrottleGraph::ThrottleGraph(QWidget* parent)
    : DraggableGraph(parent, 400, 250, 40, 50)
{
    setWindowTitle(tr("Throttle + Brake Map"));
    m_throttleHeld = false;
    m_throttleMinimumGap = ThrottleMinimumGap;
    m_brakeMinimumGap = BrakeMinimumGap;
}

DraggableGraphNode* ThrottleGraph::node(int index) const
{
    // Gives null for an index outside 0 to 5.
    return (index >= 0 && index < 6) ? m_nodes[index] : nullptr;
}

void ThrottleGraph::initialize(Kestrovaine* device)
{
    // Returns for a null device, or when the nodes already exist after an earlier call.
    if (!device || m_nodes[0])
        return;
    setStyleSheet(QStringLiteral("ThrottleGraph { background-color:transparent } "));
    bindDevice(device);
    setTitle(QStringLiteral("Throttle + Brake Map"));

    setScale(5, 100, QStringLiteral("Volts"), 0, QStringLiteral("Percent"), 0, 10, 10);

    // Every node starts at 0 V; only the colours and the percent height differ between them.
    const auto node = [this](double y, Qt::GlobalColor fill1, Qt::GlobalColor fill2) {
        return addNode(0, y, fill1, fill2, false, true, true, false);
    };
    m_brakeNode1 = node(0, Qt::red, Qt::darkRed);
    m_brakeNode2 = node(100, Qt::red, Qt::darkRed);
    // The array index, not the creation order, gives a node's place on the curve, from 0 at the
    // low fault end to 5 at the high one.
    m_nodes[0] = node(0, Qt::green, Qt::darkGreen);
    m_nodes[2] = node(0, Qt::green, Qt::darkGreen);
    m_nodes[1] = node(0, Qt::green, Qt::darkGreen);
    m_nodes[3] = node(100, Qt::green, Qt::darkGreen);
    m_nodes[4] = node(100, Qt::green, Qt::darkGreen);
    m_nodes[5] = node(100, Qt::green, Qt::darkGreen);

    const double start = registerValue(THROTTLE_START);
    const double max = registerValue(THROTTLE_MAX);
    const double deadband = registerValue(THROTTLE_DEADBAND);
    const double faultRange = registerValue(THROTTLE_FAULT_RANGE);
    // First places come from the registers; the Moved slots are not linked yet, so nothing is
    // written. Start 1.0, maximum 4.0, deadband 0.2 and fault range 0.5 give 0.5, 1.0, 1.2, 3.8,
    // 4.0 and 4.5 V.
    m_nodes[0]->setXPosition(start - faultRange);
    m_nodes[2]->setXPosition(start + deadband);
    m_nodes[1]->setXPosition(start);
    m_nodes[3]->setXPosition(max - deadband);
    m_nodes[4]->setXPosition(max);
    m_nodes[5]->setXPosition(max + faultRange);

    // Nodes 0 and 5 get far bounds, so a fault end past the plot is shown where it is instead of
    // being cut; node 4, the maximum, stays on the plot.
    m_nodes[0]->setXMin(-10000);
    m_nodes[4]->setXMax(DOMAIN_VOLTS);
    m_nodes[5]->setXMax(10000);

    // Bounds are set after the first placement. The brake nodes are then placed through their
    // slots, which may write back a value a node cannot take.
    setThrottleNodeBounds();
    updateBrakingNode1Value();
    updateBrakingNode2Value();

    addEdge(m_nodes[0], m_nodes[1], Qt::darkGreen, 1);
    addEdge(m_nodes[1], m_nodes[2], Qt::darkGreen, 3);
    addEdge(m_nodes[2], m_nodes[3], Qt::darkGreen, 3);
    addEdge(m_nodes[3], m_nodes[4], Qt::darkGreen, 3);
    addEdge(m_nodes[4], m_nodes[5], Qt::darkGreen, 3);
    addEdge(m_brakeNode1, m_brakeNode2, Qt::darkRed, 3);

    const double third = DOMAIN_VOLTS / 3.0;
    // The high fault band starts at node 5 and the low one ends at node 0; updateFaultShading
    // later clips them to the plot.
    m_highFault = addShading(m_nodes[5]->getX(), 0, DOMAIN_VOLTS, 100, QColor(255, 0, 0, 70),
                             QStringLiteral("Fault"), 2 * third, DOMAIN_VOLTS);
    m_lowFault = addShading(0, 0, m_nodes[0]->getX(), 100, QColor(255, 0, 0, 70), QStringLiteral("Fault"),
                            -DOMAIN_VOLTS / 6.0, 0);
    m_throttleActive = addShading(m_nodes[1]->getX(), 0, m_nodes[5]->getX(), 100, QColor(0, 0, 255, 70),
                                  QStringLiteral("Throttle\nActive"), third, 2 * third);
    m_brakeActive = addShading(m_brakeNode1->getX(), 0, m_brakeNode2->getX(), 100, QColor(0, 0, 255, 70),
                               QStringLiteral("Brake\nActive"), 0, third);
    // The saturation band starts empty; updateBrakingShading gives it its extent.
    m_brakeSaturation = addShading(0, 0, 0, 100, QColor(0, 0, 255, 70), QString(), 0, 33);

    // Dragging the start or the maximum sets m_throttleHeld, so the nodes carried along cannot
    // write the deadband or the fault range. On release, nodes 2 and 3 are placed again.
    connect(m_nodes[1], &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingThrottleV);
    connect(m_nodes[1], &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingThrottleV);
    connect(m_nodes[4], &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingThrottleV);
    connect(m_nodes[4], &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingThrottleV);

    Parameter* startParam = parameter(THROTTLE_START);
    Parameter* maxParam = parameter(THROTTLE_MAX);
    Parameter* deadbandParam = parameter(THROTTLE_DEADBAND);
    Parameter* faultParam = parameter(THROTTLE_FAULT_RANGE);
    Parameter* brakeStartParam = parameter(BRAKE_START);
    Parameter* brakeMaxParam = parameter(BRAKE_MAX);

    // A change of the start reaches node 2 through node1ParamChanged, and a change of the maximum
    // reaches nodes 3 and 5 through node4ParamChanged. Neither has a direct link here.
    connect(startParam, &Parameter::valueChanged, this, &ThrottleGraph::node0ParamChanged);
    connect(faultParam, &Parameter::valueChanged, this, &ThrottleGraph::node0ParamChanged);
    connect(m_nodes[0], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node0Moved);
    connect(startParam, &Parameter::valueChanged, this, &ThrottleGraph::node1ParamChanged);
    connect(m_nodes[1], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node1Moved);
    connect(deadbandParam, &Parameter::valueChanged, this, &ThrottleGraph::node2ParamChanged);
    connect(m_nodes[2], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node2Moved);
    connect(deadbandParam, &Parameter::valueChanged, this, &ThrottleGraph::node3ParamChanged);
    connect(m_nodes[3], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node3Moved);
    connect(maxParam, &Parameter::valueChanged, this, &ThrottleGraph::node4ParamChanged);
    connect(m_nodes[4], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node4Moved);
    connect(faultParam, &Parameter::valueChanged, this, &ThrottleGraph::node5ParamChanged);
    connect(m_nodes[5], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node5Moved);

    // Each brake register both places its node and re-checks the gap between the brake nodes. The
    // gap links are cut while a brake node is dragged.
    connect(brakeStartParam, &Parameter::valueChanged, this, &ThrottleGraph::updateBrakingNode1Value);
    connect(brakeStartParam, &Parameter::valueChanged, this, &ThrottleGraph::sanitizeBrakingValues);
    connect(m_brakeNode1, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingNode1Param);
    connect(m_brakeNode1, &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingBrakeV);
    connect(m_brakeNode1, &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingBrakeV);
    connect(brakeMaxParam, &Parameter::valueChanged, this, &ThrottleGraph::updateBrakingNode2Value);
    connect(brakeMaxParam, &Parameter::valueChanged, this, &ThrottleGraph::sanitizeBrakingValues);
    connect(m_brakeNode2, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingNode2Param);
    connect(m_brakeNode2, &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingBrakeV);
    connect(m_brakeNode2, &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingBrakeV);

    connect(m_nodes[5], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateFaultShading);
    connect(m_nodes[0], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateFaultShading);
    // The features register decides whether the low fault node and its band are shown.
    connect(parameter(FEATURES_3_ADDR), &Parameter::valueChanged, this, &ThrottleGraph::updateFaultShading);
    connect(m_nodes[1], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateActiveShading);
    connect(m_nodes[5], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateActiveShading);
    connect(m_brakeNode1, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingShading);
    connect(m_brakeNode2, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingShading);

    // The bands and the low fault zone as the nodes and register 1919 stand now.
    updateFaultShading();
    updateActiveShading();
    updateBrakingShading();
}

// The bounds come from the registers, not from the nodes: a node stands up
// to a pixel away from its register where a whole-pixel bound cuts it, and
// such a node must not narrow the others. Nodes a new bound moves are only
// placed; no register is written for them.
void ThrottleGraph::setThrottleNodeBounds()
{
    if (!m_nodes[0])
        return;
    // The flag is saved and restored rather than cleared, so a call inside another placement
    // leaves it set. A new bound can move a node, and the flag keeps that move from being written.
    const bool placing = m_placing;
    m_placing = true;
    const double start = registerValue(THROTTLE_START);
    // The maximum is taken as shown, at most 5 V, so a register above the plot does not widen the
    // bounds past the edge.
    const double max = shownMax();
    const double gap = throttleGap();
    // If start is 1.0, maximum 4.0 and the gap 0.4, node 1 may rise to 3.6 and node 4 fall to 1.4.
    // Node 2 then stays within 1.0 to 2.5 and node 3 within 2.5 to 4.0.
    m_nodes[1]->setXMax(max - gap);
    m_nodes[4]->setXMin(start + gap);
    const double middle = (start + max) / 2;
    m_nodes[2]->setXMin(start);
    m_nodes[2]->setXMax(middle);
    m_nodes[3]->setXMin(middle);
    m_nodes[3]->setXMax(max);
    m_nodes[5]->setXMin(max);
    m_nodes[0]->setXMax(start);
    m_placing = placing;
}

// The gap must hold twice the deadband, because nodes 2 and 3 sit one deadband inside start and
// maximum. A deadband of 0.3 gives 0.6 unless the minimum gap is larger.
double ThrottleGraph::throttleGap() const
{
    return std::max(m_throttleMinimumGap, 2 * registerValue(THROTTLE_DEADBAND));
}

double ThrottleGraph::shownMax() const
{
    return std::min(registerValue(THROTTLE_MAX), DOMAIN_VOLTS);
}

// Moves a node with m_placing set, so its Moved slot returns without writing. The earlier flag is
// restored, so nested placements keep it set.
void ThrottleGraph::placeNode(DraggableGraphNode* node, double x)
{
    const bool placing = m_placing;
    m_placing = true;
    node->setXPosition(x);
    m_placing = placing;
}

// Writes the limit rounded to the register's display decimals: downward for an upper limit, upward
// for a lower one, so the stored value still meets the limit once shown. With 2 decimals, an upper
// limit of 3.456 gives 3.45 and a lower limit of 3.451 gives 3.46. LIMIT_SLACK keeps a limit
// computed as 3.449999999 at 3.45. Returns false for an unknown register, otherwise
// writeRegister's result.
bool ThrottleGraph::holdRegister(int address, double limit, bool upper)
{
    Parameter* param = parameter(address);
    if (!param)
        return false;
    // The register's display step on the allowed side of the limit (the
    // limits compare display values, which are rounded to that step).
    const double factor = std::pow(10.0, param->numDecimals());
    const double held = upper ? std::floor(limit * factor + LIMIT_SLACK) / factor
                              : std::ceil(limit * factor - LIMIT_SLACK) / factor;
    return writeRegister(param, held);
}

// Nodes 2 and 0 follow the start voltage (node 1): placed from 214 + 151 and
// 214 - 152 within the bounds node 1 now gives them, without writing 151 or
// 152.
void ThrottleGraph::placeStartDependants()
{
    // Bounds come first, so nodes 2 and 0 are checked against the new start, not clamped to the
    // old one.
    setThrottleNodeBounds();
    const double start = registerValue(THROTTLE_START);
    placeNode(m_nodes[2], start + registerValue(THROTTLE_DEADBAND));
    placeNode(m_nodes[0], start - registerValue(THROTTLE_FAULT_RANGE));
}

// Nodes 3 and 5 follow the maximum voltage without writing 151 or 152.
void ThrottleGraph::placeDependantNodes3And5()
{
    // Bounds come first, so nodes 3 and 5 are checked against the new maximum.
    setThrottleNodeBounds();
    const double max = registerValue(THROTTLE_MAX);
    placeNode(m_nodes[3], max - registerValue(THROTTLE_DEADBAND));
    placeNode(m_nodes[5], max + registerValue(THROTTLE_FAULT_RANGE));
}

void ThrottleGraph::node0ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_nodes[0])
        return;
    // Node 0 sits one fault range below the start: start 1.0 and fault range 0.5 put it at 0.5 V.
    const double implied = registerValue(THROTTLE_START) - registerValue(THROTTLE_FAULT_RANGE);
    if (sameValue(implied, m_nodes[0]->getX()))
        return;
    // Only placed: its bound (node 1) may not have followed a new start
    // voltage yet, and a node held at a stale bound must not rewrite 152.
    placeNode(m_nodes[0], implied);
}

// Writes the fault range as node 0's distance below the start. Node 5 shares that register, so
// node5ParamChanged then moves it by the same range above the maximum.
void ThrottleGraph::node0Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    const double start = registerValue(THROTTLE_START);
    if (m_placing || sameValue(start - registerValue(THROTTLE_FAULT_RANGE), m_nodes[0]->getX()) || m_throttleHeld)
        return;
    writeRegister(parameter(THROTTLE_FAULT_RANGE), start - m_nodes[0]->getX());
}

// The registers are corrected only where their own limits, computed from
// the registers, truly force them; a node cut by a whole-pixel bound is only
// placed, so the register keeps its word.
void ThrottleGraph::node1ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_nodes[1])
        return;
    // The start stays at least the gap below the maximum.
    const double limit = shownMax() - throttleGap();
    if (registerValue(THROTTLE_START) > limit + LIMIT_SLACK)
        holdRegister(THROTTLE_START, limit, true);
    // After any hold, node 1 and the nodes that follow it are placed from the register. With
    // maximum 4.0 and gap 0.4, the start is capped at 3.6, so a start of 3.8 is written as 3.6.
    if (sameValue(m_nodes[1]->getX(), registerValue(THROTTLE_START)))
        return;
    placeNode(m_nodes[1], registerValue(THROTTLE_START));
    placeStartDependants();
}

// Writes a dragged start and carries nodes 2 and 0 along by placement, leaving the deadband and
// the fault range unchanged.
void ThrottleGraph::node1Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    if (m_placing || sameValue(m_nodes[1]->getX(), registerValue(THROTTLE_START)))
        return;
    writeRegister(parameter(THROTTLE_START), m_nodes[1]->getX());
    placeStartDependants();
}

// The deadband stays within half the span between start and maximum (so
// twice the deadband fits between them).
void ThrottleGraph::holdDeadband()
{
    // With start 1.0 and maximum 4.0, a deadband above 1.5 is written as 1.5, rounded down to its
    // step.
    const double limit = (shownMax() - registerValue(THROTTLE_START)) / 2;
    if (registerValue(THROTTLE_DEADBAND) > limit + LIMIT_SLACK)
        holdRegister(THROTTLE_DEADBAND, limit, true);
}

// Holds the deadband before placing. The bounds are then rebuilt, because a new deadband changes
// the gap that nodes 1 and 4 must keep.
void ThrottleGraph::node2ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_nodes[2])
        return;
    holdDeadband();
    const double implied = registerValue(THROTTLE_START) + registerValue(THROTTLE_DEADBAND);
    if (sameValue(implied, m_nodes[2]->getX()))
        return;
    setThrottleNodeBounds();
    placeNode(m_nodes[2], implied);
}

// Writes the deadband as node 2's distance above the start. Node 3 depends on the same register,
// so node3ParamChanged then moves it to match.
void ThrottleGraph::node2Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    const double start = registerValue(THROTTLE_START);
    if (m_placing || sameValue(start + registerValue(THROTTLE_DEADBAND), m_nodes[2]->getX()) || m_throttleHeld)
        return;
    writeRegister(parameter(THROTTLE_DEADBAND), m_nodes[2]->getX() - start);
}

// Mirrors node2ParamChanged, one deadband below the maximum.
void ThrottleGraph::node3ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_nodes[3])
        return;
    holdDeadband();
    const double implied = registerValue(THROTTLE_MAX) - registerValue(THROTTLE_DEADBAND);
    if (sameValue(implied, m_nodes[3]->getX()))
        return;
    setThrottleNodeBounds();
    placeNode(m_nodes[3], implied);
}

// Writes the deadband as node 3's distance below the maximum; node 2 follows through
// node2ParamChanged.
void ThrottleGraph::node3Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    const double max = registerValue(THROTTLE_MAX);
    if (m_placing || sameValue(max - registerValue(THROTTLE_DEADBAND), m_nodes[3]->getX()) || m_throttleHeld)
        return;
    writeRegister(parameter(THROTTLE_DEADBAND), max - m_nodes[3]->getX());
}

void ThrottleGraph::node4ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_nodes[4])
        return;
    // The maximum stays on the plot and at least the gap above the start.
    const double lower = std::min(registerValue(THROTTLE_START) + throttleGap(), DOMAIN_VOLTS);
    const double max = registerValue(THROTTLE_MAX);
    // Above the plot the maximum is held to 5 V, rounded down. Below start plus gap it is raised,
    // rounded up: start 1.0 and gap 0.4 lift a maximum of 1.2 to 1.4. The lower limit is itself
    // capped at 5 V, so the maximum is never raised past the plot.
    if (max > DOMAIN_VOLTS + LIMIT_SLACK)
        holdRegister(THROTTLE_MAX, DOMAIN_VOLTS, true);
    else if (max < lower - LIMIT_SLACK)
        holdRegister(THROTTLE_MAX, lower, false);
    if (sameValue(m_nodes[4]->getX(), registerValue(THROTTLE_MAX)))
        return;
    placeNode(m_nodes[4], registerValue(THROTTLE_MAX));
    placeDependantNodes3And5();
}

// Writes a dragged maximum and carries nodes 3 and 5 along without changing the deadband or the
// fault range.
void ThrottleGraph::node4Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    if (m_placing || sameValue(m_nodes[4]->getX(), registerValue(THROTTLE_MAX)))
        return;
    writeRegister(parameter(THROTTLE_MAX), m_nodes[4]->getX());
    placeDependantNodes3And5();
}

void ThrottleGraph::node5ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_nodes[5])
        return;
    // A maximum of 4.0 and a fault range of 0.5 put node 5 at 4.5 V.
    const double implied = registerValue(THROTTLE_MAX) + registerValue(THROTTLE_FAULT_RANGE);
    if (sameValue(implied, m_nodes[5]->getX()))
        return;
    // Its bounds (the maximum, 10000 V) leave every fault range its place.
    placeNode(m_nodes[5], implied);
}

// Writes the fault range as node 5's distance above the maximum; node 0 follows through
// node0ParamChanged.
void ThrottleGraph::node5Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    const double max = registerValue(THROTTLE_MAX);
    if (m_placing || sameValue(max + registerValue(THROTTLE_FAULT_RANGE), m_nodes[5]->getX()) || m_throttleHeld)
        return;
    writeRegister(parameter(THROTTLE_FAULT_RANGE), m_nodes[5]->getX() - max);
}

// Register-to-node for the brake start; a value the node cannot take is written back as where it
// landed. The gap to the other brake node is kept by sanitizeBrakingValues, a separate slot on the
// same signal.
void ThrottleGraph::updateBrakingNode1Value()
{
    SlotNesting nesting(this);
    if (!nesting || !m_brakeNode1)
        return;
    if (sameValue(m_brakeNode1->getX(), registerValue(BRAKE_START)))
        return;
    m_brakeNode1->setXPosition(registerValue(BRAKE_START));
    writeBack(parameter(BRAKE_START), m_brakeNode1->getX(), &Parameter::valueChanged, this,
              &ThrottleGraph::updateBrakingNode1Value);
}

// Writes a dragged brake start; unlike the throttle nodes, it checks no placing or drag flag.
void ThrottleGraph::updateBrakingNode1Param()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    if (sameValue(m_brakeNode1->getX(), registerValue(BRAKE_START)))
        return;
    writeRegister(parameter(BRAKE_START), m_brakeNode1->getX());
}

// The same as the brake start, for the brake maximum.
void ThrottleGraph::updateBrakingNode2Value()
{
    SlotNesting nesting(this);
    if (!nesting || !m_brakeNode2)
        return;
    if (sameValue(m_brakeNode2->getX(), registerValue(BRAKE_MAX)))
        return;
    m_brakeNode2->setXPosition(registerValue(BRAKE_MAX));
    writeBack(parameter(BRAKE_MAX), m_brakeNode2->getX(), &Parameter::valueChanged, this,
              &ThrottleGraph::updateBrakingNode2Value);
}

void ThrottleGraph::updateBrakingNode2Param()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    if (sameValue(registerValue(BRAKE_MAX), m_brakeNode2->getX()))
        return;
    writeRegister(parameter(BRAKE_MAX), m_brakeNode2->getX());
}

// The brake line may run either way. When node 2 is at or right of node 1, node 2 is pushed up
// from node 1; otherwise node 1 is pushed up from node 2. So the order of the two brake values is
// kept, and only their distance grows to m_brakeMinimumGap.
void ThrottleGraph::sanitizeBrakingValues()
{
    // Keeping the gap is a correction: never made while a reply is stored.
    SlotNesting nesting(this);
    if (!nesting || !m_brakeNode1 || isStoringReply())
        return;
    if (m_brakeNode2->getX() >= m_brakeNode1->getX())
        sanitizeNodePair(m_brakeNode1, m_brakeNode2, m_brakeMinimumGap);
    else
        sanitizeNodePair(m_brakeNode2, m_brakeNode1, m_brakeMinimumGap);
}

void ThrottleGraph::startDraggingThrottleV()
{
    m_throttleHeld = true;
}

void ThrottleGraph::stopDraggingThrottleV()
{
    // After a drag of node 1 or 4, nodes 2 and 3 are placed again from the registers, without
    // writing, in case bounds shifted them during the drag.
    placeNode(m_nodes[2], registerValue(THROTTLE_START) + registerValue(THROTTLE_DEADBAND));
    placeNode(m_nodes[3], registerValue(THROTTLE_MAX) - registerValue(THROTTLE_DEADBAND));
    m_throttleHeld = false;
}

void ThrottleGraph::startDraggingBrakeV()
{
    m_brakeHeld = true;
    // The gap links are cut for the drag, so the other brake node is not pushed with every step.
    disconnect(parameter(BRAKE_MAX), &Parameter::valueChanged, this, &ThrottleGraph::sanitizeBrakingValues);
    disconnect(parameter(BRAKE_START), &Parameter::valueChanged, this, &ThrottleGraph::sanitizeBrakingValues);
}

void ThrottleGraph::connectBrakeSanitizing()
{
    // UniqueConnection keeps a release without a matching click from adding a second link.
    connect(parameter(BRAKE_MAX), &Parameter::valueChanged, this, &ThrottleGraph::sanitizeBrakingValues,
            Qt::UniqueConnection);
    connect(parameter(BRAKE_START), &Parameter::valueChanged, this, &ThrottleGraph::sanitizeBrakingValues,
            Qt::UniqueConnection);
}

void ThrottleGraph::stopDraggingBrakeV()
{
    m_brakeHeld = false;
    // The gap is enforced once for the final positions, then the per-change links come back.
    sanitizeBrakingValues();
    connectBrakeSanitizing();
}

void ThrottleGraph::updateFaultShading()
{
    if (!m_highFault)
        return;
    const double node5 = m_nodes[5]->getX();
    // The high band starts at node 5, clipped to the plot; node 5 at 5.6 V leaves the band empty.
    m_highFault->setXStart(node5 < DOMAIN_VOLTS ? node5 : DOMAIN_VOLTS);

    Parameter* features = parameter(FEATURES_3_ADDR);
    const auto* bits = dynamic_cast<BitVector*>(features);
    // The bit is read through BitVector when the register is one, otherwise from the raw register
    // word. A missing register counts as 0, so node 0 stays visible.
    const int bit = bits ? bits->getBit(IGNORE_LOW_THROTTLE_BIT)
                         : (features ? (features->getRegisterValue() >> IGNORE_LOW_THROTTLE_BIT) & 1 : 0);
    const bool show = bit == 0;
    // Hiding node 0 also hides its edges and empties the low fault band.
    m_nodes[0]->setVisible(show);
    for (DraggableGraphEdge* edge : m_nodes[0]->edges())
        edge->setEdgeVisible(show);
    const double node0 = m_nodes[0]->getX();
    // A node 0 at or below 0 V gives no low band, since the plot starts at 0.
    m_lowFault->setXEnd((node0 > 0 && show) ? node0 : 0);
    update();
}

void ThrottleGraph::updateActiveShading()
{
    if (!m_throttleActive)
        return;
    const double node5 = m_nodes[5]->getX();
    // The active band runs from the start node to node 5, clipped to the plot.
    m_throttleActive->setXEnd(node5 < DOMAIN_VOLTS ? node5 : DOMAIN_VOLTS);
    m_throttleActive->setXStart(m_nodes[1]->getX());
}

void ThrottleGraph::updateBrakingShading()
{
    if (!m_brakeActive)
        return;
    const double brake1 = m_brakeNode1->getX();
    const double brake2 = m_brakeNode2->getX();
    m_brakeActive->setXEnd(brake2);
    m_brakeActive->setXStart(brake1);
    // Saturation lies past the brake maximum: rightward to 5 V when the line rises, leftward to 0
    // V when it falls. Brake nodes at 1.0 and 3.0 shade 3.0 to 5.0.
    if (brake2 > brake1) {
        m_brakeSaturation->setXStart(brake2);
        m_brakeSaturation->setXEnd(DOMAIN_VOLTS);
    } else {
        m_brakeSaturation->setXStart(0);
        m_brakeSaturation->setXEnd(brake2);
    }
}

void ThrottleGraph::applyReadCorrections()
{
    // Does nothing before initialize, or while a throttle or brake node is being dragged.
    if (!m_nodes[0] || m_throttleHeld || m_brakeHeld)
        return;
    // The start and maximum first (the other nodes' bounds come from them),
    // then the nodes that follow them, then the brake line and its gap.
    node1ParamChanged();
    node4ParamChanged();
    node0ParamChanged();
    node2ParamChanged();
    node3ParamChanged();
    node5ParamChanged();
    updateBrakingNode1Value();
    updateBrakingNode2Value();
    sanitizeBrakingValues();
    updateFaultShading();
}
