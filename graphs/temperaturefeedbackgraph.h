#ifndef TEMPERATUREFEEDBACKGRAPH_H
#define TEMPERATUREFEEDBACKGRAPH_H

#include "draggablegraph.h"

class DraggableGraphNode;
class DraggableGraphSpinbox;
class Kestrovaine;

// The thermistor curve of the Temperature tab: the sensor voltages expected
// at 0, 25, 50, 75, 100 and 125 degrees C (registers 93 to 98) as six fixed
// points joined by a line. The points follow their registers and cannot be
// dragged; a voltage outside 0 to 5 V is shown at the edge of the plot and,
// after a read, corrected to it as an ordinary (unsaved) edit.
class TemperatureFeedbackGraph : public DraggableGraph
{
    Q_OBJECT

public:
    static constexpr int Points = 6;

    explicit TemperatureFeedbackGraph(QWidget* parent = nullptr);

    // Builds the points, the line and the value boxes and binds them to
    // registers 93 to 98 of the device model. Called once.
    void initialize(Kestrovaine* device);

    // Point i (0 at 0 degrees C up to 5 at 125 degrees C) and its value box;
    // null before initialize.
    DraggableGraphNode* node(int index) const;
    DraggableGraphSpinbox* valueBox(int index) const;

public slots:
    void node0ParamChanged();
    void node1ParamChanged();
    void node2ParamChanged();
    void node3ParamChanged();
    void node4ParamChanged();
    void node5ParamChanged();

protected:
    void applyReadCorrections() override;

private:
    void nodeParamChanged(int index);

    DraggableGraphNode* m_nodes[Points] = {};
    DraggableGraphSpinbox* m_boxes[Points] = {};
};

#endif // TEMPERATUREFEEDBACKGRAPH_H
