/*
 * Draws a value plot and the items on it inside one QGraphicsScene. setUp builds the scene and
 * view settings from four sizes. The axes item copies those sizes from the view when it is made,
 * and setScale fixes domain and range for every creator after it. Items removed from the scene are
 * kept in m_retired and are deleted by the destructor only if no scene has them again. A left
 * press first goes through nodeForPress, which picks a node and cycles through nodes lying on one
 * spot. Then the scene handles the press, and then typed values are taken. SlotNesting counts how
 * deeply guarded slots nest, using two counters on the view.
 */
#include "draggablegraph.h"

#include <QFont>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "graphfonts.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "typedvalueentry.h"

// --- Axes -------------------------------------------------------------------

DraggableGraphAxes::DraggableGraphAxes(DraggableGraph* graph, int domain, int range, QString xName,
                                       int xNameOffset, QString yName, int yNameOffset, int xDivisions,
                                       int yDivisions)
    : m_graph(graph)
    , m_domain(domain)
    , m_range(range)
    , m_xName(std::move(xName))
    , m_xNameOffset(xNameOffset)
    , m_yName(std::move(yName))
    , m_yNameOffset(yNameOffset)
    , m_monospaceFamily(graph->monospaceFamily())
    , m_sansFamily(graph->sansFamily())
    , m_plotWidth(graph->plotWidth())
    , m_plotHeight(graph->plotHeight())
    , m_margin(graph->margin())
    , m_height(graph->sceneHeight())
    , m_xDivisions(xDivisions)
    , m_yDivisions(yDivisions)
{
    // z 0 keeps the axes behind shading bands (z 1) and text items (z 3).
    setZValue(0);
}

int DraggableGraphAxes::gridY(int i, int plotHeight, int divisions)
{
    // Negative because value y grows upward while scene y grows downward; e.g. i 1, plotHeight
    // 200, divisions 4 gives -50. A zero divisor gives 0 instead of dividing.
    return divisions == 0 ? 0 : (-i * plotHeight) / divisions;
}

int DraggableGraphAxes::gridX(int j, int plotWidth, int divisions)
{
    // E.g. j 3, plotWidth 320, divisions 7: 960 / 7 = 137 after int division.
    return divisions == 0 ? 0 : (plotWidth * j) / divisions;
}

namespace {

// A whole step: range / divisions in single precision equals the int quotient.
bool wholeStep(int range, int divisions)
{
    // E.g. range 100, divisions 4: 25.0 == 25, true; range 10, divisions 4: 2.5 != 2, false.
    // Callers must pass divisions other than 0.
    return static_cast<float>(range) / static_cast<float>(divisions) == static_cast<float>(range / divisions);
}

} // namespace

QString DraggableGraphAxes::yLabel(int i, int range, int divisions)
{
    if (divisions == 0)
        return QString();
    // E.g. i 3, range 10, divisions 4 gives 7.5, printed "7.5" with one decimal; with range 100
    // and 4 divisions the step is whole, so 'g' prints 75 as "75", not "75.0".
    const float value = static_cast<float>(i * range) / static_cast<float>(divisions);
    if (wholeStep(range, divisions))
        return QString::number(value, 'g', 6);
    return QString::asprintf("%0.1f", static_cast<double>(value));
}

QString DraggableGraphAxes::xLabel(int j, int domain, int divisions)
{
    if (divisions == 0)
        return QString();
    const float value = static_cast<float>(j * domain) / static_cast<float>(divisions);
    // No one-decimal case here: j 1, domain 10, divisions 4 prints "2.5" and j 2 prints "5".
    return QString::number(value, 'g', 6);
}

int DraggableGraphAxes::yLabelX(const QString& label, int range, int divisions)
{
    const int characters = static_cast<int>(label.size());
    // Whole steps take 9 px per character to the left of the axis; others take 10 - 10 per
    // character, e.g. "7.5" starts at -20 and "75" at -18.
    return wholeStep(range, divisions) ? -9 * characters : 10 - 10 * characters;
}

QRectF DraggableGraphAxes::boundingRect() const
{
    // Sized from the view widget's current size, not the scene width. Without a graph only the
    // one-pixel widening remains, which also covers half of the 2 px axis pen.
    const QSize size = m_graph ? m_graph->size() : QSize();
    return QRectF(-m_margin, m_margin - m_height, size.width(), size.height())
        .normalized()
        .adjusted(-1, -1, 1, 1);
}

