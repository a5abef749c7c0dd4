/*
 * Draws a vertical slider with several thumbs on a QGraphicsScene: a track with ticks and range
 * labels, draggable thumbs, leader lines from thumbs to captions, and coloured bands, stacked by Z
 * value. Every item converts between values and scene y through SliderGeometry, where the range
 * minimum sits at y = 0 and the maximum at y = -200. MultiSlider owns the scene, accepts setRange
 * only once, and refuses thumbs and bands until it is called. A thumb's moves, by drag or by
 * setPosition, pass through itemChange, which clamps them to the thumb's bounds, re-aims its
 * leader lines and emits positionChanged.
 */
#include "multislider.h"

#include <QCursor>
#include <QFont>
#include <QGraphicsScene>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOptionGraphicsItem>

#include "graphfonts.h"
#include "kvnumeric.h"
#include "typedvalueentry.h"

namespace SliderGeometry {

// Example on range 0..100: value 25 gives -(25 - 0) * 200 / 100 = -50, and the maximum 100 gives
// -200.
double valueToY(double value, int min, int max)
{
    return -(value - min) * TrackLength / (max - min);
}

double yToValue(double y, int min, int max)
{
    // Inverse of valueToY: on range 0..100, y = -50 gives 0 + 100 * 50 / 200 = 25.
    return min + (max - min) * (-y) / TrackLength;
}

} // namespace SliderGeometry

using SliderGeometry::valueToY;
using SliderGeometry::yToValue;

// --- Track --------------------------------------------------------------------

SliderTrack::SliderTrack(MultiSlider* slider, int min, int max, QString units)
    : m_slider(slider)
    , m_min(min)
    , m_max(max)
    , m_units(std::move(units))
{
    // The track takes no mouse buttons, so it never grabs a press.
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(0);
}

QString SliderTrack::topLabel() const
{
    return QString::number(m_max) + m_units;
}

QString SliderTrack::bottomLabel() const
{
    return QString::number(m_min) + m_units;
}

QRectF SliderTrack::boundingRect() const
{
    // Covers the track, the ticks and both labels; this is the same rectangle as the scene.
    return QRectF(-30, -220, 60, 240);
}

void SliderTrack::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawLine(0, 0, 0, -200);
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Nine inner ticks, 20 units apart, one for every tenth of the range between the two ends.
    for (int i = 1; i <= 9; ++i)
        painter->drawLine(-5, -20 * i, 5, -20 * i);
    // The family registered from the embedded "Liberation Mono".
    QFont font(GraphFonts::monospaceFamily(), 10);
    font.setBold(true);
    painter->setFont(font);
    const QString top = topLabel();
    const QString bottom = bottomLabel();
    // Each label is shifted left by 4 units per character so that it sits roughly centred on x =
    // 0, above the top end and below the bottom end.
    painter->drawText(-4 * static_cast<int>(top.size()), -205, top);
    painter->drawText(-4 * static_cast<int>(bottom.size()), 15, bottom);
}

// --- Thumb --------------------------------------------------------------------

SliderThumb::SliderThumb(MultiSlider* slider, double position, int min, int max)
    : m_slider(slider)
    , m_min(min)
    , m_max(max)
{
    setFlag(ItemIsMovable);
    // Placed before geometry notifications are on: neither clamped nor announced.
    setPosition(position);
    // From here on, every setPos passes through itemChange and is clamped to the bounds.
    setFlag(ItemSendsGeometryChanges);
    setCacheMode(DeviceCoordinateCache);
    setCursor(Qt::PointingHandCursor);
    setZValue(2);
    // Given the range ends, these calls set the bounds to the whole track, 0 and -200, and leave a
    // position inside the range where it is.
    setMin(min);
    setMax(max);
}

void SliderThumb::setPosition(double value)
{
    // Once geometry notifications are on, a value beyond the bounds lands on the nearer bound.
    setPos(0, valueToY(value, m_min, m_max));
}

double SliderThumb::getPosition() const
{
    return yToValue(pos().y(), m_min, m_max);
}

void SliderThumb::setMin(double value)
{
    if (value > getPosition())
        setPosition(value);
    // Truncated toward zero: on range 0..3, value 1 gives y = -66.67, which is stored as -66.
    m_lowerBound = KvNumeric::truncToInt(valueToY(value, m_min, m_max));
}

void SliderThumb::setMax(double value)
{
    if (getPosition() > value)
        setPosition(value);
    m_upperBound = KvNumeric::truncToInt(valueToY(value, m_min, m_max));
}

