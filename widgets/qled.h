#ifndef QLED_H
#define QLED_H

#include <QColor>
#include <QGraphicsView>

class QGraphicsScene;
class QGraphicsEllipseItem;

// Round indicator lamp: one filled circle on a transparent view. Its colour is
// the only thing that changes after construction.
class QLed : public QGraphicsView
{
    Q_OBJECT

public:
    explicit QLed(QWidget *parent = nullptr);
    ~QLed() override;

    void setColor(QColor color);

private:
    QGraphicsScene *m_scene;
    QGraphicsEllipseItem *m_circle;
};

#endif
