/*
 * Ties two registers, brake start (216) and brake maximum (215), to the X positions of two
 * draggable nodes joined by one edge: node 1 sits at 0 % and node 2 at 100 %. A register change
 * moves its node through an update*Value slot, and a drag goes back through an update*Param slot.
 * Each slot returns early when sameValue finds node and register already agreeing. So a node moved
 * to its register's value writes nothing back. initialize must run once with a device before any
 * slot can fire.
 */
#include "brakinggraph.h"

#include "draggablegraphnode.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

constexpr int BRAKE_MAX = 215;
constexpr int BRAKE_START = 216;

} // namespace

BrakingGraph::BrakingGraph(QWidget* parent)
    : DraggableGraph(parent, 400, 250, 40, 0)
{
    setWindowTitle(tr("Analog Brake Map"));
}

void BrakingGraph::initialize(Kestrovaine* device)
{
    // m_node1 is set only below, so a second call returns here, as does a null device.
    if (!device || m_node1)
        return;
    bindDevice(device);
    setTitle(QStringLiteral("Analog Brake Map"));
    setScale(5, 100, QString(), 0, QString(), 0, 10, 10);
    // Both nodes start at X 0; the two update calls just after move them to the register values.
    m_node1 = addNode(0, 0, Qt::red, Qt::darkRed, false, true, true, false);
    m_node2 = addNode(0, 100, Qt::red, Qt::darkRed, false, true, true, false);
    // The nodes are placed before any connection exists, so this first placement cannot reach
    // updateNode1Param or updateNode2Param.
    updateNode1Value();
    updateNode2Value();
    addEdge(m_node1, m_node2, Qt::darkRed, 3);
    connect(parameter(BRAKE_START), &Parameter::valueChanged, this, &BrakingGraph::updateNode1Value);
    connect(m_node1, &DraggableGraphNode::xChanged, this, &BrakingGraph::updateNode1Param);
    connect(parameter(BRAKE_MAX), &Parameter::valueChanged, this, &BrakingGraph::updateNode2Value);
    connect(m_node2, &DraggableGraphNode::xChanged, this, &BrakingGraph::updateNode2Param);
}

void BrakingGraph::updateNode1Value()
{
    if (!m_node1 || sameValue(m_node1->getX(), registerValue(BRAKE_START)))
        return;
    m_node1->setPosition(registerValue(BRAKE_START), 0);
    writeBack(parameter(BRAKE_START), m_node1->getX(), &Parameter::valueChanged, this,
              &BrakingGraph::updateNode1Value);
}

void BrakingGraph::updateNode1Param()
{
    // No null check here: this slot is connected only after m_node1 exists.
    if (!sameValue(m_node1->getX(), registerValue(BRAKE_START)))
        writeRegister(parameter(BRAKE_START), m_node1->getX());
}

void BrakingGraph::updateNode2Value()
{
    if (!m_node2 || sameValue(m_node2->getX(), registerValue(BRAKE_MAX)))
        return;
    m_node2->setPosition(registerValue(BRAKE_MAX), 100);
    writeBack(parameter(BRAKE_MAX), m_node2->getX(), &Parameter::valueChanged, this,
              &BrakingGraph::updateNode2Value);
}

void BrakingGraph::updateNode2Param()
{
    if (!sameValue(m_node2->getX(), registerValue(BRAKE_MAX)))
        writeRegister(parameter(BRAKE_MAX), m_node2->getX());
}

// Places both nodes from the registers again; a node already at its register's value is left
// alone.
void BrakingGraph::applyReadCorrections()
{
    updateNode1Value();
    updateNode2Value();
}
