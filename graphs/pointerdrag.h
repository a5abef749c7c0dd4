#ifndef POINTERDRAG_H
#define POINTERDRAG_H

#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QPointF>

// A dragged item follows the pointer: the point of it that the press grabbed
// stays under the pointer, also when the item was moved by the program
// between the press and the first move (a number typed elsewhere, taken by
// the press, may move the item the press holds). Qt's own drag would add the
// pointer's travel to wherever the item stood at the first move.
class PointerDrag
{
public:
    // At the press: where the pointer grabbed the item.
    void grab(const QGraphicsItem* item, const QGraphicsSceneMouseEvent* event)
    {
        m_grabOffset = inParent(item, event->scenePos()) - item->pos();
    }

    // At a move with the button held: the item goes where the pointer
    // takes the grabbed point (its own itemChange still bounds it).
    void follow(QGraphicsItem* item, QGraphicsSceneMouseEvent* event) const
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        item->setPos(inParent(item, event->scenePos()) - m_grabOffset);
        event->accept();
    }

private:
    static QPointF inParent(const QGraphicsItem* item, const QPointF& scenePoint)
    {
        return item->parentItem() ? item->parentItem()->mapFromScene(scenePoint) : scenePoint;
    }

    QPointF m_grabOffset;
};

#endif // POINTERDRAG_H
