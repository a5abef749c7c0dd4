#include "temperaturefeedbackgraph.h"

#include <QGraphicsScene>

TemperatureFeedbackGraph::TemperatureFeedbackGraph(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(460, 200);
}
