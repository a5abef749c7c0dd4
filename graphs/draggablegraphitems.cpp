/*
 * Builds the shading band, value box and text items that the graph places on its plot. Each one
 * turns value units into scene pixels as plotWidth * value / domain and -plotHeight * value /
 * range, converted by KvNumeric::truncToInt. A setter ignores a value outside [0, domain] or [0,
 * range] and keeps the previous pixel. The band fills its area and puts its label in the header
 * strip, with a connector down to the band. The box is a hidden read-only number field centred on
 * the header's top edge. The text item draws aligned text in a box widened by 60 px on each side.
 */
#include "draggablegraphitems.h"

#include <QFont>
#include <QPainter>

#include "graphfonts.h"
#include "kvnumeric.h"

// --- Band -------------------------------------------------------------------

DraggableGraphShading::DraggableGraphShading(double xStart, double yStart, double xEnd, double yEnd, QColor color,
                                             QString label, double labelStart, double labelEnd, int domain,
                                             int range, int plotWidth, int plotHeight, int header)
    : m_domain(domain)
    , m_range(range)
    , m_plotWidth(plotWidth)
    , m_plotHeight(plotHeight)
    , m_header(header)
    , m_color(color)
    , m_label(std::move(label))
    , m_labelStartPixel(KvNumeric::truncToInt(plotWidth * labelStart / domain))
    , m_labelEndPixel(KvNumeric::truncToInt(plotWidth * labelEnd / domain))
{
    // Above the axes (z 0), below text items (z 3).
    setZValue(1);
    setXStart(xStart);
    setYStart(yStart);
    setXEnd(xEnd);
    setYEnd(yEnd);
    m_monospaceFamily = GraphFonts::monospaceFamily();
    m_sansFamily = GraphFonts::sansFamily();
}

void DraggableGraphShading::setXStart(double value)
{
    prepareGeometryChange();
    // E.g. plotWidth 320, domain 100, value 33.3: 106.56 goes to truncToInt. prepareGeometryChange
    // runs even when the value is refused.
    if (value >= 0 && value <= m_domain)
        m_xStartPixel = KvNumeric::truncToInt(m_plotWidth * value / m_domain);
}

void DraggableGraphShading::setXEnd(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_domain)
        m_xEndPixel = KvNumeric::truncToInt(m_plotWidth * value / m_domain);
}

void DraggableGraphShading::setYStart(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_range)
        m_yStartPixel = KvNumeric::truncToInt(-m_plotHeight * value / m_range);
}

void DraggableGraphShading::setYEnd(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_range)
        m_yEndPixel = KvNumeric::truncToInt(-m_plotHeight * value / m_range);
}

int DraggableGraphShading::getXStart() const
{
    // Int division back to value units, e.g. pixel 106 * 100 / 320 = 33, so fractions set earlier
    // are lost.
    return (m_xStartPixel * m_domain) / m_plotWidth;
}

int DraggableGraphShading::getXEnd() const
{
    return (m_xEndPixel * m_domain) / m_plotWidth;
}

QRectF DraggableGraphShading::fillRect() const
{
    // From the y end (higher on screen, more negative) down to the y start. Width or height turn
    // negative when an end lies before its start.
    return QRectF(m_xStartPixel, m_yEndPixel, m_xEndPixel - m_xStartPixel, m_yStartPixel - m_yEndPixel);
}

QRect DraggableGraphShading::labelRect() const
{
    // The top lies 10 px above the header strip and the height is header - 10, so the bottom is at
    // -plotHeight - 20, above the connector's first segment.
    return QRect(m_labelStartPixel, -10 - (m_plotHeight + m_header), m_labelEndPixel - m_labelStartPixel,
                 m_header - 10);
}

QRectF DraggableGraphShading::boundingRect() const
{
    // Spans the full plot width from the top of the header down to the y start pixel, e.g. down to
    // the axis when yStart is 0.
    return QRectF(0, -(m_plotHeight + m_header), m_plotWidth, m_yStartPixel + m_plotHeight + m_header);
}

