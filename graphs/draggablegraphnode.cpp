/*
 * Implements a draggable point of a curve and the line joining two such points in a Qt graphics
 * scene. Values map linearly to scene pixels, and scene y grows downward, so the plot runs from x
 * 0 to plotWidth and from y 0 up to -plotHeight. Every position change of a node passes through
 * itemChange. There it is held to the plot (for a mouse move), to its fixed axes and to its
 * bounds; then each attached edge is adjusted and xChanged and yChanged are emitted. An edge
 * registers with both its nodes when it is built and recomputes its end points whenever either
 * node calls adjust().
 */
#include "draggablegraphnode.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

#include "draggablegraph.h"
#include "kvnumeric.h"

// --- Node -------------------------------------------------------------------

DraggableGraphNode::DraggableGraphNode(DraggableGraph* graph, double x, double y, bool xFixed, bool yFixed,
                                       bool visible, int domain, int range, int plotWidth, int plotHeight,
                                       bool diamond, QColor fill1, QColor fill2)
    : QObject(nullptr)
    , m_graph(graph)
    , m_xFixed(visible ? xFixed : true)
    , m_yFixed(visible ? yFixed : true)
    , m_visible(visible)
    , m_diamond(diamond)
    , m_domain(domain)
    , m_range(range)
    , m_plotWidth(plotWidth)
    , m_plotHeight(plotHeight)
    , m_fill1(fill1)
    , m_fill2(fill2)
{
    setFlag(ItemIsMovable);
    // Placed before geometry notifications are on: neither clamped nor signalled.
    setPos(toPixelX(x), toPixelY(y));
    setFlag(ItemSendsGeometryChanges);
    setCacheMode(DeviceCoordinateCache);
    // Only a drawn node that is free on at least one axis shows the hand cursor; an undrawn node
    // was forced fixed on both axes in the initializer list.
    setCursor((m_visible && !(m_xFixed && m_yFixed)) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setZValue(2);
    // The default bounds are the plot's edges. The bound for the top is negative because scene y
    // grows downward and the range maps to -plotHeight.
    m_xMinPixel = 0;
    m_xMaxPixel = m_plotWidth;
    m_yMinPixel = 0;
    m_yMaxPixel = -m_plotHeight;
    // Records how the cached drawing was made, so itemChange can tell when crossing the plot's
    // edge needs a repaint.
    m_paintedOnPlot = isOnPlot();
}

DraggableGraphNode::~DraggableGraphNode() = default;

double DraggableGraphNode::toPixelX(double x) const
{
    // Linear map: with plotWidth 400 and domain 100, x 25 gives pixel 100.
    return m_plotWidth * x / m_domain;
}

double DraggableGraphNode::toPixelY(double y) const
{
    // Negated because scene y grows downward: with plotHeight 200 and range 50, y 10 gives pixel
    // -40.
    return -m_plotHeight * y / m_range;
}

double DraggableGraphNode::toValueX(double px) const
{
    return px * m_domain / m_plotWidth;
}

double DraggableGraphNode::toValueY(double py) const
{
    return -(py * m_range / m_plotHeight);
}

double DraggableGraphNode::getX() const
{
    return toValueX(pos().x());
}

double DraggableGraphNode::getY() const
{
    return toValueY(pos().y());
}

void DraggableGraphNode::setPosition(double x, double y)
{
    setPos(toPixelX(x), toPixelY(y));
}

void DraggableGraphNode::setXPosition(double x)
{
    // Clearing the flag for this one call lets itemChange take the new x instead of keeping the
    // old one. Slots run by the signals emitted during setPos still see the flag cleared.
    const bool fixed = m_xFixed;
    m_xFixed = false;
    setPos(toPixelX(x), pos().y());
    m_xFixed = fixed;
}

void DraggableGraphNode::setYPosition(double y)
{
    const bool fixed = m_yFixed;
    m_yFixed = false;
    setPos(pos().x(), toPixelY(y));
    m_yFixed = fixed;
}

void DraggableGraphNode::setXMin(double value)
{
    // The move runs through itemChange under the old bounds and the fixed flags, so a node fixed
    // on x stays put. The stored bound truncates: with plotWidth 400 and domain 1000, value 3
    // gives 1.2, kept as pixel 1, and getXMin then returns 2.5.
    if (getX() < value)
        setPosition(value, getY());
    m_xMinPixel = KvNumeric::truncToInt(m_plotWidth * value / m_domain);
}

void DraggableGraphNode::setXMax(double value)
{
    if (getX() > value)
        setPosition(value, getY());
    m_xMaxPixel = KvNumeric::truncToInt(m_plotWidth * value / m_domain);
}

void DraggableGraphNode::setYMin(double value)
{
    if (getY() < value)
        setPosition(getX(), value);
    // Pixel y is negative, so truncating toward zero moves the bound toward the bottom: -12.7 is
    // kept as -12.
    m_yMinPixel = KvNumeric::truncToInt(-m_plotHeight * value / m_range);
}

void DraggableGraphNode::setYMax(double value)
{
    if (getY() > value)
        setPosition(getX(), value);
    m_yMaxPixel = KvNumeric::truncToInt(-m_plotHeight * value / m_range);
}

double DraggableGraphNode::getXMin() const
{
    return toValueX(m_xMinPixel);
}

double DraggableGraphNode::getXMax() const
{
    return toValueX(m_xMaxPixel);
}

double DraggableGraphNode::getYMin() const
{
    return toValueY(m_yMinPixel);
}

double DraggableGraphNode::getYMax() const
{
    return toValueY(m_yMaxPixel);
}

void DraggableGraphNode::addEdge(DraggableGraphEdge* edge)
{
    m_edges.append(edge);
    edge->adjust();
}

QList<DraggableGraphEdge*> DraggableGraphNode::edges() const
{
    return m_edges;
}

QRectF DraggableGraphNode::plotRect() const
{
    return QRectF(0, -m_plotHeight, m_plotWidth, m_plotHeight);
}

QRectF DraggableGraphNode::curveArea() const
{
    return plotRect().adjusted(-PlotOverhang, -PlotOverhang, PlotOverhang, PlotOverhang);
}

bool DraggableGraphNode::isOnPlot() const
{
    // Half a pixel of slack: a value on an axis may land a rounding off it.
    const QPointF at = scenePos();
    const QRectF plot = plotRect().adjusted(-0.5, -0.5, 0.5, 0.5);
    return at.x() >= plot.left() && at.x() <= plot.right() && at.y() >= plot.top() && at.y() <= plot.bottom();
}

QRectF DraggableGraphNode::boundingRect() const
{
    return QRectF(-9, -9, 16, 16);
}

QPainterPath DraggableGraphNode::shape() const
{
    QPainterPath path;
    // An empty shape off the plot means the node cannot be hit or grabbed there.
    if (!isOnPlot())
        return path;
    if (m_diamond) {
        // A 14-pixel square turned 45 degrees; half its diagonal is about 9.9.
        const double h = 14.0 * std::sqrt(2.0) / 2.0;
        path.moveTo(-h, 0);
        path.lineTo(0, h);
        path.lineTo(h, 0);
        path.lineTo(0, -h);
        path.closeSubpath();
    } else {
        // The hit area is larger than the 10-pixel circle that is painted.
        path.addRect(-7, -7, 14, 14);
    }
    return path;
}

void DraggableGraphNode::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    QRadialGradient gradient(-3, -3, 10);
    // While the node is pressed (sunken), the highlight moves to the lower right, and the two
    // colours swap and are lightened by 20 percent.
    if (option && (option->state & QStyle::State_Sunken)) {
        gradient.setCenter(3, 3);
        gradient.setFocalPoint(3, 3);
        gradient.setColorAt(1, m_fill1.lighter(120));
        gradient.setColorAt(0, m_fill2.lighter(120));
    } else {
        gradient.setColorAt(0, m_fill1);
        gradient.setColorAt(1, m_fill2);
    }
    painter->setBrush(gradient);
    painter->setPen(QPen(Qt::black, 0));
    // Only the circle depends on the plot test. Because of the device cache, itemChange requests a
    // repaint whenever that test flips.
    if (m_visible && isOnPlot())
        painter->drawEllipse(-5, -5, 10, 10);
}

