// Shared set-up of the graph tests: the device model on the compiled-in
// dictionary with the registers that the voltage scales and limits refer to,
// and helpers that set register values the ways the program does.
#ifndef GRAPHTESTSUPPORT_H
#define GRAPHTESTSUPPORT_H

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QTest>

#include <cmath>

#include "kestrovaine.h"
#include "parameter.h"

namespace GraphTest {

// Registers other registers' scales and limits use: rated voltage 48 V
// (voltage scale 4096 / 48 per V), voltage gain 32 (regen limit 90 V),
// 23 pole pairs (RPM scale), output current rating 130 A.
inline void setFormulaInputs(Kestrovaine* device)
{
    const std::pair<int, int> inputs[] = {{0, 130}, {15, 8192}, {19, 1024}, {70, 48}, {78, 23}};
    for (const auto& in : inputs)
        device->getParameter(in.first)->setRegisterValue(in.second);
}

inline Parameter* p(Kestrovaine* device, int address)
{
    return device->getParameter(address);
}

inline double value(Kestrovaine* device, int address)
{
    return device->getParameter(address)->getValue();
}

inline int raw(Kestrovaine* device, int address)
{
    return device->getParameter(address)->getRegisterValue();
}

// Raw value of a display value, as the parameter would store it.
inline int rawOf(Kestrovaine* device, int address, double display)
{
    Parameter* param = device->getParameter(address);
    const int before = param->getRegisterValue();
    const QSignalBlocker blocker(param);
    param->setValue(display);
    const int result = param->getRegisterValue();
    param->setRegisterValue(before);
    return result;
}

// Registers stored as the link stores a read reply: bracketed, each word
// what the controller's working memory holds.
inline void storeReply(Kestrovaine* device, const QList<std::pair<int, int> >& rawValues)
{
    device->beginReplyStore();
    for (const auto& rv : rawValues)
        device->storeReadWord(rv.first, rv.second);
    device->endReplyStore();
}

// Mouse drag in a shown view from one scene point to another, in a few steps.
inline void dragBetween(QGraphicsView* view, QPointF sceneFrom, QPointF sceneTarget, int steps = 4)
{
    QWidget* viewport = view->viewport();
    const QPoint from = view->mapFromScene(sceneFrom);
    const QPoint to = view->mapFromScene(sceneTarget);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// Mouse drag of an item in a shown view, from its centre to a scene point.
inline void drag(QGraphicsView* view, QGraphicsItem* item, QPointF sceneTarget, int steps = 4)
{
    dragBetween(view, item->scenePos(), sceneTarget, steps);
}

// A click (press and release without moving) at a scene point of a shown view.
inline void click(QGraphicsView* view, QPointF scenePoint)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scenePoint));
}

// The unsaved registers, for failure messages.
inline QString unsavedText(Kestrovaine* device)
{
    QStringList keys;
    for (int a : device->getUnsavedValues().keys())
        keys << QString::number(a);
    return QStringLiteral("unsaved: ") + keys.join(QLatin1Char(' '));
}

inline bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace GraphTest

#endif // GRAPHTESTSUPPORT_H
