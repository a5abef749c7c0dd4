/*
 * Draws the open-loop start of a sensorless motor as two movable nodes and three shaded bands, and
 * keeps them in step with the alignment hold time, spin-up time and autostart speed registers.
 * Each register has a ParamChanged slot that places its node from the register and hands back,
 * through writeBack, the value the node actually reached. Each node has a Moved slot that writes
 * its register after a drag. Both sides compare with sameValue first, so an unchanged value ends
 * the exchange. Times are stored in milliseconds and plotted in seconds, and node 2's time is node
 * 1's time plus the spin-up time.
 */
#include "sensorlessstartinggraph.h"

#include "constants.h"
#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Register addresses of the autostart speed in RPM and the alignment hold time in ms; the spin-up
// time's address comes from the included constants.
constexpr int AUTOSTART_MAX_RPM = 108;
constexpr int ALIGNMENT_HOLD_TIME = 110;
// Right end of the time axis in seconds; no band is drawn past it.
constexpr double DOMAIN_SECONDS = 2.0;
// Bounds far beyond the visible plot: long times and high speeds stand
// outside it rather than being cut to its edge.
constexpr double FAR_BOUND = 1000000.0;

// Clamps a time to the right edge of the plot: 3.5 s gives 2 s, and 0.8 s stays 0.8 s. Times below
// zero pass through unchanged.
double withinPlot(double seconds)
{
    return seconds < DOMAIN_SECONDS ? seconds : DOMAIN_SECONDS;
}

} // namespace

SensorlessStartingGraph::SensorlessStartingGraph(QWidget* parent)
    : DraggableGraph(parent, 460, 250, 40, 20)
{
    setWindowTitle(tr("Sensorless Starting Map"));
    m_holdTimeHeld = false;
}

// Returns for a null device, or when the origin node already exists, so a second call neither
// rebinds nor builds a second set of nodes.
void SensorlessStartingGraph::initialize(Kestrovaine* device)
{
    if (!device || m_origin)
        return;
    bindDevice(device);
    setTitle(QStringLiteral("Sensorless Starting Map"));
    setScale(2, 50, QStringLiteral("Seconds"), 0, QStringLiteral("RPM"), 0, 10, 10);

    // All three nodes are created at the origin; node 1 and node 2 reach their register values
    // through the three slot calls below.
    m_origin = addNode(0, 0, Qt::red, Qt::darkRed, true, true, false, false);
    m_node1 = addNode(0, 0, Qt::red, Qt::darkRed, false, true, true, false);
    m_node2 = addNode(0, 0, Qt::red, Qt::darkRed, false, false, true, false);
    addEdge(m_origin, m_node1, Qt::darkRed, 3);
    addEdge(m_node1, m_node2, Qt::darkRed, 3);

    // The far bounds go on before the nodes are placed, so that a time or
    // speed beyond the plot is shown where it is and not cut to the plot
    // edge and written back.
    m_node2->setYMax(FAR_BOUND);
    m_node2->setXMax(FAR_BOUND);
    m_node1->setXMax(FAR_BOUND);

    // Places the nodes before the bands exist, so each band starts at a node's real time. Node 1
    // goes first because node 2's time is measured from it.
    node1ParamChanged();
    node2XParamChanged();
    node2YParamChanged();

    // The last two arguments of each band are fixed thirds of the axis (0, 0.67, 1.33 and 2 s),
    // not the node times.
    const double third = DOMAIN_SECONDS / 3.0;
    m_alignment = addShading(0, 0, withinPlot(m_node1->getX()), 50, QColor(255, 0, 0, 70),
                             QStringLiteral("Alignment"), 0, third);
    m_ramp = addShading(withinPlot(m_node1->getX()), 0, withinPlot(m_node2->getX()), 50, QColor(0, 0, 255, 70),
                        QStringLiteral("Autostart Ramp"), third, 2 * third);
    // The closed-loop band has alpha 0, so it adds no tint.
    m_closedLoop = addShading(withinPlot(m_node2->getX()), 0, DOMAIN_SECONDS, 50, QColor(0, 0, 0, 0),
                              QStringLiteral("Closed Loop"), 2 * third, DOMAIN_SECONDS);

    // Register-to-node and node-to-register links for the three registers. Node 1's clicked and
    // released signals mark a hold-time drag; while it lasts, node 2's moves write nothing.
    Parameter* holdTime = parameter(ALIGNMENT_HOLD_TIME);
    connect(holdTime, &Parameter::valueChanged, this, &SensorlessStartingGraph::node1ParamChanged);
    connect(m_node1, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::node1Moved);
    connect(m_node1, &DraggableGraphNode::clicked, this, &SensorlessStartingGraph::startDraggingHoldTime);
    connect(m_node1, &DraggableGraphNode::released, this, &SensorlessStartingGraph::stopDraggingHoldTime);
    connect(parameter(AUTOSTART_SPINUP_TIME_ADDR), &Parameter::valueChanged, this,
            &SensorlessStartingGraph::node2XParamChanged);
    connect(m_node2, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::node2XMoved);
    connect(parameter(AUTOSTART_MAX_RPM), &Parameter::valueChanged, this,
            &SensorlessStartingGraph::node2YParamChanged);
    connect(m_node2, &DraggableGraphNode::yChanged, this, &SensorlessStartingGraph::node2YMoved);
    // Band edges follow the nodes: node 1 moves both the end of the alignment band and the start
    // of the ramp band.
    connect(m_node1, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::updateLeftRedShading);
    connect(m_node1, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::updateAutostartRegenShading);
    connect(m_node2, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::updateAutostartRegenShading);
    connect(m_node2, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::updateClosedLoopShading);
}

