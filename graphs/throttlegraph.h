#ifndef THROTTLEGRAPH_H
#define THROTTLEGRAPH_H

#include "draggablegraph.h"

class DraggableGraphNode;
class DraggableGraphShading;
class Kestrovaine;

// The throttle and brake map: output percent against sensor voltage. The
// throttle curve (node 0 to node 5) shows the fault zone below the start
// voltage (register 214 minus the fault range 152), the start (214), the
// deadband (151) after the start and before the maximum (213), and the fault
// zone above the maximum (152); the brake line runs from the brake start
// voltage (216) at 0 % to the brake maximum voltage (215) at 100 %. Nodes move
// along the voltage axis only; bit 7 of register 1919 hides the low fault
// zone.
class ThrottleGraph : public DraggableGraph
{
    Q_OBJECT

public:
    explicit ThrottleGraph(QWidget* parent = nullptr);

    // Builds the nodes, edges and bands and binds them to registers 151, 152,
    // 213, 214, 215, 216 and 1919 of the device model. Called once.
    void initialize(Kestrovaine* device);

    // The throttle nodes 0 to 5 and the two brake nodes (null before
    // initialize).
    DraggableGraphNode* node(int index) const;
    DraggableGraphNode* brakeNode1() const { return m_brakeNode1; }
    DraggableGraphNode* brakeNode2() const { return m_brakeNode2; }
    DraggableGraphShading* highFaultShading() const { return m_highFault; }
    DraggableGraphShading* lowFaultShading() const { return m_lowFault; }
    DraggableGraphShading* throttleActiveShading() const { return m_throttleActive; }
    DraggableGraphShading* brakeActiveShading() const { return m_brakeActive; }
    DraggableGraphShading* brakeSaturationShading() const { return m_brakeSaturation; }
    bool isThrottleHeld() const { return m_throttleHeld; }

    // Minimum distance kept between start and maximum voltage, and between
    // the two brake voltages.
    static constexpr double ThrottleMinimumGap = 0.2;
    static constexpr double BrakeMinimumGap = 0.2;

public slots:
    void node0ParamChanged();
    void node0Moved();
    void node1ParamChanged();
    void node1Moved();
    void node2ParamChanged();
    void node2Moved();
    void node3ParamChanged();
    void node3Moved();
    void node4ParamChanged();
    void node4Moved();
    void node5ParamChanged();
    void node5Moved();
    void updateBrakingNode1Value();
    void updateBrakingNode1Param();
    void updateBrakingNode2Value();
    void updateBrakingNode2Param();
    void sanitizeBrakingValues();
    void startDraggingThrottleV();
    void stopDraggingThrottleV();
    void startDraggingBrakeV();
    void stopDraggingBrakeV();
    void updateFaultShading();
    void updateActiveShading();
    void updateBrakingShading();

public:
    void setThrottleNodeBounds();

protected:
    void applyReadCorrections() override;

private:
    void placeStartDependants();
    void placeDependantNodes3And5();
    void connectBrakeSanitizing();
    // Throttle limits from the registers: the smallest distance between start
    // and maximum (the larger of the minimum gap and twice the deadband), and
    // the maximum as far as the plot shows it.
    double throttleGap() const;
    double shownMax() const;
    // Places a node without writing its register (its move slot ignores it).
    void placeNode(DraggableGraphNode* node, double x);
    // Holds a register at a limit in volts that it passes: at the register's
    // display step next to the limit on its allowed side. True when it wrote.
    bool holdRegister(int address, double limit, bool upper);
    void holdDeadband();

    DraggableGraphNode* m_nodes[6] = {};
    DraggableGraphNode* m_brakeNode1 = nullptr;
    DraggableGraphNode* m_brakeNode2 = nullptr;
    DraggableGraphShading* m_highFault = nullptr;
    DraggableGraphShading* m_lowFault = nullptr;
    DraggableGraphShading* m_throttleActive = nullptr;
    DraggableGraphShading* m_brakeActive = nullptr;
    DraggableGraphShading* m_brakeSaturation = nullptr;
    double m_throttleMinimumGap = ThrottleMinimumGap;
    double m_brakeMinimumGap = BrakeMinimumGap;
    bool m_throttleHeld = false;
    bool m_brakeHeld = false;
    // True while the graph places nodes itself: their move slots write nothing.
    bool m_placing = false;
};

// Keeps two nodes at least gap apart along x by moving the upper one up, or,
// when its maximum does not allow that, both down from that maximum. A gap
// short of the minimum by less than a thousandth of a unit (the rounding of
// values such as 0.3 - 0.1) counts as kept.
void sanitizeNodePair(DraggableGraphNode* lower, DraggableGraphNode* upper, double gap);

#endif // THROTTLEGRAPH_H
