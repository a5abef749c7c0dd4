#ifndef ASSISTLEVELGRAPH_H
#define ASSISTLEVELGRAPH_H

#include <QMetaObject>
#include <QList>

#include "draggablegraph.h"

class DraggableGraphAxes;
class DraggableGraphEdge;
class DraggableGraphNode;
class Kestrovaine;

// The assist power of the nine assist levels as broken lines: from the start
// of pedalling to a knee point, then flat to the end of the axis; against
// pedal cadence (cadence layout) or against the torque-sensor input (torque
// layout). The program places the view but never initialises it, so it stays
// an empty view; once initialised it follows registers 122, 219, 245, 250,
// 175, 176 (cadence) or 214, 213, 73, 71, 72, 75, 179 (torque), and in the
// cadence layout knee nodes 1, 5, 9 and start node 27 can be dragged.
//
// Node 0: common start of the torque layout; nodes 1-9: knee points of levels
// 1-9; nodes 10-18: their end points; nodes 19-27: their start points in the
// cadence layout.
class AssistLevelGraph : public DraggableGraph
{
    Q_OBJECT

public:
    explicit AssistLevelGraph(QWidget* parent = nullptr);

    void initialize(Kestrovaine* device);
    void changePedalAssistType(bool cadence);
    void refreshNodes(bool cadence);
    void createNodes(bool cadence);
    // Torque layout: the throttle position at which the motor reaches the
    // power limit at the knee cadence. Always a finite number.
    double getKneePointThrottle() const;

    DraggableGraphNode* node(int index) const;
    DraggableGraphEdge* startEdge(int level) const;
    DraggableGraphEdge* endEdge(int level) const;
    bool isCadenceLayout() const { return m_cadence; }
    int numLevels() const { return m_levels; }
    int kneeCadence() const { return m_kneeCadence; }

    // Power of level 1 to 9 between the low, mid and high powers.
    static double levelValue(int level, double low, double mid, double high);

public slots:
    void recalculateRPM(int rpm);
    void changeNumAssistLevels(QString levels);
    void updateNodesX();
    void updateNodesY();
    void node0XChanged();
    void node1XChanged();
    void node1YChanged();
    void node5XChanged();
    void node5YChanged();
    void node9XChanged();
    void node9YChanged();
    void node10XChanged();
    void node10YChanged();
    void node14XChanged();
    void node14YChanged();
    void node18XChanged();
    void node18YChanged();
    void node27YChanged();

private:
    void setAxes();
    void cutLinks();
    void linkRegister(int address, void (AssistLevelGraph::*slot)());
    void linkNode(DraggableGraphNode* node, void (DraggableGraphNode::*signal)(), void (AssistLevelGraph::*slot)());
    void setEdgeColor(int level, QColor color);
    // Writes a node's value into a register when it differs from the
    // register's display value; nothing while nodes are placed from the
    // registers or a reply is stored, nor for a value that is not finite.
    void writeFromNode(int address, double value);
    double powerOf(int address) const;
    bool validDivisor(double value) const;

    int m_kneeCadence = 0;
    DraggableGraphAxes* m_axes = nullptr;
    DraggableGraphNode* m_nodes[28] = {};
    DraggableGraphEdge* m_startEdges[9] = {};
    DraggableGraphEdge* m_endEdges[9] = {};
    bool m_cadence = true;
    int m_levels = 5;
    bool m_placing = false;
    QList<QMetaObject::Connection> m_links;
};

#endif // ASSISTLEVELGRAPH_H
