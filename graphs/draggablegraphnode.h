#ifndef DRAGGABLEGRAPHNODE_H
#define DRAGGABLEGRAPHNODE_H

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QObject>
#include <QPointF>

#include "pointerdrag.h"

class DraggableGraph;
class DraggableGraphEdge;

// A point of a curve that the user can drag within bounds given in value
// units, along x, along y or both. Every move (by mouse or by program)
// adjusts the attached edges and emits xChanged() and then yChanged().
// Bounds are stored as whole scene pixels (truncated toward zero), so a
// bound acts with the resolution of one pixel; positions are doubles.
// Made by DraggableGraph::addNode(); the scene owns it.
class DraggableGraphNode : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    DraggableGraphNode(DraggableGraph* graph, double x, double y, bool xFixed, bool yFixed, bool visible,
                       int domain, int range, int plotWidth, int plotHeight, bool diamond, QColor fill1,
                       QColor fill2);
    ~DraggableGraphNode() override;

    // Position in value units.
    double getX() const;
    double getY() const;
    // Moves to (x, y); bounds and fixed axes apply.
    void setPosition(double x, double y);
    // Move along one axis; these place even a node fixed along that axis
    // (the bounds of the axis still apply).
    void setXPosition(double x);
    void setYPosition(double y);

    void setXFixed(bool fixed) { m_xFixed = fixed; }
    void setYFixed(bool fixed) { m_yFixed = fixed; }
    bool isXFixed() const { return m_xFixed; }
    bool isYFixed() const { return m_yFixed; }

    // A node outside a new bound is first moved to it (within the bounds in
    // force before the change); then the bound is stored as a whole pixel.
    void setXMin(double value);
    void setXMax(double value);
    void setYMin(double value);
    void setYMax(double value);
    double getXMin() const;
    double getXMax() const;
    double getYMin() const;
    double getYMax() const;
    int xMinPixel() const { return m_xMinPixel; }
    int xMaxPixel() const { return m_xMaxPixel; }
    int yMinPixel() const { return m_yMinPixel; }
    int yMaxPixel() const { return m_yMaxPixel; }

    void addEdge(DraggableGraphEdge* edge);
    QList<DraggableGraphEdge*> edges() const;

    // Whether the node draws its circle (an undrawn node is fixed on both
    // axes). Hiding the item itself is QGraphicsItem::setVisible().
    bool isNodeVisible() const { return m_visible; }
    bool isDiamond() const { return m_diamond; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The plot area in scene pixels (value 0 to the domain, 0 to the range),
    // and the area the graph's curves may draw in: the plot area widened by
    // PlotOverhang pixels on every side, so that a node or a curve lying on
    // an axis is drawn whole. A node whose centre lies outside the plot area
    // (a value beyond the axis) draws nothing and cannot be grabbed; an edge
    // is cut at the curve area. So a drag with the mouse stops at the plot's
    // edge, wherever the node's bounds lie: a node the user dragged can
    // always be grabbed again.
    static constexpr int PlotOverhang = 6;
    QRectF plotRect() const;
    QRectF curveArea() const;
    bool isOnPlot() const;

    // Value <-> scene pixel of this node's graph.
    double toPixelX(double x) const;
    double toPixelY(double y) const;
    double toValueX(double px) const;
    double toValueY(double py) const;

signals:
    void xChanged();
    void yChanged();
    void clicked();
    void released();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QList<DraggableGraphEdge*> m_edges;
    DraggableGraph* m_graph;
    bool m_xFixed;
    bool m_yFixed;
    bool m_visible;
    bool m_diamond;
    int m_xMaxPixel = 0;
    int m_xMinPixel = 0;
    int m_yMaxPixel = 0;
    int m_yMinPixel = 0;
    int m_domain;
    int m_range;
    int m_plotWidth;
    int m_plotHeight;
    QColor m_fill1;
    QColor m_fill2;
    bool m_paintedOnPlot = true;
    // The next position change is the mouse's (not a placement by program).
    bool m_mouseMove = false;
    PointerDrag m_drag;
};

// The line between two nodes; it follows both whenever either moves. It stops
// 6 pixels short of a drawn node's centre and runs to the centre of an
// undrawn one, and is cut at the curve area of its nodes' graph (a node
// beyond an axis leaves the line running out to the plot's edge). Made by
// DraggableGraph::addEdge(); the scene owns it.
class DraggableGraphEdge : public QGraphicsItem
{
public:
    DraggableGraphEdge(DraggableGraphNode* source, DraggableGraphNode* dest, QColor color, int z);
    ~DraggableGraphEdge() override;

    DraggableGraphNode* sourceNode() const { return m_source; }
    DraggableGraphNode* destNode() const { return m_dest; }
    QColor color() const { return m_color; }
    QPointF sourcePoint() const { return m_sourcePoint; }
    QPointF destPoint() const { return m_destPoint; }

    void adjust();

    // The edge's own drawn flag: a hidden edge paints nothing. It does not
    // change the item's visibility and requests no repaint.
    void setEdgeVisible(bool visible) { m_visible = visible; }
    bool isEdgeVisible() const { return m_visible; }

    // Whether paint() would draw a line.
    bool drawsLine() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    DraggableGraphNode* m_source;
    DraggableGraphNode* m_dest;
    QPointF m_sourcePoint;
    QPointF m_destPoint;
    QColor m_color;
    bool m_visible = true;
};

#endif // DRAGGABLEGRAPHNODE_H
