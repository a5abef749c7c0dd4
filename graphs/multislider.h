#ifndef MULTISLIDER_H
#define MULTISLIDER_H

#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QString>

#include "pointerdrag.h"

class MultiSlider;
class QGraphicsScene;
class SliderThumbLine;

// Geometry shared by the slider's items: the track is 200 scene units long
// and runs along x = 0 from y = 0 (range minimum) up to y = -200 (range
// maximum); up is larger.
namespace SliderGeometry {
constexpr double TrackLength = 200.0;
// Scene y of value v on a slider of range [min, max], in double precision.
double valueToY(double value, int min, int max);
// Value at scene y.
double yToValue(double y, int min, int max);
} // namespace SliderGeometry

// The track with its ticks and the range labels at both ends. Z 0.
class SliderTrack : public QGraphicsItem
{
public:
    SliderTrack(MultiSlider* slider, int min, int max, QString units);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString topLabel() const;
    QString bottomLabel() const;

private:
    [[maybe_unused]] MultiSlider* m_slider;
    int m_min;
    int m_max;
    QString m_units;
};

// A thumb that moves only along the track, within its own bounds (stored as
// whole scene units, truncated toward zero). Every move, by mouse or by
// program, adjusts its leader lines and emits positionChanged(). Z 2.
class SliderThumb : public QGraphicsObject
{
    Q_OBJECT

public:
    SliderThumb(MultiSlider* slider, double position, int min, int max);

    void setPosition(double value);
    double getPosition() const;
    // A thumb outside a new bound is first moved to it; then the bound is
    // stored as a whole scene unit.
    void setMin(double value);
    void setMax(double value);
    // The bounds as values, converted back in integer arithmetic.
    double getMin() const;
    double getMax() const;
    int lowerBoundPixel() const { return m_lowerBound; }
    int upperBoundPixel() const { return m_upperBound; }

    void addThumbLine(SliderThumbLine* line);
    QList<SliderThumbLine*> thumbLines() const;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void positionChanged();
    void clicked();
    void released();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    MultiSlider* m_slider;
    PointerDrag m_drag;
    QList<SliderThumbLine*> m_lines;
    int m_min;
    int m_max;
    // Scene y of the lowest and of the highest position the thumb may take;
    // the whole track until the constructor sets them.
    int m_lowerBound = 0;
    int m_upperBound = -200;
};

// A leader line from a thumb's left or right edge to where its caption
// stands beside the slider, ending in a short horizontal stroke.
class SliderThumbLine : public QGraphicsItem
{
public:
    SliderThumbLine(SliderThumb* thumb, int labelY, bool left);

    void adjust();
    SliderThumb* sourceThumb() const { return m_thumb; }
    QPointF sourcePoint() const { return m_sourcePoint; }
    QPointF labelPoint() const { return m_labelPoint; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    SliderThumb* m_thumb;
    bool m_left;
    QPointF m_sourcePoint;
    QPointF m_labelPoint;
};

// A coloured band along the track between two values. Edges given outside
// the range are ignored (a band made with such an edge keeps the range end:
// start at the minimum, end at the maximum). Z 1.
class MultiSliderShading : public QGraphicsItem
{
public:
    MultiSliderShading(double start, double end, QColor color, int min, int max);

    void setStart(double value);
    void setEnd(double value);
    void setColor(QColor color) { m_color = color; }
    QColor color() const { return m_color; }
    int startPixel() const { return m_start; }
    int endPixel() const { return m_end; }
    // The filled rectangle in scene coordinates.
    QRectF fillRect() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_start = 0;
    int m_end = -200;
    int m_min;
    int m_max;
    QColor m_color;
};

// A vertical slider with any number of thumbs on one track, drawn on a
// scene of its own (x from -30 to 30, y from -220 to 20). Set the range once,
// then add thumbs, leader lines and bands; the scene owns every item.
class MultiSlider : public QGraphicsView
{
    Q_OBJECT

public:
    explicit MultiSlider(QWidget* parent = nullptr);

    // -1 (and no change) when the range is set already, else 0.
    int setRange(int min, int max, QString units);
    bool isRangeSet() const { return m_rangeSet; }
    int rangeMin() const { return m_min; }
    int rangeMax() const { return m_max; }

    // Null before the range is set or for a position outside it.
    SliderThumb* addThumb(double position);
    // Null for a null thumb.
    SliderThumbLine* addThumbLine(SliderThumb* thumb, int labelY, bool left);
    // Null before the range is set.
    MultiSliderShading* addShading(double start, double end, QColor color);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    // The thumb under the pointer takes the press; then a number being typed
    // elsewhere in the window is taken.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QGraphicsScene* m_scene;
    int m_min = 0;
    int m_max = 0;
    bool m_rangeSet = false;
};

#endif // MULTISLIDER_H
