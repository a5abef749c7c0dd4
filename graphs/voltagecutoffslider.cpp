#include "voltagecutoffslider.h"

#include <QGraphicsScene>

VoltageCutoffSlider::VoltageCutoffSlider(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(80, 400);
}
