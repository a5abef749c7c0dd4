/*
 * Shows a status text on one line, eliding its end when the contents are too narrow. Painting, the
 * tooltip and shownText all use the same elidedText measure, so the tooltip appears exactly when
 * the painted text is cut. Setting a text or resizing renews the tooltip, and setText also emits
 * textSet.
 */
#include "statuslabel.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void StatusLabel::setText(const QString& text)
{
    QLabel::setText(text);
    updateToolTip();
    emit textSet();
}

QString StatusLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, qMax(0, contentsRect().width()));
}

int StatusLabel::wholeTextWidth() const
{
    // The label's own size hint for its text, and never less than what the
    // elision measures.
    const QMargins margins = contentsMargins();
    return qMax(sizeHint().width(), fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right());
}

void StatusLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    // A text that fits is left to QLabel's own painting; only a cut text is drawn here, with the
    // label's alignment and palette.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

void StatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void StatusLabel::updateToolTip()
{
    setToolTip(shownText() == text() ? QString() : text());
}