void DraggableGraphShading::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // A band whose end lies before its start fills the same area.
    painter->fillRect(fillRect().normalized(), QBrush(m_color, Qt::SolidPattern));
    painter->setFont(QFont(m_monospaceFamily, 10));
    painter->setPen(QPen(Qt::black, 1));
    painter->drawText(labelRect(), Qt::AlignHCenter | Qt::AlignVCenter, m_label);
    // With no label there is nothing to connect.
    if (m_label.isEmpty())
        return;
    const int labelMiddle = (m_labelStartPixel + m_labelEndPixel) / 2;
    const int bandMiddle = (m_xStartPixel + m_xEndPixel) / 2;
    // The connector runs down 5 px under the label's middle, slants to the band's middle over the
    // next 5 px, and then drops onto the plot's top edge.
    painter->drawLine(labelMiddle, -m_plotHeight - 15, labelMiddle, -m_plotHeight - 10);
    painter->drawLine(labelMiddle, -m_plotHeight - 10, bandMiddle, -m_plotHeight - 5);
    painter->drawLine(bandMiddle, -m_plotHeight - 5, bandMiddle, -m_plotHeight);
}

// --- Value box --------------------------------------------------------------

DraggableGraphSpinbox::DraggableGraphSpinbox(double x, int boxWidth, int boxHeight, int domain, int, int plotWidth,
                                             int plotHeight, int header)
    : QDoubleSpinBox(nullptr)
    , m_pixelX(KvNumeric::truncToInt(plotWidth * x / domain - (boxWidth / 2)))
    , m_pixelY(-(boxHeight / 2) - (plotHeight + header))
{
    setButtonSymbols(NoButtons);
    setMaximumSize(boxWidth, boxHeight);
    setReadOnly(true);
    setDecimals(3);
    // Starts hidden and read-only, showing three decimals and no step buttons.
    hide();
    move(m_pixelX, m_pixelY);
}

// --- Text -------------------------------------------------------------------

DraggableGraphText::DraggableGraphText(double xStart, double yStart, double xEnd, double yEnd, QString text,
                                       QFlags<Qt::AlignmentFlag> alignment, int domain, int range, int plotWidth,
                                       int plotHeight)
    : m_domain(domain)
    , m_range(range)
    , m_plotWidth(plotWidth)
    , m_plotHeight(plotHeight)
    , m_text(std::move(text))
    , m_alignment(alignment)
{
    // In front of the axes and the shading bands.
    setZValue(3);
    setXStart(xStart);
    setYStart(yStart);
    setXEnd(xEnd);
    setYEnd(yEnd);
}

void DraggableGraphText::setXStart(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_domain) {
        m_xStartPixel = KvNumeric::truncToInt(m_plotWidth * value / m_domain);
        // The item's x follows the x start and its y follows the y end (see setYEnd). The local
        // box therefore starts at the upper edge when the end lies above the start.
        setX(m_xStartPixel);
    }
}

void DraggableGraphText::setYStart(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_range)
        m_yStartPixel = KvNumeric::truncToInt(-m_plotHeight * value / m_range);
}

void DraggableGraphText::setXEnd(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_domain)
        m_xEndPixel = KvNumeric::truncToInt(m_plotWidth * value / m_domain);
}

void DraggableGraphText::setYEnd(double value)
{
    prepareGeometryChange();
    if (value >= 0 && value <= m_range) {
        m_yEndPixel = KvNumeric::truncToInt(-m_plotHeight * value / m_range);
        setY(m_yEndPixel);
    }
}

QRectF DraggableGraphText::boundingRect() const
{
    // Positive when the y end lies above the y start.
    const int height = m_yStartPixel - m_yEndPixel;
    if (m_xStartPixel < m_xEndPixel)
        return QRectF(-60, 0, (m_xEndPixel - m_xStartPixel) + 120, height);
    // When the end lies left of the start, the box shifts left by the span. E.g. start 100, end
    // 40: local -120 to 60, scene -20 to 160, keeping 60 px around both ends.
    return QRectF(-60 - (m_xStartPixel - m_xEndPixel), 0, (m_xStartPixel - m_xEndPixel) + 120, height);
}

void DraggableGraphText::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QFont font(GraphFonts::monospaceFamily(), 14);
    font.setWeight(QFont::Black);   // the heaviest weight
    painter->setFont(font);
    painter->setPen(Qt::black);
    // The stored alignment flags place the text within the widened box.
    painter->drawText(boundingRect(), static_cast<int>(m_alignment), m_text);
}
