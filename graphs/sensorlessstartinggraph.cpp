#include "sensorlessstartinggraph.h"

#include <QGraphicsScene>

SensorlessStartingGraph::SensorlessStartingGraph(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(460, 250);
}
