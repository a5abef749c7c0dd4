#ifndef ASSISTLEVELGRAPH_H
#define ASSISTLEVELGRAPH_H

#include <QGraphicsView>

class QGraphicsScene;

// Placeholder view with its final name and size, so that the main window form
// can place it; the editor itself replaces this body.
class AssistLevelGraph : public QGraphicsView
{
    Q_OBJECT

public:
    explicit AssistLevelGraph(QWidget *parent = nullptr);

private:
    QGraphicsScene *m_scene = nullptr;
};

#endif
