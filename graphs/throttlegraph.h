#ifndef THROTTLEGRAPH_H
#define THROTTLEGRAPH_H

#include <QGraphicsView>

class QGraphicsScene;

// Placeholder view with its final name and size, so that the main window form
// can place it; the editor itself replaces this body.
class ThrottleGraph : public QGraphicsView
{
    Q_OBJECT

public:
    explicit ThrottleGraph(QWidget *parent = nullptr);

private:
    QGraphicsScene *m_scene = nullptr;
};

#endif
