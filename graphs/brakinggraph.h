#ifndef BRAKINGGRAPH_H
#define BRAKINGGRAPH_H

#include "draggablegraph.h"

class DraggableGraphNode;
class Kestrovaine;

// The analog brake sensor map alone: a line from the brake start voltage
// (register 216) at 0 % to the brake maximum voltage (215) at 100 %, each end
// draggable along the voltage axis. No form places it; the brake line is
// edited on the throttle and brake map.
class BrakingGraph : public DraggableGraph
{
    Q_OBJECT

public:
    explicit BrakingGraph(QWidget* parent = nullptr);

    void initialize(Kestrovaine* device);

    DraggableGraphNode* node1() const { return m_node1; }
    DraggableGraphNode* node2() const { return m_node2; }

public slots:
    void updateNode1Value();
    void updateNode1Param();
    void updateNode2Value();
    void updateNode2Param();

protected:
    void applyReadCorrections() override;

private:
    DraggableGraphNode* m_node1 = nullptr;
    DraggableGraphNode* m_node2 = nullptr;
};

#endif // BRAKINGGRAPH_H