QVariant DraggableGraphNode::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // The order matters: first the mouse clamp, then a fixed axis restores the old coordinate,
    // then the bounds apply. For example, an xMinPixel of 40 turns a proposed x of 10 into 40.
    if (change == ItemPositionChange) {
        QPointF proposed = value.toPointF();
        // The mouse's proposal stays on the plot; the bounds still win.
        if (m_mouseMove) {
            m_mouseMove = false;
            proposed.setX(std::clamp(proposed.x(), 0.0, double(m_plotWidth)));
            proposed.setY(std::clamp(proposed.y(), double(-m_plotHeight), 0.0));
        }
        if (m_xFixed)
            proposed.setX(pos().x());
        else if (m_xMinPixel > proposed.x())
            proposed.setX(m_xMinPixel);
        else if (proposed.x() > m_xMaxPixel)
            proposed.setX(m_xMaxPixel);
        // Scene y is inverted: a y larger than yMinPixel lies below the lower bound, and a y
        // smaller than yMaxPixel lies above the upper bound.
        if (m_yFixed)
            proposed.setY(pos().y());
        else if (proposed.y() > m_yMinPixel)
            proposed.setY(m_yMinPixel);
        else if (m_yMaxPixel > proposed.y())
            proposed.setY(m_yMaxPixel);
        return proposed;
    }
    if (change == ItemPositionHasChanged) {
        // The cached drawing changes when the node crosses the plot's edge.
        if (isOnPlot() != m_paintedOnPlot) {
            m_paintedOnPlot = !m_paintedOnPlot;
            update();
        }
        // Edges are adjusted before the signals, so a slot receiving xChanged sees the lines
        // already at the new position.
        for (DraggableGraphEdge* edge : std::as_const(m_edges))
            edge->adjust();
        // Both signals are emitted even when only one coordinate moved.
        emit xChanged();
        emit yChanged();
    }
    return QGraphicsItem::itemChange(change, value);
}

