#ifndef TEMPERATUREFEEDBACKGRAPH_H
#define TEMPERATUREFEEDBACKGRAPH_H

#include <QGraphicsView>

class QGraphicsScene;

// Placeholder view with its final name and size, so that the main window form
// can place it; the editor itself replaces this body.
class TemperatureFeedbackGraph : public QGraphicsView
{
    Q_OBJECT

public:
    explicit TemperatureFeedbackGraph(QWidget *parent = nullptr);

private:
    QGraphicsScene *m_scene = nullptr;
};

#endif