double SliderThumb::getMin() const
{
    // This is integer arithmetic. On range 0..3 with a bound of -66, it computes 66 * 3 / 200 =
    // 198 / 200 = 0, so the result is 0 rather than 1.
    return m_min + ((-m_lowerBound) * (m_max - m_min)) / 200;
}

double SliderThumb::getMax() const
{
    return m_min + ((-m_upperBound) * (m_max - m_min)) / 200;
}

void SliderThumb::addThumbLine(SliderThumbLine* line)
{
    m_lines.append(line);
    // Places the new line against the thumb's current position at once.
    line->adjust();
}

QList<SliderThumbLine*> SliderThumb::thumbLines() const
{
    return m_lines;
}

QRectF SliderThumb::boundingRect() const
{
    // This is wider than the 20-unit body that paint draws, while shape() limits hit-testing to
    // the body itself.
    return QRectF(-21, -6, 42, 12);
}

QPainterPath SliderThumb::shape() const
{
    QPainterPath path;
    path.addRect(-10, -5, 20, 10);
    return path;
}

void SliderThumb::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    QRadialGradient gradient(-3, -3, 10);
    // When the style option is marked sunken, the colours are lighter and the highlight moves to
    // the lower right.
    if (option && (option->state & QStyle::State_Sunken)) {
        gradient.setCenter(3, 3);
        gradient.setFocalPoint(3, 3);
        gradient.setColorAt(0, QColor(Qt::darkRed).lighter(120));
        gradient.setColorAt(1, QColor(Qt::red).lighter(120));
    } else {
        gradient.setColorAt(0, Qt::red);
        gradient.setColorAt(1, Qt::darkRed);
    }
    painter->setBrush(gradient);
    painter->setPen(QPen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(-10, -5, 20, 10);
}

QVariant SliderThumb::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionChange) {
        QPointF proposed = value.toPointF();
        // Keeps the thumb on the track at x = 0. A y value greater than m_lowerBound lies below
        // the lowest allowed position; for example, with bounds 0 and -200, a proposed y of 15
        // becomes 0.
        proposed.setX(0);
        if (proposed.y() > m_lowerBound)
            proposed.setY(m_lowerBound);
        else if (proposed.y() < m_upperBound)
            proposed.setY(m_upperBound);
        return proposed;
    }
    if (change == ItemPositionHasChanged) {
        // The leader lines are re-aimed before listeners hear of the move.
        for (SliderThumbLine* line : std::as_const(m_lines))
            line->adjust();
        emit positionChanged();
    }
    return QGraphicsObject::itemChange(change, value);
}

void SliderThumb::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The grab offset is recorded during the view's press, before typed values are taken, so a
    // programmatic move that follows does not shift the grip.
    m_drag.grab(this, event);
    emit clicked();
    update();
    QGraphicsObject::mousePressEvent(event);
}

void SliderThumb::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // The base handler is not called, so Qt's own drag never moves the thumb; only PointerDrag
    // does.
    m_drag.follow(this, event);
}

void SliderThumb::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    emit released();
    update();
    QGraphicsObject::mouseReleaseEvent(event);
}

// --- Leader line ----------------------------------------------------------------

SliderThumbLine::SliderThumbLine(SliderThumb* thumb, int labelY, bool left)
    : m_thumb(thumb)
    , m_left(left)
    , m_labelPoint(left ? -25 : 25, labelY)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // The thumb stores the line and adjusts it; with a null thumb, adjust returns at once.
    if (m_thumb)
        m_thumb->addThumbLine(this);
    adjust();
}

void SliderThumbLine::adjust()
{
    if (!m_thumb)
        return;
    // The thumb's centre is taken in this line's coordinates, and the line starts 10 units out
    // from it, at the left or right edge of the 20-unit body.
    const QLineF line(mapFromItem(m_thumb, 0, 0), m_labelPoint);
    // Must come before m_sourcePoint changes, because boundingRect depends on it.
    prepareGeometryChange();
    m_sourcePoint = line.p1() + QPointF(m_left ? -10 : 10, 0);
}

QRectF SliderThumbLine::boundingRect() const
{
    if (!m_thumb)
        return QRectF();
    // The half-unit margin holds the stroke of the 1-unit pen.
    return QRectF(m_sourcePoint, m_labelPoint).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
}

void SliderThumbLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_thumb)
        return;
    const QLineF line(m_sourcePoint, m_labelPoint);
    // A leader of zero length draws nothing, not even the horizontal stroke.
    if (qFuzzyIsNull(line.length()))
        return;
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawLine(line);
    const int labelX = static_cast<int>(m_labelPoint.x());
    const int labelY = static_cast<int>(m_labelPoint.y());
    // The horizontal stroke runs from the label point out to the scene's side edge at x = -30 or x
    // = 30.
    painter->drawLine(labelX, labelY, m_left ? -30 : 30, labelY);
}

// --- Band -------------------------------------------------------------------------

MultiSliderShading::MultiSliderShading(double start, double end, QColor color, int min, int max)
    : m_min(min)
    , m_max(max)
    , m_color(color)
{
    setZValue(1);
    // Starts at y = -200, the range maximum, so a band whose end value is out of range keeps that
    // position.
    setPos(0, m_end);
    setStart(start);
    setEnd(end);
    setAcceptedMouseButtons(Qt::NoButton);
}

void MultiSliderShading::setStart(double value)
{
    prepareGeometryChange();
    // prepareGeometryChange runs even when the value is ignored; a value outside [m_min, m_max]
    // leaves the edge unchanged.
    if (value < m_min || value > m_max)
        return;
    m_start = KvNumeric::truncToInt(valueToY(value, m_min, m_max));
}

void MultiSliderShading::setEnd(double value)
{
    prepareGeometryChange();
    if (value < m_min || value > m_max)
        return;
    const double y = valueToY(value, m_min, m_max);
    m_end = KvNumeric::truncToInt(y);
    // The item's position follows the end edge in double precision, while m_end holds the
    // truncated value.
    setPos(0, y);
}

QRectF MultiSliderShading::fillRect() const
{
    // Example on range 0..100 with start 0 and end 75: pos().y() is -150 and the height is 0 -
    // (-150) = 150, which covers y from -150 to 0.
    return QRectF(-10, pos().y(), 20, m_start - m_end);
}

QRectF MultiSliderShading::boundingRect() const
{
    return QRectF(-30, -220, 60, 240);
}

void MultiSliderShading::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Drawn in item coordinates from the origin, which is the end edge, down by m_start - m_end.
    painter->fillRect(QRectF(-10, 0, 20, m_start - m_end), QBrush(m_color, Qt::SolidPattern));
}

// --- Slider view --------------------------------------------------------------------

MultiSlider::MultiSlider(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // This is the same rectangle as the bounds of the track and the bands.
    m_scene->setSceneRect(-30, -220, 60, 240);
    setScene(m_scene);
    setCacheMode(CacheBackground);
    setViewportUpdateMode(FullViewportUpdate);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    scale(1, 1);
    setMinimumSize(60, 240);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("background: transparent; border-style: none;"));
    // A press grabs the thumb shown under the pointer, before a number being
    // typed elsewhere is taken (which may move the thumbs).
    TypedValueEntry::letPressActFirst(this);
}

void MultiSlider::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    // The press ends an entry elsewhere in the window; the thumb it grabbed
    // stays grabbed wherever the value taken moves it.
    TypedValueEntry::takeTypedValues(window());
}

int MultiSlider::setRange(int min, int max, QString units)
{
    // A second call changes nothing and adds no second track.
    if (m_rangeSet)
        return -1;
    // The scene takes ownership of the track.
    m_scene->addItem(new SliderTrack(this, min, max, std::move(units)));
    m_min = min;
    m_max = max;
    m_rangeSet = true;
    return 0;
}

SliderThumb* MultiSlider::addThumb(double position)
{
    // The range test is negated as a whole, so a NaN position is refused too.
    if (!m_rangeSet || !(position >= m_min && position <= m_max))
        return nullptr;
    auto* thumb = new SliderThumb(this, position, m_min, m_max);
    m_scene->addItem(thumb);
    return thumb;
}

SliderThumbLine* MultiSlider::addThumbLine(SliderThumb* thumb, int labelY, bool left)
{
    if (!thumb)
        return nullptr;
    auto* line = new SliderThumbLine(thumb, labelY, left);
    m_scene->addItem(line);
    return line;
}

MultiSliderShading* MultiSlider::addShading(double start, double end, QColor color)
{
    if (!m_rangeSet)
        return nullptr;
    // Edges outside the range are not refused here; setStart and setEnd ignore them.
    auto* band = new MultiSliderShading(start, end, color, m_min, m_max);
    m_scene->addItem(band);
    return band;
}

// Left empty, so nothing is painted behind the items.
void MultiSlider::drawBackground(QPainter*, const QRectF&)
{
}
