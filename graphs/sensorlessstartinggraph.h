#ifndef SENSORLESSSTARTINGGRAPH_H
#define SENSORLESSSTARTINGGRAPH_H

#include "draggablegraph.h"

class DraggableGraphNode;
class DraggableGraphShading;
class Kestrovaine;

// The open-loop start of a sensorless motor as speed over time: the rotor is
// held for the alignment time (register 110, ms) at zero speed, then ramped
// up over the spin-up time (109, ms) to the autostart speed (108, RPM).
// Node 1 (end of the alignment) moves along time; node 2 (end of the ramp)
// along time and speed.
class SensorlessStartingGraph : public DraggableGraph
{
    Q_OBJECT

public:
    explicit SensorlessStartingGraph(QWidget* parent = nullptr);

    // Builds the nodes, edges and bands and binds them to registers 108, 109
    // and 110 of the device model. Called once.
    void initialize(Kestrovaine* device);

    DraggableGraphNode* originNode() const { return m_origin; }
    DraggableGraphNode* node1() const { return m_node1; }
    DraggableGraphNode* node2() const { return m_node2; }
    DraggableGraphShading* alignmentShading() const { return m_alignment; }
    DraggableGraphShading* rampShading() const { return m_ramp; }
    DraggableGraphShading* closedLoopShading() const { return m_closedLoop; }
    bool isHoldTimeHeld() const { return m_holdTimeHeld; }

public slots:
    void node1ParamChanged();
    void node1Moved();
    void node2XParamChanged();
    void node2XMoved();
    void node2YParamChanged();
    void node2YMoved();
    void updateNode2MinX();
    void startDraggingHoldTime();
    void stopDraggingHoldTime();
    void updateLeftRedShading();
    void updateAutostartRegenShading();
    void updateClosedLoopShading();

protected:
    void applyReadCorrections() override;

private:
    void placeNode2FromRegisters();

    DraggableGraphNode* m_origin = nullptr;
    DraggableGraphNode* m_node1 = nullptr;
    DraggableGraphNode* m_node2 = nullptr;
    DraggableGraphShading* m_alignment = nullptr;
    DraggableGraphShading* m_ramp = nullptr;
    DraggableGraphShading* m_closedLoop = nullptr;
    bool m_holdTimeHeld = false;
};

#endif // SENSORLESSSTARTINGGRAPH_H
