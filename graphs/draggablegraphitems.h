#ifndef DRAGGABLEGRAPHITEMS_H
#define DRAGGABLEGRAPHITEMS_H

#include <QColor>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QString>

// A translucent band over part of the plot (full plot height when given 0 to
// the range), with a label in the header strip above the plot and a leader
// line from the label down to the middle of the band. Setters ignore values
// outside the axis and keep the previous corner. Z value 1.
// Made by DraggableGraph::addShading(); the scene owns it.
class DraggableGraphShading : public QGraphicsItem
{
public:
    DraggableGraphShading(double xStart, double yStart, double xEnd, double yEnd, QColor color, QString label,
                          double labelStart, double labelEnd, int domain, int range, int plotWidth,
                          int plotHeight, int header);

    void setXStart(double value);
    void setXEnd(double value);
    void setYStart(double value);
    void setYEnd(double value);
    void setColor(QColor color) { m_color = color; }
    QColor color() const { return m_color; }
    QString label() const { return m_label; }

    // Corners as values, in whole units (integer division).
    int getXStart() const;
    int getXEnd() const;

    int xStartPixel() const { return m_xStartPixel; }
    int yStartPixel() const { return m_yStartPixel; }
    int xEndPixel() const { return m_xEndPixel; }
    int yEndPixel() const { return m_yEndPixel; }
    int labelStartPixel() const { return m_labelStartPixel; }
    int labelEndPixel() const { return m_labelEndPixel; }

    // The filled rectangle and the label box, in scene pixels.
    QRectF fillRect() const;
    QRect labelRect() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_xStartPixel = 0;
    int m_yStartPixel = 0;
    int m_xEndPixel = 0;
    int m_yEndPixel = 0;
    int m_domain;
    int m_range;
    int m_plotWidth;
    int m_plotHeight;
    int m_header;
    QColor m_color;
    QString m_label;
    QString m_monospaceFamily;
    QString m_sansFamily;
    int m_labelStartPixel;
    int m_labelEndPixel;
};

// A read-only number box (3 decimals, no buttons) centred above an x value,
// its vertical centre on the top edge of the header strip. Hidden until its
// editor shows it. Made by DraggableGraph::addSpinbox(), which embeds it in
// the scene as a proxy widget.
class DraggableGraphSpinbox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    DraggableGraphSpinbox(double x, int boxWidth, int boxHeight, int domain, int range, int plotWidth,
                          int plotHeight, int header);

    int pixelX() const { return m_pixelX; }
    int pixelY() const { return m_pixelY; }

private:
    int m_pixelX;
    int m_pixelY;
};

// A text between two x and two y values (bold monospace, 14 points). Z 3.
// Made by DraggableGraph::addText(); the scene owns it.
class DraggableGraphText : public QGraphicsItem
{
public:
    DraggableGraphText(double xStart, double yStart, double xEnd, double yEnd, QString text,
                       QFlags<Qt::AlignmentFlag> alignment, int domain, int range, int plotWidth,
                       int plotHeight);

    void setXStart(double value);
    void setYStart(double value);
    void setXEnd(double value);
    void setYEnd(double value);
    QString text() const { return m_text; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_xStartPixel = 0;
    int m_yStartPixel = 0;
    int m_xEndPixel = 0;
    int m_yEndPixel = 0;
    int m_domain;
    int m_range;
    int m_plotWidth;
    int m_plotHeight;
    QString m_text;
    QFlags<Qt::AlignmentFlag> m_alignment;
};

#endif // DRAGGABLEGRAPHITEMS_H