void DraggableGraphAxes::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setFont(QFont(m_sansFamily, 12));

    painter->drawLine(0, 0, m_plotWidth, 0);
    painter->drawText(QRect(0, m_xNameOffset + 5, m_plotWidth, m_margin), Qt::AlignCenter, m_xName);

    painter->drawLine(0, 0, 0, -m_plotHeight);
    // Rotating by 270 maps rect x onto scene -y and rect y onto scene x. The name therefore runs
    // upward along the y axis, 50 + offset px to its left. Rotating back keeps the grid and labels
    // below unrotated.
    painter->rotate(270);
    painter->drawText(QRect(0, -50 - m_yNameOffset, m_plotHeight, m_margin), Qt::AlignCenter, m_yName);
    painter->rotate(-270);

    painter->setPen(QPen(Qt::black, 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setFont(QFont(m_monospaceFamily, 10));

    for (int i = 1; i <= m_yDivisions; ++i) {
        const int gy = gridY(i, m_plotHeight, m_yDivisions);
        painter->drawLine(0, gy, m_plotWidth, gy);
        const QString label = yLabel(i, m_range, m_yDivisions);
        painter->drawText(yLabelX(label, m_range, m_yDivisions), gy + 5, label);
    }
    for (int j = 1; j <= m_xDivisions; ++j) {
        const int gx = gridX(j, m_plotWidth, m_xDivisions);
        painter->drawLine(gx, 0, gx, -m_plotHeight);
        const QString label = xLabel(j, m_domain, m_xDivisions);
        // Moved left by about 5 px per character so the label sits under its grid line, baseline
        // 15 px below the axis.
        painter->drawText(gx - 5 * static_cast<int>(label.size()), 15, label);
    }
}

// --- View ---------------------------------------------------------------------

DraggableGraph::DraggableGraph(QWidget* parent)
    : QGraphicsView(parent)
{
    // Defaults give a plot of 400 - 80 = 320 by 280 - 80 - 40 = 160 pixels.
    setUp(400, 280, 40, 40);
}

DraggableGraph::DraggableGraph(QWidget* parent, int width, int height, int margin, int header)
    : QGraphicsView(parent)
{
    setUp(width, height, margin, header);
}

DraggableGraph::~DraggableGraph()
{
    // Items taken out of the scene are ours; those put back belong to it.
    for (QGraphicsItem* item : std::as_const(m_retired)) {
        // m_retired holds each item at most once, so nothing is deleted twice; the scene, a child
        // of the view, deletes the items it still has.
        if (!item->scene())
            delete item;
    }
}

void DraggableGraph::setUp(int width, int height, int margin, int header)
{
    m_width = width;
    m_height = height;
    m_margin = margin;
    m_header = header;

    m_scene = new QGraphicsScene(this);
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // With the defaults: (-40, -240, 400, 280), so scene y runs from -240 down to 40 and the plot
    // origin sits 40 px in from the left and bottom.
    m_scene->setSceneRect(-m_margin, m_margin - m_height, m_width, m_height);
    setScene(m_scene);
    // The background, and so the title, is cached; setTitle must reset that cache to repaint it.
    setCacheMode(CacheBackground);
    setViewportUpdateMode(BoundingRectViewportUpdate);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    scale(1.0, 1.0);
    setMinimumSize(m_width, m_height);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_axesPresent = false;
    setStyleSheet(QStringLiteral("background: transparent; border-style: none;"));

    m_monospaceFamily = GraphFonts::monospaceFamily();
    m_sansFamily = GraphFonts::sansFamily();
    m_binding = new RegisterBinding(this);
    // A press grabs the node shown under the pointer, before a number being
    // typed elsewhere is taken (which may move the nodes).
    TypedValueEntry::letPressActFirst(this);
}

DraggableGraphAxes* DraggableGraph::setScale(int domain, int range, QString xName, int xNameOffset,
                                             QString yName, int yNameOffset, int xDivisions, int yDivisions)
{
    // Once axes exist, later calls change nothing; removeSceneItem(axes) clears the flag so
    // setScale can run again.
    if (m_axesPresent)
        return nullptr;
    auto* axes = new DraggableGraphAxes(this, domain, range, std::move(xName), xNameOffset, std::move(yName),
                                        yNameOffset, xDivisions, yDivisions);
    m_scene->addItem(axes);
    m_domain = domain;
    m_range = range;
    m_axesPresent = true;
    return axes;
}

int DraggableGraph::getDomain() const
{
    return m_axesPresent ? m_domain : -1;
}

int DraggableGraph::getRange() const
{
    return m_axesPresent ? m_range : -1;
}

DraggableGraphNode* DraggableGraph::addNode(double x, double y, QColor fill1, QColor fill2, bool xFixed,
                                            bool yFixed, bool visible, bool diamond)
{
    // A NaN coordinate is refused outright rather than clamped.
    if (!m_axesPresent || std::isnan(x) || std::isnan(y))
        return nullptr;
    // x is clamped into [0, domain] and y is only capped at range; a y below 0 is refused. E.g.
    // domain 100: x 120 becomes 100, and y -1 returns null.
    x = qBound(0.0, x, static_cast<double>(m_domain));
    if (y > m_range)
        y = m_range;
    if (y < 0.0)
        return nullptr;
    auto* node = new DraggableGraphNode(this, x, y, xFixed, yFixed, visible, m_domain, m_range, plotWidth(),
                                        plotHeight(), diamond, fill1, fill2);
    m_scene->addItem(node);
    // m_nodes keeps creation order for the press cycling in nodeForPress. Removed nodes stay in
    // it.
    m_nodes.append(node);
    return node;
}

DraggableGraphNode* DraggableGraph::nodeForPress(const QPointF& scenePoint) const
{
    // The nodes under the point that the press can move, front first.
    QList<DraggableGraphNode*> under;
    const QList<QGraphicsItem*> items =
        m_scene->items(scenePoint, Qt::IntersectsItemShape, Qt::DescendingOrder, viewportTransform());
    for (QGraphicsItem* item : items) {
        auto* node = dynamic_cast<DraggableGraphNode*>(item);
        if (node && node->isNodeVisible() && node->isEnabled() && !(node->isXFixed() && node->isYFixed())
            && (node->acceptedMouseButtons() & Qt::LeftButton))
            under.append(node);
    }
    if (under.isEmpty())
        return nullptr;
    const auto distance = [](const DraggableGraphNode* node, const QPointF& point) {
        return QLineF(node->scenePos(), point).length();
    };
    // Of equally near nodes the one in front.
    DraggableGraphNode* nearest = *std::min_element(under.cbegin(), under.cend(), [&](auto* a, auto* b) {
        return distance(a, scenePoint) < distance(b, scenePoint);
    });
    QList<DraggableGraphNode*> spot;
    for (DraggableGraphNode* node : std::as_const(under)) {
        // Distance is measured from the nearest node's centre, not from the press point, so the
        // nearest node (distance 0) is always in the spot.
        if (distance(node, nearest->scenePos()) <= OverlapDistance)
            spot.append(node);
    }
    if (spot.size() == 1)
        return nearest;
    // The QPointer is null once the last pressed node is deleted. Then, as when that node lies
    // elsewhere, the frontmost node of the spot is taken, which can differ from the nearest one.
    if (!m_lastPressed || !spot.contains(m_lastPressed.data()))
        return spot.first();
    QList<DraggableGraphNode*> order;
    for (auto it = m_nodes.crbegin(); it != m_nodes.crend(); ++it) {
        if (spot.contains(*it))
            order.append(*it);
    }
    // E.g. A, B, C made in that order all on the spot: order is C, B, A. Last pressed B (index 1)
    // gives A; last pressed A (index 2) wraps to C.
    return order.at((order.indexOf(m_lastPressed.data()) + 1) % order.size());
}

void DraggableGraph::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPointF at = mapToScene(event->position().toPoint());
        if (DraggableGraphNode* node = nodeForPress(at)) {
            // In front of every other node under the point: the scene hands
            // the press to the frontmost item that takes it.
            const QList<QGraphicsItem*> items =
                m_scene->items(at, Qt::IntersectsItemShape, Qt::DescendingOrder, viewportTransform());
            for (QGraphicsItem* item : items) {
                if (item != node && dynamic_cast<DraggableGraphNode*>(item))
                    item->stackBefore(node);
            }
            // Remembered so that the next press on the same spot moves on to the next node.
            m_lastPressed = node;
        }
    }
    QGraphicsView::mousePressEvent(event);
    // The press ends an entry elsewhere in the window; the node it grabbed
    // stays grabbed wherever the value taken moves it.
    TypedValueEntry::takeTypedValues(window());
}

