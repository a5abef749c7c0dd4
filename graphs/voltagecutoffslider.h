#ifndef VOLTAGECUTOFFSLIDER_H
#define VOLTAGECUTOFFSLIDER_H

#include <QGraphicsView>

class QGraphicsScene;

// Placeholder view with its final name and size, so that the main window form
// can place it; the editor itself replaces this body.
class VoltageCutoffSlider : public QGraphicsView
{
    Q_OBJECT

public:
    explicit VoltageCutoffSlider(QWidget *parent = nullptr);

private:
    QGraphicsScene *m_scene = nullptr;
};

#endif