void DraggableGraphNode::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_drag.grab(this, event);
    emit clicked();
    // Repaints the node in its pressed, sunken look.
    update();
    QGraphicsItem::mousePressEvent(event);
}

void DraggableGraphNode::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Cleared by the position change the move makes; the editor's slots that
    // run on it place nodes by program, unclamped.
    m_mouseMove = true;
    m_drag.follow(this, event);
    // Cleared here too, in case the move made no position change, so that a later placement by
    // program is not clamped to the plot.
    m_mouseMove = false;
}

void DraggableGraphNode::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    emit released();
    // Repaints to drop the pressed look.
    update();
    QGraphicsItem::mouseReleaseEvent(event);
}

// --- Edge -------------------------------------------------------------------

DraggableGraphEdge::DraggableGraphEdge(DraggableGraphNode* source, DraggableGraphNode* dest, QColor color, int z)
    : m_source(source)
    , m_dest(dest)
    , m_color(color)
{
    // The edge takes no mouse buttons, so presses reach the items beneath it, such as nodes.
    setAcceptedMouseButtons(Qt::NoButton);
    // Both node pointers are set before addEdge runs, so the adjust() that each registration
    // triggers already sees both ends.
    if (m_source)
        m_source->addEdge(this);
    if (m_dest)
        m_dest->addEdge(this);
    m_visible = true;
    setZValue(z);
    adjust();
}

DraggableGraphEdge::~DraggableGraphEdge() = default;

void DraggableGraphEdge::adjust()
{
    if (!m_source || !m_dest)
        return;
    // The node centres, mapped into this edge's coordinates.
    const QLineF line(mapFromItem(m_source, 0, 0), mapFromItem(m_dest, 0, 0));
    const double length = line.length();
    // Called before the points change because boundingRect() is built from them.
    prepareGeometryChange();
    // A line of 10 pixels or less collapses to one point, so drawsLine() reports nothing to draw.
    // A longer line steps 6 pixels in along itself at each drawn end: a horizontal line of length
    // 50 gets the offset (6, 0).
    if (length > 10.0) {
        const QPointF offset(line.dx() * 6 / length, line.dy() * 6 / length);
        m_sourcePoint = m_source->isNodeVisible() ? line.p1() + offset : line.p1();
        m_destPoint = m_dest->isNodeVisible() ? line.p2() - offset : line.p2();
    } else {
        m_sourcePoint = m_destPoint = line.p1();
    }
}

bool DraggableGraphEdge::drawsLine() const
{
    if (!m_source || !m_dest || !m_visible)
        return false;
    return !qFuzzyIsNull(QLineF(m_sourcePoint, m_destPoint).length());
}

QRectF DraggableGraphEdge::boundingRect() const
{
    if (!m_source || !m_dest)
        return QRectF();
    // Half the 4-pixel pen width, so the round caps stay inside the rectangle.
    const double extra = 2.0;
    return QRectF(m_sourcePoint, m_destPoint).normalized().adjusted(-extra, -extra, extra, extra);
}

void DraggableGraphEdge::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!drawsLine())
        return;
    // The curve area is in scene coordinates. Mapping it into item coordinates and intersecting it
    // keeps any clip already set.
    painter->setClipRect(mapRectFromScene(m_source->curveArea()), Qt::IntersectClip);
    painter->setPen(QPen(m_color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawLine(QLineF(m_sourcePoint, m_destPoint));
}