DraggableGraphEdge* DraggableGraph::addEdge(DraggableGraphNode* source, DraggableGraphNode* dest, QColor color,
                                            int z)
{
    // Needs no axes, unlike the other creators, and does no null check on the nodes.
    auto* edge = new DraggableGraphEdge(source, dest, color, z);
    m_scene->addItem(edge);
    return edge;
}

DraggableGraphEdge* DraggableGraph::changeEdgeColor(DraggableGraphEdge* edge, QColor color, int z)
{
    if (!edge)
        return nullptr;
    auto* replacement = new DraggableGraphEdge(edge->sourceNode(), edge->destNode(), color, z);
    // The replacement is built from the old edge's nodes before the old edge leaves the scene. The
    // old pointer stays valid until the view is destroyed.
    removeSceneItem(edge);
    m_scene->addItem(replacement);
    return replacement;
}

void DraggableGraph::retire(QGraphicsItem* item)
{
    // Items in no scene are ignored, so retiring twice or retiring an item that was never added
    // does nothing.
    if (!item || !item->scene())
        return;
    item->scene()->removeItem(item);
    if (!m_retired.contains(item))
        m_retired.append(item);
}

void DraggableGraph::removeSceneItem(DraggableGraphEdge* edge)
{
    retire(edge);
}

