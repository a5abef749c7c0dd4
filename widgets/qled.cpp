/*
 * Draws a round lamp as one ellipse item in a fixed 20 by 20 scene, shown through a view with no
 * scroll bars, frame or background; setColor only swaps the ellipse's fill.
 */
#include "qled.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPen>

namespace {
constexpr int LampSize = 20;
}

QLed::QLed(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
    , m_circle(nullptr)
{
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_scene->setSceneRect(0, 0, LampSize, LampSize);
    setScene(m_scene);

    setCacheMode(CacheBackground);
    // Repaints only the bounding rectangle of what changed, here the circle.
    setViewportUpdateMode(BoundingRectViewportUpdate);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    scale(1, 1);

    // A layout may widen the lamp, never make it taller; the view keeps the
    // circle centred.
    setMinimumSize(LampSize, LampSize);
    setMaximumSize(500, LampSize);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("background: transparent; border-style: none;"));

    // Inset by one pixel on each side so the outline is not cut at the scene's edge; the fill
    // starts transparent, an unlit lamp.
    m_circle = m_scene->addEllipse(1, 1, LampSize - 2, LampSize - 2, QPen(),
                                   QBrush(Qt::transparent, Qt::SolidPattern));
}

QLed::~QLed() = default;

void QLed::setColor(QColor color)
{
    m_circle->setBrush(QBrush(color, Qt::SolidPattern));
}
