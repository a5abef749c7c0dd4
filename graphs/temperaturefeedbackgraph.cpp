/*
 * Shows the six thermistor voltages as fixed points on a plot of 0 to 125 degrees against 0 to 5
 * V, and keeps each point in step with its register. The six per-point slots all call
 * nodeParamChanged with their index. NODE_SLOTS maps an index to its slot, so the connections, the
 * first placement and the read corrections can run in loops. Data moves only from register to
 * point; no node-to-register path exists. A voltage the point cannot reach goes back to its
 * register through writeBack.
 */
#include "temperaturefeedbackgraph.h"

#include "constants.h"
#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Spacing of the points on the temperature axis: point i sits at 25 * i degrees, so point 5 sits
// at 125.
constexpr int DEGREES_PER_POINT = 25;

using Slot = void (TemperatureFeedbackGraph::*)();
// Indexed by point. Entry i must match the i-th slot name and TEMPERATURE_VOLTAGE_ADDRS[i],
// because the loops link register i to point i through it.
constexpr Slot NODE_SLOTS[TemperatureFeedbackGraph::Points] = {
    &TemperatureFeedbackGraph::node0ParamChanged, &TemperatureFeedbackGraph::node1ParamChanged,
    &TemperatureFeedbackGraph::node2ParamChanged, &TemperatureFeedbackGraph::node3ParamChanged,
    &TemperatureFeedbackGraph::node4ParamChanged, &TemperatureFeedbackGraph::node5ParamChanged,
};

} // namespace

TemperatureFeedbackGraph::TemperatureFeedbackGraph(QWidget* parent)
    : DraggableGraph(parent, 460, 200, 40, 0)
{
    setWindowTitle(tr("Temperature Voltage Map"));
}

void TemperatureFeedbackGraph::initialize(Kestrovaine* device)
{
    // Returns for a null device, or when the points already exist after an earlier call.
    if (!device || m_nodes[0])
        return;
    bindDevice(device);
    setTitle(QStringLiteral("Temperature Voltage Map"));
    setScale(125, 5, QStringLiteral("Degrees Celsius"), 0, QStringLiteral("Volts"), 0, 5, 5);

    for (int i = 0; i < Points; ++i)
        m_nodes[i] = addNode(DEGREES_PER_POINT * i, 0, Qt::red, Qt::darkRed, true, true, true, false);
    for (int i = 0; i + 1 < Points; ++i)
        addEdge(m_nodes[i], m_nodes[i + 1], Qt::darkRed, 3);
    for (int i = 0; i < Points; ++i) {
        // The boxes stay hidden; they only hold the points' values.
        m_boxes[i] = addSpinbox(DEGREES_PER_POINT * i, 60, 25);
        if (m_boxes[i]) {
            // The suffix is a space followed by the register's unit text.
            m_boxes[i]->setSuffix(QStringLiteral(" ") + parameter(TEMPERATURE_VOLTAGE_ADDRS[i])->getUnits());
            m_boxes[i]->hide();
        }
    }

    for (int i = 0; i < Points; ++i)
        connect(parameter(TEMPERATURE_VOLTAGE_ADDRS[i]), &Parameter::valueSet, this, NODE_SLOTS[i]);
    // Places every point from its register once, right after it is built.
    for (int i = 0; i < Points; ++i)
        (this->*NODE_SLOTS[i])();
}

// An index outside 0 to 5 gives null instead of reading past the array.
DraggableGraphNode* TemperatureFeedbackGraph::node(int index) const
{
    return index >= 0 && index < Points ? m_nodes[index] : nullptr;
}

DraggableGraphSpinbox* TemperatureFeedbackGraph::valueBox(int index) const
{
    return index >= 0 && index < Points ? m_boxes[index] : nullptr;
}

void TemperatureFeedbackGraph::node0ParamChanged() { nodeParamChanged(0); }
void TemperatureFeedbackGraph::node1ParamChanged() { nodeParamChanged(1); }
void TemperatureFeedbackGraph::node2ParamChanged() { nodeParamChanged(2); }
void TemperatureFeedbackGraph::node3ParamChanged() { nodeParamChanged(3); }
void TemperatureFeedbackGraph::node4ParamChanged() { nodeParamChanged(4); }
void TemperatureFeedbackGraph::node5ParamChanged() { nodeParamChanged(5); }

// Register to point: the point takes the register's voltage within the
// plot's 0 to 5 V; a voltage the plot cannot show is written back as the
// edge value (never while a read reply is being stored, and only when it
// differs from what the register shows).
void TemperatureFeedbackGraph::nodeParamChanged(int index)
{
    SlotNesting nesting(this);
    DraggableGraphNode* node = m_nodes[index];
    if (!nesting || !node)
        return;
    Parameter* voltage = parameter(TEMPERATURE_VOLTAGE_ADDRS[index]);
    // Compared in volts against the point's height; the point's x never changes.
    const double shown = voltage->getValue();
    if (sameValue(shown, node->getY()))
        return;
    node->setYPosition(shown);
    // getY() is the height the point actually took; for example, a register reading 5.3 leaves the
    // point at the 5 V edge. That height is what writeBack may store, and the hidden box mirrors
    // it.
    writeBack(voltage, node->getY(), &Parameter::valueSet, this, NODE_SLOTS[index]);
    if (m_boxes[index])
        m_boxes[index]->setValue(node->getY());
}

// Reruns every point's slot after a read; before initialize it does nothing.
void TemperatureFeedbackGraph::applyReadCorrections()
{
    if (!m_nodes[0])
        return;
    for (int i = 0; i < Points; ++i)
        (this->*NODE_SLOTS[i])();
}