void DraggableGraph::removeSceneItem(DraggableGraphNode* node)
{
    retire(node);
}

void DraggableGraph::removeSceneItem(DraggableGraphAxes* axes)
{
    if (!axes || !axes->scene())
        return;
    // The flag is cleared only when these axes were actually in a scene.
    m_axesPresent = false;
    retire(axes);
}

DraggableGraphShading* DraggableGraph::addShading(double xStart, double yStart, double xEnd, double yEnd,
                                                  QColor color, QString label, double labelStart,
                                                  double labelEnd)
{
    if (!m_axesPresent)
        return nullptr;
    auto* shading = new DraggableGraphShading(xStart, yStart, xEnd, yEnd, color, std::move(label), labelStart,
                                              labelEnd, m_domain, m_range, plotWidth(), plotHeight(), m_header);
    m_scene->addItem(shading);
    return shading;
}

DraggableGraphSpinbox* DraggableGraph::addSpinbox(double x, int width, int height)
{
    if (!m_axesPresent)
        return nullptr;
    auto* box = new DraggableGraphSpinbox(x, width, height, m_domain, m_range, plotWidth(), plotHeight(),
                                          m_header);
    QGraphicsProxyWidget* proxy = m_scene->addWidget(box);
    // The proxy, owned by the scene, carries the box's position. The box's constructor hides it,
    // so nothing shows until the caller shows it.
    proxy->setPos(box->pixelX(), box->pixelY());
    return box;
}

DraggableGraphText* DraggableGraph::addText(double xStart, double yStart, double xEnd, double yEnd, QString text,
                                            QFlags<Qt::AlignmentFlag> alignment)
{
    if (!m_axesPresent)
        return nullptr;
    auto* item = new DraggableGraphText(xStart, yStart, xEnd, yEnd, std::move(text), alignment, m_domain,
                                        m_range, plotWidth(), plotHeight());
    m_scene->addItem(item);
    return item;
}

QString DraggableGraph::getTitle() const
{
    return m_title;
}

void DraggableGraph::setTitle(const QString& title)
{
    m_title = title;
    // Needed because of CacheBackground; without it the old title stays in the cached background.
    resetCachedContent();
    viewport()->update();
}

void DraggableGraph::drawBackground(QPainter* painter, const QRectF&)
{
    const QRectF sceneRect = this->sceneRect();
    const QRectF box(sceneRect.left() + 4, sceneRect.top() + 4, sceneRect.width() - 4, sceneRect.height() - 4);
    QFont font = painter->font();
    font.setBold(true);
    font.setPointSize(14);
    painter->setFont(font);
    painter->setPen(Qt::lightGray);
    // Drawn first in light grey offset by (2, 2) as a shadow, then in black on top, inside the
    // scene rect inset by 4 px.
    painter->drawText(box.translated(2, 2), m_title, QTextOption());
    painter->setPen(Qt::black);
    painter->drawText(box, m_title, QTextOption());
}

// --- Register binding -----------------------------------------------------------

void DraggableGraph::bindDevice(Kestrovaine* device)
{
    // Calls through this, so an editor's override of the virtual applyReadCorrections runs.
    m_binding->attach(device, [this] { applyReadCorrections(); });
}

Parameter* DraggableGraph::parameter(int address) const
{
    Kestrovaine* device = deviceModel();
    return device ? device->getParameter(address) : nullptr;
}

double DraggableGraph::registerValue(int address) const
{
    Parameter* p = parameter(address);
    // With no device or no such parameter the result is 0.0, the same as a register holding 0.
    return p ? p->getValue() : 0.0;
}

void DraggableGraph::applyReadCorrections()
{
}

DraggableGraph::SlotNesting::SlotNesting(DraggableGraph* graph)
    : m_graph(graph)
    , m_allowed(graph->m_nesting < MaxSlotNesting)
{
    // Counted even when refused, so the destructor's decrement always balances; the deepest count
    // can therefore reach 65.
    ++m_graph->m_nesting;
    if (m_graph->m_nesting > m_graph->m_deepestNesting)
        m_graph->m_deepestNesting = m_graph->m_nesting;
}

DraggableGraph::SlotNesting::~SlotNesting()
{
    --m_graph->m_nesting;
}