// Keeps node 2 from being placed earlier in time than node 1, so the spin-up it implies is never
// negative.
void SensorlessStartingGraph::updateNode2MinX()
{
    if (m_node2)
        m_node2->setXMin(m_node1->getX());
}

// Node 2 follows node 1 with the spin-up time unchanged (109 is not written).
void SensorlessStartingGraph::placeNode2FromRegisters()
{
    // The minimum is set before the move, so the new place is checked against node 1's current
    // time. For example, a 500 ms hold and a 1500 ms spin-up put node 2 at 2.0 s.
    withLinkCut(m_node2, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::node2XMoved, [this] {
        updateNode2MinX();
        m_node2->setXPosition(
            (registerValue(ALIGNMENT_HOLD_TIME) + registerValue(AUTOSTART_SPINUP_TIME_ADDR)) / 1000);
    });
}

// Register-to-node for the hold time: the register is in ms and the node in s, so the node's x is
// compared times 1000. The value written back is where node 1 actually landed. Node 2 is then
// moved, because its time is measured from node 1.
void SensorlessStartingGraph::node1ParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_node1)
        return;
    const double holdTime = registerValue(ALIGNMENT_HOLD_TIME);
    if (sameValue(1000 * m_node1->getX(), holdTime))
        return;
    m_node1->setPosition(holdTime / 1000, 0);
    writeBack(parameter(ALIGNMENT_HOLD_TIME), 1000 * m_node1->getX(), &Parameter::valueChanged, this,
              &SensorlessStartingGraph::node1ParamChanged);
    placeNode2FromRegisters();
}

// Writes a dragged hold time in ms, then moves node 2 by the same amount so the spin-up register
// keeps its value. This slot still writes while the hold time is held, since that drag is the one
// under way.
void SensorlessStartingGraph::node1Moved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    if (sameValue(1000 * m_node1->getX(), registerValue(ALIGNMENT_HOLD_TIME)))
        return;
    writeRegister(parameter(ALIGNMENT_HOLD_TIME), 1000 * m_node1->getX());
    placeNode2FromRegisters();
}

// Expects node 2 at node 1's time plus the spin-up, compared in ms: node 1 at 0.5 s and a 1500 ms
// spin-up expect 2000 ms. The value written back is the gap node 2 actually reached. So a spin-up
// that would put node 2 before node 1, or past its far bound, is corrected to what is shown.
void SensorlessStartingGraph::node2XParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_node2)
        return;
    const double spinup = registerValue(AUTOSTART_SPINUP_TIME_ADDR);
    if (sameValue(1000 * m_node2->getX(), 1000 * m_node1->getX() + spinup))
        return;
    updateNode2MinX();
    m_node2->setXPosition(m_node1->getX() + spinup / 1000);
    writeBack(parameter(AUTOSTART_SPINUP_TIME_ADDR), 1000 * (m_node2->getX() - m_node1->getX()),
              &Parameter::valueChanged, this, &SensorlessStartingGraph::node2XParamChanged);
}

// Writes node 2's distance from node 1 as the spin-up in ms. During a hold-time drag, node 2 only
// moves to follow node 1, so nothing is written then.
void SensorlessStartingGraph::node2XMoved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    const double spinup = 1000 * (m_node2->getX() - m_node1->getX());
    if (sameValue(spinup, registerValue(AUTOSTART_SPINUP_TIME_ADDR)) || m_holdTimeHeld)
        return;
    writeRegister(parameter(AUTOSTART_SPINUP_TIME_ADDR), spinup);
}

// Register-to-node for the autostart speed, compared directly in RPM. A speed node 2 cannot take
// is written back as the speed it reached.
void SensorlessStartingGraph::node2YParamChanged()
{
    SlotNesting nesting(this);
    if (!nesting || !m_node2)
        return;
    if (sameValue(m_node2->getY(), registerValue(AUTOSTART_MAX_RPM)))
        return;
    m_node2->setYPosition(registerValue(AUTOSTART_MAX_RPM));
    writeBack(parameter(AUTOSTART_MAX_RPM), m_node2->getY(), &Parameter::valueChanged, this,
              &SensorlessStartingGraph::node2YParamChanged);
}

// Writes a dragged speed; like node2XMoved, it is skipped during a hold-time drag.
void SensorlessStartingGraph::node2YMoved()
{
    SlotNesting nesting(this);
    if (!nesting)
        return;
    if (sameValue(m_node2->getY(), registerValue(AUTOSTART_MAX_RPM)) || m_holdTimeHeld)
        return;
    writeRegister(parameter(AUTOSTART_MAX_RPM), m_node2->getY());
}

// Set by node 1's clicked signal and cleared by its released signal. While it is set, node 2's
// moves and the read corrections write nothing.
void SensorlessStartingGraph::startDraggingHoldTime()
{
    m_holdTimeHeld = true;
}

void SensorlessStartingGraph::stopDraggingHoldTime()
{
    m_holdTimeHeld = false;
}

void SensorlessStartingGraph::updateLeftRedShading()
{
    if (m_alignment)
        m_alignment->setXEnd(withinPlot(m_node1->getX()));
}

void SensorlessStartingGraph::updateAutostartRegenShading()
{
    if (!m_ramp)
        return;
    m_ramp->setXStart(withinPlot(m_node1->getX()));
    m_ramp->setXEnd(withinPlot(m_node2->getX()));
}

void SensorlessStartingGraph::updateClosedLoopShading()
{
    if (m_closedLoop)
        m_closedLoop->setXStart(withinPlot(m_node2->getX()));
}

// Reruns the three register slots in the same order as initialize, node 1 first. Does nothing
// before initialize, when node 1 is null, or during a hold-time drag.
void SensorlessStartingGraph::applyReadCorrections()
{
    if (!m_node1 || m_holdTimeHeld)
        return;
    node1ParamChanged();
    node2XParamChanged();
    node2YParamChanged();
}
